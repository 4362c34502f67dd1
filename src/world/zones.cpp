/*
 * Finds the BSP zone around the main camera each frame and derives the clear colour and the
 * distance fog from it. The clear colour is reconsidered only when the zone changes, while the fog
 * is worked out every frame: a physics volume with fog wins, otherwise the zone's fog is blended
 * in over time. FogBlend holds the settled fog a blend starts from and its clock, which
 * track_player_zone must advance before blend_zone_fog reads it. ZoneTracking remembers what was
 * last reported and applied, so that log lines and camera changes follow differences only.
 */
#include "world/zones.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/glow.hpp"
#include "render/srgb.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

namespace world::zones {
namespace {

namespace text = pkg_assets::text;
using Colour = std::array<std::uint8_t, 3>;

// A blend "long finished": any blend time makes it more than 1.
constexpr float SETTLED = 1000000.0f;

Colour first_three(const std::array<std::uint8_t, 4>& colour)
{
    return {colour[0], colour[1], colour[2]};
}

std::string colour_list(const Colour& c)
{
    return text::list({fmt::format("{}", c[0]), fmt::format("{}", c[1]), fmt::format("{}", c[2])});
}

// The sRGB bytes as a linear-light colour.
glm::vec4 linear_colour(const Colour& c)
{
    return {render::srgb_to_linear(c[0] / 255.0f), render::srgb_to_linear(c[1] / 255.0f),
            render::srgb_to_linear(c[2] / 255.0f), 1.0f};
}

// Also false for a null record, so a true result means the record may be dereferenced.
bool has_fog(const ZoneRecord* record)
{
    return record && record->distance_fog;
}

// Target comes before origin in the arguments: f = 0 gives from and f = 1 gives target, so
// mix(0.25, 1000, 5000) is 4000.
float mix(float f, float target, float from)
{
    return f * (target - from) + from;
}

void log_zone(std::uint64_t zone, const ZoneRecord* record)
{
    if (!record) {
        havenrun::write_event("player_zone", fmt::format("zone={} name=? fog=false start=0 end=0 blend_time=0", zone));
        return;
    }
    havenrun::write_event("player_zone",
                          fmt::format("zone={} name={} fog={} start={} end={} blend_time={}", zone, havenrun::field_value(record->name),
                                      record->distance_fog, text::plain(record->fog_start),
                                      text::plain(record->fog_end), text::plain(record->fog_blend_time)));
}

void update_clear_colour(core::ResMut<render::gpu::ClearColor>& clear, std::uint64_t zone, const ZoneRecord* record)
{
    const Colour c = clear_colour_bytes(zone, record);
    const glm::vec4 colour = linear_colour(c);
    // Reads before writing, so an unchanged colour causes neither a write nor a log line.
    if (render::glow::variant_eq(clear.read().color, colour))
        return;
    clear->color = colour;
    havenrun::write_event("clear_colour", fmt::format("zone={} rgb={},{},{}", zone, c[0], c[1], c[2]));
}

// The fog of the physics volume at the point, noting entering and leaving it.
std::optional<Fog> volume_fog(ZoneTracking& tracking, const world::physvol::PhysicsVolumes* volumes,
                              const glm::vec3& point)
{
    const world::physvol::PhysicsVolume* volume = volumes ? &world::physvol::volume_at(*volumes, point) : nullptr;
    if (volume && volume->fog) {
        const world::physvol::VolumeFog& fog = *volume->fog;
        // An empty fog_volume differs from every name, so the first volume is logged too. Going
        // straight from one fog volume into another logs only an enter event for the new one.
        if (tracking.fog_volume != volume->name) {
            havenrun::write_event("volume_fog", fmt::format("event=enter volume={} start={} end={} colour={}",
                                                            havenrun::field_value(volume->name), text::plain(fog.start),
                                                            text::plain(fog.end), colour_list(fog.colour)));
            tracking.fog_volume = volume->name;
        }
        return Fog{true, fog.start, fog.end, fog.colour};
    }
    // Reached outside all volumes and also in a volume without fog; the reset makes the leave
    // event appear once.
    if (tracking.fog_volume) {
        havenrun::write_event("volume_fog", fmt::format("event=leave volume={}", havenrun::field_value(*tracking.fog_volume)));
        tracking.fog_volume.reset();
    }
    return std::nullopt;
}

// Puts the fog on the camera, or takes it off, when it differs from the last one applied.
void apply_fog(ZoneTracking& tracking, core::Commands& commands, core::Entity camera, bool camera_has_fog,
               const Fog& fog)
{
    if (!fog.on) {
        // The component on the camera counts as well as the memory: after a map change the memory
        // is blank, yet the camera may still carry the old fog.
        if (tracking.applied.on || camera_has_fog) {
            tracking.applied = Fog{};
            commands.entity(camera).remove<render::gpu::DistanceFog>();
        }
        return;
    }
    // Both tests are needed: a camera that lacks the component must get it even when the
    // remembered fog is the same.
    if (camera_has_fog && tracking.applied == fog)
        return;
    tracking.applied = fog;
    commands.entity(camera).insert(camera_fog(fog.start, fog.end, fog.colour));
}

} // namespace

std::uint64_t zone_at(const Zones& zones, const glm::vec3& point)
{
    return pkg_assets::bsp::point_zone(zones.model, point);
}

const ZoneRecord* zone_record(const Zones& zones, std::uint64_t zone)
{
    // The pointer leads into the zone list and holds only while that list is unchanged.
    return zone < zones.zones.size() ? &zones.zones[zone] : nullptr;
}

std::array<std::uint8_t, 3> clear_colour_bytes(std::uint64_t zone, const ZoneRecord* record)
{
    if (zone != 0 && record && record->distance_fog && record->clear_to_fog_colour)
        return first_three(record->fog_colour);
    return {0, 0, 0};
}

Fog blend_zone_fog(FogBlend& blend, std::uint64_t zone, const ZoneRecord* record)
{
    const bool zone_fog = has_fog(record);
    // An empty blend.zone also counts as a change. Start and end keep the last settled fog, so a
    // zone change in the middle of a blend starts from there and not from the mix on screen.
    if (blend.zone != zone) {
        // Fading in from no fog takes the new colour at once instead of blending it.
        if (zone_fog && blend.end == NO_FOG)
            blend.colour = first_three(record->fog_colour);
        // Leaving the outside zone, or starting fresh, switches at once.
        blend.elapsed = !blend.zone || *blend.zone == 0 ? SETTLED : 0.0f;
        blend.zone = zone;
    }
    // Without zone fog the distances head for NO_FOG while the colour stays as it was, so the fog
    // recedes without changing tint.
    const Fog target = zone_fog ? Fog{true, record->fog_start, record->fog_end, first_three(record->fog_colour)}
                                : Fog{false, NO_FOG, NO_FOG, blend.colour};
    // Without a record the elapsed seconds serve directly as the fraction, which amounts to a
    // blend time of one second.
    float f = blend.elapsed;
    // With a blend time of 2 s and 0.5 s elapsed, f is 0.25; an end moving from 65536 to 5536 then
    // stands at 50536. The test for zero or less also keeps the division from a zero divisor.
    if (record)
        f = record->fog_blend_time <= 0.0f ? 1.0f : blend.elapsed / record->fog_blend_time;
    // The blend is over, or the camera is in zone 0, which never blends. Copying the target into
    // the blend makes it the origin of the next one, and the mixes below then return exactly the
    // target.
    if (zone == 0 || f > 1.0f) {
        blend.start = target.start;
        blend.end = target.end;
        blend.colour = target.colour;
        blend.elapsed = SETTLED;
        f = 1.0f;
    }
    Fog fog;
    // While fading out the target is off, but f below 1 keeps the fog shown until the blend has
    // settled.
    fog.on = zone_fog || f < 1.0f;
    fog.start = mix(f, target.start, blend.start);
    fog.end = mix(f, target.end, blend.end);
    if (fog.on)
        for (std::size_t i = 0; i < 3; ++i)
            fog.colour[i] = pkg_assets::saturating_cast<std::uint8_t>(
                mix(f, static_cast<float>(target.colour[i]), static_cast<float>(blend.colour[i])));
    if (f < 1.0f)
        havenrun::write_event("fog_blend",
                              fmt::format("zone={} delta={:.3f} start={:.0f} end={:.0f} colour={}", zone, f,
                                          fog.on ? fog.start : 0.0f, fog.on ? fog.end : 0.0f,
                                          fog.on ? text::optional(colour_list(fog.colour)) : "None"));
    return fog;
}

render::gpu::DistanceFog camera_fog(float start, float end, const std::array<std::uint8_t, 3>& colour)
{
    // Equal distances would leave linear fog no range to fade over: start and end both at 3000
    // give a near of 2999.
    const float near = std::abs(start - end) < 1.0f ? std::max(end - 1.0f, 0.0f) : start;
    return {linear_colour(colour), near * world::map::unit_scale, end * world::map::unit_scale};
}

void track_player_zone(std::optional<core::Res<Zones>> zones,
                       std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes,
                       core::ResMut<PlayerZone> player_zone, std::optional<core::ResMut<render::gpu::ClearColor>> clear,
                       core::ResMut<FogBlend> blend, core::Res<core::Time<>> time, core::Commands commands,
                       MainCameras cameras, core::Local<ZoneTracking> tracking,
                       std::optional<core::Res<world::map_change::MapEpoch>> epoch)
{
    if (!zones)
        return;
    const std::uint32_t load = epoch ? (*epoch)->load : 0;
    // This system-local memory is not among the resources reset at unload, so a changed load
    // number clears it here. The empty epoch of the first run differs from any number and clears
    // it too.
    if (tracking->epoch != load)
        *tracking = ZoneTracking{load, std::nullopt, Fog{}, std::nullopt};
    const auto camera = cameras.single();
    if (!camera)
        return;
    const auto [entity, transform, camera_fog_now] = *camera;
    // The zone and volume queries work on served-game coordinates, so the camera's engine position
    // is converted first.
    const glm::vec3 point = world::map::served_point(transform.translation());
    const std::uint64_t zone = zone_at(**zones, point);
    const ZoneRecord* record = zone_record(**zones, zone);
    // A zone number beyond the list is still published, only without a fog end.
    player_zone.set_if_neq(PlayerZone{has_fog(record) ? std::optional(record->fog_end) : std::nullopt, zone});
    if (tracking->reported_zone != zone) {
        tracking->reported_zone = zone;
        log_zone(zone, record);
        if (clear)
            update_clear_colour(*clear, zone, record);
    }
    // The clock also runs inside a fog volume, where the zone blend is not evaluated. Entering one
    // 0.5 s into a 2 s blend and leaving 3 s later, in the same zone, gives f = 1.75, so the zone
    // fog appears settled.
    blend->elapsed += time->delta_seconds();
    const std::optional<Fog> in_volume = volume_fog(*tracking, volumes ? &**volumes : nullptr, point);
    const Fog fog = in_volume ? *in_volume : blend_zone_fog(*blend, zone, record);
    apply_fog(*tracking, commands, entity, camera_fog_now != nullptr, fog);
}

void ZonesPlugin::build(core::App& app) const
{
    app.init_resource<PlayerZone>();
    app.init_resource<FogBlend>();
    // Zones is removed, which makes track_player_zone return early between maps; the other two are
    // required parameters of that system and so are reset but stay present.
    world::map_change::remove_on_map_unload<Zones>(app);
    world::map_change::reset_on_map_unload<PlayerZone>(app);
    world::map_change::reset_on_map_unload<FogBlend>(app);
    world::map_change::report_level_count<Zones>(app, world::map_change::LevelCount::zones,
                                                 [](const Zones& zones) { return zones.zones.size(); });
    app.add_systems(core::Update, track_player_zone);
}

} // namespace world::zones
