// Physics volumes, zones and the sky zone.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>

#include "core/world.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/pain.hpp"
#include "world/map/load.hpp"
#include "world/map/props.hpp"
#include "world/nav.hpp"
#include "world/physvol.hpp"
#include "world/zones.hpp"

namespace world::map {
namespace {

namespace text = pkg_assets::text;
namespace defaults = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
using world::physvol::PhysicsVolume;

// Rounds to whole units for the log. A brush without points leaves the box inverted, with low at
// the largest float and high at its negative.
std::string bounds_text(const world::zvolume::VolumeBrush& brush)
{
    constexpr float big = std::numeric_limits<float>::max();
    glm::vec3 low(big), high(-big);
    for (const auto& polygon : brush)
        for (const glm::vec3& point : polygon) {
            low = glm::min(low, point);
            high = glm::max(high, point);
        }
    return fmt::format("({:.0f},{:.0f},{:.0f})..({:.0f},{:.0f},{:.0f})", low.x, low.y, low.z, high.x, high.y, high.z);
}

// Builds a volume from its actor's properties, with a fallback for each value that is not found.
// The default volume gets neither brush nor box, because it is not tied to a region of the level.
PhysicsVolume read_volume(const ActorProps& actor, bool default_volume)
{
    PhysicsVolume volume;
    const auto& level = *actor.context.package;
    volume.name = std::string(pkg_assets::package::export_name(level, actor.context.export_index));
    volume.priority = actor.int_value("Priority").value_or(0);
    // Fog stays unset unless the switch is on, so callers test volume.fog before they use its
    // values. A missing colour becomes black, and the fourth colour byte is dropped.
    if (actor.bool_value("bDistanceFog").value_or(false)) {
        const auto colour = actor.colour_value("DistanceFogColor").value_or(std::array<std::uint8_t, 4>{});
        volume.fog = world::physvol::VolumeFog{actor.float_value("DistanceFogStart").value_or(0.0f),
                                               actor.float_value("DistanceFogEnd").value_or(0.0f),
                                               {colour[0], colour[1], colour[2]}};
    }
    // The fallback of -950 along z is also what read_physics_volumes compares against when it
    // decides whether a volume changes anything. The two values must be changed together.
    volume.gravity = actor.vector_value("Gravity").value_or(glm::vec3(0.0f, 0.0f, -950.0f));
    volume.zone_velocity = actor.vector_value("ZoneVelocity").value_or(glm::vec3(0.0f));
    if (!default_volume) {
        volume.brush = world::zvolume::read_volume_brush(level, actor.context.list);
        // Derived from the brush just read, so it has to follow it.
        volume.box = world::zvolume::brush_box(volume.brush);
    }
    return volume;
}

void log_volume_fog(const PhysicsVolume& volume, bool default_volume)
{
    // The caller must have checked that fog is set; it is dereferenced here without a test.
    const world::physvol::VolumeFog& fog = *volume.fog;
    havenrun::write_event("physics_volume_fog",
                          fmt::format("name={} priority={} start={} end={} colour=[{}, {}, {}] default_volume={} "
                                      "bounds={}",
                                      havenrun::field_value(volume.name), volume.priority, text::plain(fog.start), text::plain(fog.end),
                                      fog.colour[0], fog.colour[1], fog.colour[2], default_volume,
                                      bounds_text(volume.brush)));
}

// The fields of one zone; `actor` is its settings actor, when it has one.
world::zones::ZoneRecord zone_record(const LoadPass& pass, std::optional<std::size_t> actor_index)
{
    // A zone with neither an actor of its own nor a LevelInfo to fall back on keeps the record's
    // own defaults, without a name.
    world::zones::ZoneRecord zone;
    if (!actor_index)
        return zone;
    const auto& level = *pass.level;
    zone.name = std::string(pkg_assets::package::export_name(level, *actor_index));
    // Set before the property list is read, so a zone whose list cannot be read still leaves with
    // usable fog distances and colour. That early return also gives it a grey overlay.
    zone.fog_start = 3000.0f;
    zone.fog_end = 8000.0f;
    zone.fog_colour = {128, 128, 128, 0};
    const auto list = props::export_properties(level, *actor_index);
    if (!list) {
        zone.overlay_colour = std::array<std::uint8_t, 3>{128, 128, 128};
        return zone;
    }
    const ActorProps actor{{pass.level, pass.classes, *actor_index, *list,
                            defaults::object_class(pass.classes, {pass.level, *actor_index})}};
    // Looked up in the actor's own list rather than through the ActorProps accessors. If the
    // property is absent or is not a vector, the field keeps its default.
    if (const auto* own = props::find_property(*list, level, "AmbientVector"))
        if (const auto* v = std::get_if<props::Vector>(&own->value))
            zone.ambient_vector = glm::vec3(v->x, v->y, v->z);
    zone.kill_z = actor.float_value("KillZ").value_or(-10000.0f);
    const std::uint8_t kind = actor.byte_value("KillZType").value_or(0);
    // Just 1 and 2 are kept as kinds; another value, such as 7, falls back to 0.
    // zone_kill_z_labels names 1 lava and 2 suicide and prints nothing for 0.
    zone.kill_z_type = kind == 1 || kind == 2 ? kind : 0;
    zone.soft_kill_z = actor.bool_value("bSoftKillZ").value_or(false);
    zone.fog_start = actor.float_value("DistanceFogStart").value_or(3000.0f);
    zone.fog_end = actor.float_value("DistanceFogEnd").value_or(8000.0f);
    // Falls back to the grey assigned above, so that default is written in one place.
    zone.fog_colour = actor.colour_value("DistanceFogColor").value_or(zone.fog_colour);
    zone.fog_blend_time = actor.float_value("DistanceFogBlendTime").value_or(1.0f);
    zone.distance_fog = actor.bool_value("bDistanceFog").value_or(false);
    zone.clear_to_fog_colour = actor.bool_value("bClearToFogColor").value_or(false);
    zone.ambient_brightness = actor.byte_value("AmbientBrightness").value_or(0);
    zone.ambient_hue = actor.byte_value("AmbientHue").value_or(0);
    zone.ambient_saturation = actor.byte_value("AmbientSaturation").value_or(255);
    // With this flag set the zone has no overlay colour at all, which differs from the grey used
    // when the colour is merely absent.
    if (!actor.bool_value("bNoBHColorCorrection").value_or(false)) {
        const auto fog = actor.colour_value("DistanceFogColor");
        // The newer switch selects BHOverlayColor, otherwise the fog colour serves, whether or not
        // distance fog is on. If the selected property is missing the result is grey: a zone with
        // the newer switch but no BHOverlayColor does not fall back to its fog colour.
        const auto colour = actor.bool_value("bNewBHColorCorrection").value_or(false)
                                ? actor.colour_value("BHOverlayColor")
                                : fog;
        const auto c = colour.value_or(std::array<std::uint8_t, 4>{128, 128, 128, 0});
        zone.overlay_colour = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    }
    return zone;
}

// The sky zone's index in the model's zone list, and the object path of its actor. The path is
// what place_sky uses to find the actor again, so find_sky_zone never returns an empty one.
struct SkyZone {
    std::uint8_t number = 0;
    std::string path;
};

std::optional<SkyZone> find_sky_zone(const LoadPass& pass, const pkg_assets::bsp::BspModel& model)
{
    const auto& level = *pass.level;
    // The first match wins. References that are not exports, or that point past the export table,
    // are passed over before the class name is read.
    for (std::size_t zone = 0; zone < model.zones.size(); ++zone) {
        const auto ref = model.zones[zone];
        if (!ref.is_export() || ref.index >= level.exports.size())
            continue;
        // A match anywhere in the class name is enough, so classes with a prefix or suffix around
        // SkyZone count too.
        if (pkg_assets::package::export_class_name(level, ref.index).find("SkyZone") == std::string_view::npos)
            continue;
        std::string path = pkg_assets::package::write_object_path(level, ref);
        if (!path.empty())
            return SkyZone{static_cast<std::uint8_t>(zone), std::move(path)};
    }
    return std::nullopt;
}

// Finds the sky actor by path and stores its position and rotation in engine axes. The location is
// written just when a Location property is found, while the rotation is written in any case, from
// a default Rotator if none was read.
void place_sky(const LoadPass& pass, const SkyZone& sky_zone, SkyInfo& sky)
{
    const auto& level = *pass.level;
    props::Rotator rotator;
    for (std::size_t index = 0; index < level.exports.size(); ++index) {
        if (pkg_assets::package::write_object_path(level, pkg_assets::package::ObjectRef::export_at(index)) !=
            sky_zone.path)
            continue;
        if (const auto list = props::export_properties(level, index)) {
            if (const auto* found = props::find_property(*list, level, "Location"))
                if (const auto* v = std::get_if<props::Vector>(&found->value))
                    sky.location = engine_point({v->x, v->y, v->z});
            if (const auto* found = props::find_property(*list, level, "Rotation"))
                if (const auto* r = std::get_if<props::Rotator>(&found->value))
                    rotator = *r;
        }
        // Paths identify the actor, so the search ends at the match even when its property list
        // could not be read.
        break;
    }
    sky.rotation = rotator_to_quat(rotator.pitch, rotator.yaw, rotator.roll);
    havenrun::write_event("sky_rotation", fmt::format("pitch={} yaw={} roll={} (65536 = full turn)", rotator.pitch,
                                                      rotator.yaw, rotator.roll));
}

// The first LevelInfo among the level's actors. Its settings stand in for zones that have no
// settings actor of their own.
std::optional<std::size_t> level_info_actor(const LoadPass& pass)
{
    for (std::size_t index : pass.level_actors)
        if (pkg_assets::package::export_class_name(*pass.level, index).ends_with("LevelInfo"))
            return index;
    return std::nullopt;
}

bool vision_overlay(const LoadPass& pass)
{
    for (std::size_t index : pass.level_actors)
        if (world::nav::level_vision_overlay(*pass.level, index))
            return false;
    return true;
}

void log_sky_fog(const SkyZone& sky_zone, const std::vector<world::zones::ZoneRecord>& zones)
{
    // The sky zone's number comes from the model's zone list, while the records are counted by
    // zone_count, so the number can lie past the records. The event is still written then, with
    // placeholder values, which keeps its fields the same.
    if (sky_zone.number >= zones.size()) {
        havenrun::write_event("sky_fog", fmt::format("zone={} name=? fog=false start=0 end=0 colour=0,0,0",
                                                     sky_zone.number));
        return;
    }
    const world::zones::ZoneRecord& zone = zones[sky_zone.number];
    havenrun::write_event("sky_fog", fmt::format("zone={} name={} fog={} start={} end={} colour={},{},{}",
                                                 sky_zone.number, havenrun::field_value(zone.name), zone.distance_fog,
                                                 text::plain(zone.fog_start), text::plain(zone.fog_end),
                                                 zone.fog_colour[0], zone.fog_colour[1], zone.fog_colour[2]));
}

} // namespace

// Labels carry just the z parts of gravity and velocity, so a volume that pushes sideways alone
// shows zero after zv.
std::string physics_volume_labels(const std::vector<PhysicsVolume>& volumes)
{
    std::vector<std::string> labels;
    for (const PhysicsVolume& volume : volumes)
        labels.push_back(fmt::format("{}:p{}:g{}:zv{}", havenrun::field_value(volume.name), volume.priority, text::plain(volume.gravity.z),
                                     text::plain(volume.zone_velocity.z)));
    return fmt::format("{}", fmt::join(labels, " "));
}

// Publishes two resources: the pain volumes, which a separate loader reads in full, and the
// physics volumes, collected here from the level's actors. Actors whose class or properties cannot
// be resolved are skipped without an event.
void read_physics_volumes(LoadPass& pass, core::Commands& commands)
{
    player::pain::PainVolumes pain;
    pain.volumes = world::physvol::load_physics_volumes(pass.level, pass.classes);
    commands.insert_resource(std::move(pain));
    world::physvol::PhysicsVolumes volumes;
    std::uint32_t saved_defaults = 0;
    for (std::size_t index : pass.level_actors) {
        // A cheap test on the name that spares most actors the walk up their class chain. It also
        // means that a physics volume whose class name does not end in Volume is not collected.
        if (!pkg_assets::package::export_class_name(*pass.level, index).ends_with("Volume"))
            continue;
        const auto cls = defaults::object_class(pass.classes, {pass.level, index});
        if (!cls || !defaults::class_is_a(pass.classes, *cls, "PhysicsVolume"))
            continue;
        const auto list = props::export_properties(*pass.level, index);
        if (!list)
            continue;
        const bool default_volume = defaults::class_is_a(pass.classes, *cls, "DefaultPhysicsVolume");
        PhysicsVolume volume = read_volume(ActorProps{{pass.level, pass.classes, index, *list, cls}}, default_volume);
        // Logged before the choice below, so the event also appears for a foggy volume that is not
        // kept. It must come before the move as well.
        if (volume.fog)
            log_volume_fog(volume, default_volume);
        if (default_volume) {
            // If the level holds several default volumes the last one read is used, and this count
            // shows in the log that there was more than one.
            ++saved_defaults;
            volumes.default_volume = std::move(volume);
        } else if (volume.gravity != glm::vec3(0.0f, 0.0f, -950.0f) || volume.zone_velocity != glm::vec3(0.0f) ||
                   volume.priority > volumes.default_volume.priority) {
            // Reached by volumes that change something: gravity, zone velocity, or a priority
            // above the default's. Against a default of priority 0, a volume with gravity -950, no
            // velocity and priority 0 is dropped, while the same volume at priority 1 is kept.
            volumes.volumes.push_back(std::move(volume));
        }
    }
    const PhysicsVolume& fallback = volumes.default_volume;
    havenrun::write_event(
        "physics_volumes",
        fmt::format("default={} saved_defaults={} default_gravity_z={} default_zone_velocity=({}, {}, {}) "
                    "default_priority={} volumes={} [{}]",
                    havenrun::field_value(fallback.name), saved_defaults, text::plain(fallback.gravity.z),
                    text::plain(fallback.zone_velocity.x), text::plain(fallback.zone_velocity.y),
                    text::plain(fallback.zone_velocity.z), fallback.priority, volumes.volumes.size(),
                    physics_volume_labels(volumes.volumes)));
    // Last, because fallback refers into volumes and the event above still reads from it.
    commands.insert_resource(std::move(volumes));
}

std::string zone_fog_labels(const std::vector<world::zones::ZoneRecord>& zones)
{
    std::vector<std::string> labels;
    // Every zone gets a label, including those without fog, so the position in the list equals the
    // zone number. Zone 2 without fog reads 2:off.
    for (std::size_t i = 0; i < zones.size(); ++i)
        labels.push_back(zones[i].distance_fog ? fmt::format("{}:{}..{}", i, text::plain(zones[i].fog_start),
                                                             text::plain(zones[i].fog_end))
                                               : fmt::format("{}:off", i));
    return fmt::format("{}", fmt::join(labels, " "));
}

std::string zone_kill_z_labels(const std::vector<world::zones::ZoneRecord>& zones)
{
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const auto& zone = zones[i];
        // The suffix follows the soft marker, so a soft lava zone ends in :soft:lava.
        const char* kind = zone.kill_z_type == 1 ? ":lava" : zone.kill_z_type == 2 ? ":suicide" : "";
        labels.push_back(fmt::format("{}:{}:{}{}{}", i, havenrun::field_value(zone.name), text::plain(zone.kill_z),
                                     zone.soft_kill_z ? ":soft" : "", kind));
    }
    return fmt::format("{}", fmt::join(labels, " "));
}

// Returns one record per zone, placed at the zone's own number, which is how the callers look
// records up.
std::vector<world::zones::ZoneRecord> zone_settings(const LoadPass& pass, const pkg_assets::bsp::BspModel& model)
{
    const std::optional<std::size_t> level_info = level_info_actor(pass);
    // At least one record is made, so zone 0 exists even for a model that reports no zones.
    const std::uint32_t count = std::max<std::uint32_t>(model.zone_count, 1);
    std::vector<world::zones::ZoneRecord> zones;
    for (std::uint32_t zone = 0; zone < count; ++zone) {
        // LevelInfo is the starting choice, replaced when the zone names a valid export. With a
        // zone_count of 3 and a list of two entries, zone 2 takes its settings from LevelInfo.
        std::optional<std::size_t> actor = level_info;
        if (zone < model.zones.size() && model.zones[zone].is_export() &&
            model.zones[zone].index < pass.level->exports.size())
            actor = model.zones[zone].index;
        zones.push_back(zone_record(pass, actor));
    }
    return zones;
}

void read_bsp_model(LoadPass& pass)
{
    if (!pass.actors.bsp_model)
        return;
    auto model = pkg_assets::bsp::read_model(*pass.level, *pass.actors.bsp_model);
    // A model that cannot be read does not stop the load. The error is reported, pass.model is not
    // assigned, and read_zones returns early when it finds no model.
    if (!model) {
        const std::string error = pkg_assets::reader::format_read_error(model.error());
        core::warn(fmt::format("BSP failed: {}", error));
        havenrun::write_event("bsp_error", "error=" + text::quoted(error));
        return;
    }
    pass.model = std::move(*model);
}

// Needs read_bsp_model to have run on the same pass. Without a model it returns before touching
// sky, and no Zones resource is inserted.
void read_zones(LoadPass& pass, core::Commands& commands, SkyInfo& sky)
{
    if (!pass.model)
        return;
    const pkg_assets::bsp::BspModel& model = *pass.model;
    const std::optional<SkyZone> sky_zone = find_sky_zone(pass, model);
    if (sky_zone) {
        place_sky(pass, *sky_zone, sky);
        pass.sky_zone = sky_zone->number;
        pass.sky_zone_path = sky_zone->path;
    }
    std::vector<world::zones::ZoneRecord> zones = zone_settings(pass, model);
    havenrun::write_event("zones", fmt::format("zones={} fog=[{}]", zones.size(), zone_fog_labels(zones)));
    havenrun::write_event("zone_kill_z", fmt::format("zones={} [{}]", zones.size(), zone_kill_z_labels(zones)));
    const bool overlay = vision_overlay(pass);
    // Cleared first, so fog already held by sky does not remain when this level's sky zone has
    // none or there is no sky zone.
    sky.fog = std::nullopt;
    if (sky_zone && sky_zone->number < zones.size() && zones[sky_zone->number].distance_fog)
        sky.fog = zones[sky_zone->number];
    if (sky_zone)
        log_sky_fog(*sky_zone, zones);
    // The records are moved away here, so the events and the sky fog, which read them, have to
    // come earlier.
    commands.insert_resource(world::zones::Zones{model, std::move(zones), overlay});
}

} // namespace world::map
