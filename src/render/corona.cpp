// Corona visibility, fading, sprites and statistics; the corona material,
// its shader and the plugin.
#include "render/corona.hpp"

#include "base/random.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/platform.hpp"
#include "render/gpu/plugin.hpp"
#include "weapons/projectile.hpp"
#include "world/map_change.hpp"
#include "world/physics_plugin.hpp"
#include "zeds/zed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace render::corona {
namespace {

// Engine units per served unit: 50 served units make 1 engine unit. Lamp positions, distances and
// sprite sizes are kept in served units; rays, the camera and mesh vertices are in engine units.
constexpr float UNIT = 0.02f;

// The blend factors don't use the source alpha, so a texel with alpha 0 but some colour would
// still show; the discard, switched on by alpha_test.x, removes it. The vertex colour already
// carries the brightness.
constexpr const char* corona_fragment = R"(#version 450
//FRAGMENT_IN
layout(set = 1, binding = 0) uniform sampler2D corona_texture;
layout(set = 1, binding = 2) uniform CoronaBlock {
    vec4 alpha_test;
} u_corona;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 t = texture(corona_texture, v_uv0);
    if (u_corona.alpha_test.x > 0.5 && t.a <= 0.0)
        discard;
    out_color = vec4(t.rgb * v_color.rgb, 1.0);
}
)";

// Changes axes as well as scale: served (100, 50, 200) becomes engine (1, 4, -2).
glm::vec3 engine_position(glm::vec3 served)
{
    return glm::vec3{served.y, served.z, -served.x} * UNIT;
}

// The exact inverse of engine_position: (1, 4, -2) goes back to (100, 50, 200). Change both
// together.
glm::vec3 served_position(glm::vec3 engine)
{
    return {-engine.z / UNIT, engine.x / UNIT, engine.y / UNIT};
}

// The unit vector from a to b, or zero when it cannot be normalised.
glm::vec3 unit_toward(glm::vec3 a, glm::vec3 b)
{
    const glm::vec3 d = b - a;
    const float length = glm::length(d);
    // Written as a negated comparison so that a NaN length also ends here, along with zero;
    // infinity is caught by the second test.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3{0.0f};
    return d / length;
}

// The variable is read once, at the first call, so changing it later in the run has no effect.
// Only the exact value 1 turns the log on.
bool corona_debug()
{
    static const bool on = pkg_assets::platform::env_var("BH_CORONA_DEBUG") == std::optional<std::string>{"1"};
    return on;
}

// `distance` is in served units and `lamp` is an index into Coronas::lamps.
struct Candidate {
    float distance = 0.0f;
    std::size_t lamp = 0;
};

// Tests the lamp's centre alone; the sprite's size plays no part. The camera looks along -z, so a
// lamp 10 units ahead with tan_h = 1 may lie up to 10 units to either side.
bool in_view(const CoronaView& view, glm::vec3 lamp)
{
    const glm::vec3 v = glm::inverse(view.rotation) * (lamp - view.position);
    return v.z < 0.0f && std::abs(v.x) <= view.tan_h * -v.z && std::abs(v.y) <= view.tan_v * -v.z;
}

// Picks the lamps that may glow this frame: in range, in view, and at most CORONA_SLOTS of them,
// nearest first. No sight line is tested here, which keeps the costly rays to this short list.
std::vector<Candidate> candidates(const Coronas& coronas, const CoronaView& view)
{
    const glm::vec3 camera = served_position(view.position);
    std::vector<Candidate> out;
    for (std::size_t i = 0; i < coronas.lamps.size(); ++i) {
        const CoronaLamp& lamp = coronas.lamps[i];
        const float d = glm::distance(lamp.location, camera);
        // The range is in served units: a light radius of 64 gives (64 + 1) * 25 = 1625. A radius
        // of 0 means no range limit.
        if (lamp.light_radius != 0.0f && d >= (lamp.light_radius + 1.0f) * 25.0f)
            continue;
        // tan_c is 1 at a 90 degree field of view, where the cull distance is the plain distance.
        // A narrower view makes it smaller, so with tan_c = 0.5 a cull distance of 2000 reaches to
        // 4000. Zero or less switches the test off.
        if (lamp.cull_distance > 0.0f && view.tan_c * d > lamp.cull_distance)
            continue;
        if (!in_view(view, engine_position(lamp.location)))
            continue;
        out.push_back({d, i});
    }
    // strong_order gives every float a place, NaN included, which the sort's ordering rule
    // requires. Equal distances keep the order of the lamps.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return std::strong_order(a.distance, b.distance) < 0;
    });
    // Has to come after the sort, so that the farthest lamps are the ones dropped.
    if (out.size() > CORONA_SLOTS)
        out.resize(CORONA_SLOTS);
    return out;
}

// A freed slot keeps its old lamp index, so the state must be tested as well as the index. Returns
// null when the lamp holds no slot.
CoronaSlot* slot_of(Coronas& coronas, std::size_t lamp)
{
    for (CoronaSlot& slot : coronas.slots)
        if (slot.state != CoronaSlotState::Free && slot.lamp == lamp)
            return &slot;
    return nullptr;
}

// Tallies of a single run. run_coronas adds them to the running statistics, except `glowing`,
// which report prints as it is for the current frame.
struct RunCounts {
    std::uint32_t candidates = 0;
    std::uint32_t line_checks = 0;
    std::uint32_t near_lamp_hits = 0;
    std::uint32_t zed_blocks = 0;
    std::uint32_t glowing = 0;
    std::uint32_t drawn = 0;
};

// At most 200 lines are written per process. With the debug switch off the counter is not
// advanced. Lengths come in as engine units and are printed in served units.
void log_trace(glm::vec3 lamp, float length, float short_by, const std::string& collider)
{
    static std::atomic<std::uint32_t> written{0};
    if (!corona_debug() || written.fetch_add(1) >= 200)
        return;
    havenrun::write_event("corona_trace",
                          fmt::format("lamp=({:.0f},{:.0f},{:.0f}) length={:.0f} stopped_short_of_lamp={:.1f} "
                                      "collider={}",
                                      lamp.x, lamp.y, lamp.z, length / UNIT, short_by / UNIT, collider));
}

// The distance at which a zed's cylinders first meet the ray, if they do.
std::optional<float> zed_distance(const zeds::zed::Zed& zed, glm::vec3 origin, glm::vec3 direction)
{
    std::optional<float> best;
    auto test = [&](glm::vec3 centre, float radius, float half_height) {
        // Only the sizes are scaled; the centres are passed as they are, so they must be in engine
        // units like the ray.
        if (const auto t = weapons::projectile::segment_hits_cylinder(origin, direction, centre, radius * UNIT,
                                                                      half_height * UNIT))
            best = best ? std::min(*best, *t) : *t;
    };
    test(zed.position, zed.collision_radius, zed.collision_height);
    if (zed.extended)
        test(zed.extended->centre, zed.extended->radius, zed.extended->half_height);
    return best;
}

// Whether the lamp is seen from the camera now.
bool sight_test(const Coronas& coronas, const CoronaLamp& lamp, const CoronaView& view, const SightWorld& sight,
                RunCounts& counts)
{
    const glm::vec3 camera = served_position(view.position);
    // A positive dot product means the lamp points away from the camera. For a lamp at x = 100
    // shining along +x, a camera at x = 0 gives 1 and sees nothing, while one at x = 200 gives -1
    // and goes on to the ray. No line check is counted for a lamp turned away.
    if (lamp.directional && glm::dot(lamp.direction, unit_toward(camera, lamp.location)) > 0.0f)
        return false;
    ++counts.line_checks;
    const glm::vec3 target = engine_position(lamp.location);
    const glm::vec3 d = target - view.position;
    const float length = glm::length(d);
    // A camera exactly at the lamp has no direction to cast along, so the lamp counts as seen and
    // the division below is avoided.
    if (!(length > 0.0f) || !std::isfinite(length))
        return true;
    const glm::vec3 direction = d / length;
    std::optional<std::pair<float, std::string>> hit = sight.level_ray ? sight.level_ray(view.position, direction, length)
                                                                        : std::nullopt;
    // The mesh hit replaces the level's hit only when it is nearer. Either one blocks the lamp;
    // which of them is kept decides the logged collider and the near-lamp count.
    if (coronas.occluder)
        if (const auto mesh = coronas.occluder->cast(view.position, direction, length);
            mesh && length > mesh->distance && (!hit || mesh->distance < hit->first))
            hit = std::pair{mesh->distance, std::string{"trace_meshes"}};
    if (hit) {
        // 0.04 engine units are 2 served units. A ray stopped that close to the lamp is counted
        // apart but still blocks it.
        if (length - hit->first < 0.04f)
            ++counts.near_lamp_hits;
        log_trace(lamp.location, length, length - hit->first, hit->second);
        return false;
    }
    // Zeds are tried only when nothing else blocks the line. The first one nearer than the lamp
    // settles it, so the nearest is not searched for.
    for (const zeds::zed::Zed* zed : sight.zeds)
        if (const auto t = zed_distance(*zed, view.position, direction); t && *t < length) {
            ++counts.zed_blocks;
            return false;
        }
    return true;
}

// Every slot in use is dimmed first, then lamps seen clearly gain twice that amount, a net rise at
// the speed of the fade. With scale_glow 1 and u = 0.05, a brightness of 0.5 drops to 0.45 and
// ends at 0.55 if seen. Lamps that are blocked or no longer candidates simply fade out.
void fade_and_test(Coronas& coronas, const CoronaView& view, const SightWorld& sight, double now, float u,
                   RunCounts& counts)
{
    const std::vector<Candidate> kept = candidates(coronas, view);
    counts.candidates = static_cast<std::uint32_t>(kept.size());
    for (CoronaSlot& slot : coronas.slots) {
        if (slot.state == CoronaSlotState::Free)
            continue;
        slot.brightness -= coronas.lamps[slot.lamp].scale_glow * u;
        // Freeing happens before the candidates are handled, so a slot given up here can be taken
        // by another lamp in the same run.
        if (slot.brightness < 0.0f)
            slot.state = CoronaSlotState::Free;
    }
    for (const Candidate& candidate : kept) {
        const CoronaLamp& lamp = coronas.lamps[candidate.lamp];
        CoronaSlot* slot = slot_of(coronas, candidate.lamp);
        bool clear = false;
        // A sight result is reused for 0.33 to 0.66 seconds. The limit is drawn again at each
        // check, which spreads the rays of many lamps over different frames. A result 0.2 seconds
        // old is reused, one 0.7 seconds old is not.
        if (slot && 0.33 * (1.0 + next_random(coronas.rng)) > now - slot->last_trace) {
            clear = slot->state == CoronaSlotState::Visible;
        } else {
            clear = sight_test(coronas, lamp, view, sight, counts);
            // Without a slot there is nowhere to keep the answer, so a blocked lamp that isn't
            // glowing is traced again in each run where it is a candidate.
            if (slot) {
                slot->state = clear ? CoronaSlotState::Visible : CoronaSlotState::Blocked;
                slot->last_trace = now;
            }
        }
        if (!clear)
            continue;
        // Doubled because the loop above has already taken one share from the slot.
        const float step = 2.0f * lamp.scale_glow * u;
        if (slot) {
            slot->brightness = std::min(slot->brightness + step, 1.0f);
            continue;
        }
        // Candidates come nearest first, so near lamps get the free slots first. When none is free
        // the lamp stays dark and tries again next run.
        for (CoronaSlot& free : coronas.slots)
            if (free.state == CoronaSlotState::Free) {
                free = {candidate.lamp, now, std::min(step, 1.0f), CoronaSlotState::Visible};
                break;
            }
    }
}

// One batch's vertices as three parallel lists, with four entries per quad. build_corona_mesh
// relies on that grouping.
struct BatchLists {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colours;
};

// Turns the quad axes about the viewing axis by `turn` rotator units,
// clockwise as seen from the camera.
std::pair<glm::vec3, glm::vec3> turned(glm::vec3 right, glm::vec3 down, std::int32_t turn)
{
    if (turn == 0)
        return {right, down};
    // A full turn is 65536 units. At 16384 the right axis becomes the old down axis, and the down
    // axis becomes the old right axis negated.
    const float a = static_cast<float>(turn) * 6.2831855f / 65536.0f;
    const float c = std::cos(a), s = std::sin(a);
    return {right * c + down * s, down * c - right * s};
}

// Draws by brightness rather than by state, so a lamp that has just been blocked still shows while
// it fades. Returns up to six short descriptions for the log.
std::vector<std::string> write_sprites(Coronas& coronas, const CoronaView& view, std::vector<BatchLists>& lists,
                                       RunCounts& counts)
{
    // Taking the axes from the camera's rotation keeps each sprite parallel to the screen. The
    // second axis points down because the texture's v runs from the upper edge to the lower one.
    const glm::vec3 right = view.rotation * glm::vec3{1.0f, 0.0f, 0.0f};
    const glm::vec3 down = view.rotation * glm::vec3{0.0f, -1.0f, 0.0f};
    const glm::vec3 camera = served_position(view.position);
    std::vector<std::string> shown;
    for (const CoronaSlot& slot : coronas.slots) {
        if (slot.state == CoronaSlotState::Free)
            continue;
        if (slot.state == CoronaSlotState::Visible)
            ++counts.glowing;
        if (!(slot.brightness > 0.0f))
            continue;
        const CoronaLamp& lamp = coronas.lamps[slot.lamp];
        const float d = glm::distance(camera, lamp.location);
        // Shrinks the sprite of a directional lamp as it turns aside: 1 when it faces the camera,
        // 0.5 at 60 degrees, 0 when side-on.
        const float k = lamp.directional
                            ? std::clamp(-glm::dot(lamp.direction, unit_toward(camera, lamp.location)), 0.0f, 1.0f)
                            : 1.0f;
        const glm::vec2 half = corona_half_size(lamp, d, k);
        const auto [r, n] = turned(right, down, corona_turn(lamp, d));
        const glm::vec3 p = engine_position(lamp.location);
        const glm::vec3 w = r * (half.x * UNIT), h = n * (half.y * UNIT);
        // `lists` has one entry per batch, so a lamp's batch index must be below the number of
        // batches.
        BatchLists& list = lists[lamp.batch];
        // Corners run upper left, upper right, lower right, lower left; the texture coordinates
        // and the triangle indices depend on this order.
        list.positions.insert(list.positions.end(), {p - w - h, p + w - h, p + w + h, p - w + h});
        list.uvs.insert(list.uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        list.colours.insert(list.colours.end(), 4, corona_colour(lamp.hue, lamp.saturation, slot.brightness));
        if (shown.size() < 6)
            shown.push_back(fmt::format("{}:d={:.0f}:b={:.2f}:half={:.0f}", havenrun::field_value(lamp.name), d, slot.brightness, half.x));
        ++counts.drawn;
    }
    return shown;
}

// Writes at most one event per second. Values named per_frame are averages since the last report,
// near_lamp_hits and zed_blocks are totals, and glowing_in_sight is from this frame alone.
void report(Coronas& coronas, const CoronaView& view, const RunCounts& counts, const std::vector<std::string>& shown,
            double now)
{
    CoronaStats& s = coronas.stats;
    if (now - s.last_report < 1.0)
        return;
    const double n = std::max<std::uint32_t>(s.frames, 1);
    const glm::vec3 camera = served_position(view.position);
    havenrun::write_event(
        "corona_stats",
        fmt::format("lamps={} candidates_per_frame={:.1f} line_checks_per_frame={:.1f} near_lamp_hits={} "
                    "zed_blocks={} glowing_in_sight={} drawn_per_frame={:.1f} ms_per_frame={:.3f} "
                    "camera=({:.0f},{:.0f},{:.0f}) shown=[{}]",
                    coronas.lamps.size(), s.candidates / n, s.line_checks / n, s.near_lamp_hits, s.zed_blocks,
                    counts.glowing, s.drawn / n, static_cast<double>(s.busy_micros) / n / 1000.0, camera.x, camera.y,
                    camera.z, fmt::join(shown, " ")));
    // The reset also clears last_report, so the time must be stored after it.
    s = CoronaStats{};
    s.last_report = now;
}

float tan_half(float angle)
{
    return std::tan(angle / 2.0f);
}

} // namespace

// The bindings must match the shader text: the texture at 0 and a block of one vec4, 16 bytes, at
// 2. The material conversion in the plugin supplies its values in the same order.
gpu::MaterialKindDesc corona_kind_desc()
{
    return {"corona", corona_fragment, {{gpu::BindingKind::Texture2D, 0, 0}, {gpu::BindingKind::Uniform, 16, 2}}};
}

// Adds the sprite while holding back what is already bright: 0.5 over 0.5 gives 0.5 + 0.5 * (1 -
// 0.5) = 0.75. The depth test is off because sight_test decides whether a lamp is hidden, so a
// sprite isn't cut where it overlaps a wall.
gpu::PipelineKey corona_pipeline_key()
{
    gpu::PipelineKey key;
    key.blend = gpu::BlendMode::Custom;
    key.factors = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcColor, gpu::BlendFactor::Zero,
                   gpu::BlendFactor::One};
    key.depth_test = false;
    key.depth_write = false;
    key.cull = gpu::CullMode::None;
    return key;
}

void build_corona_mesh(gpu::Mesh& mesh, std::vector<glm::vec3> positions, std::vector<glm::vec2> uvs,
                       std::vector<glm::vec4> colours)
{
    gpu::MeshData& data = mesh.data;
    data.indices.clear();
    // With no quad to draw, the mesh gets one triangle with all corners at the origin. It covers
    // no pixels, yet the mesh is not left without vertices.
    if (positions.size() < 4) {
        positions.assign(3, glm::vec3{0.0f});
        uvs.assign(3, glm::vec2{0.0f});
        colours.assign(3, glm::vec4{0.0f});
        data.indices = {0, 1, 2};
    } else {
        // Two triangles per quad: quad 1 uses vertices 4, 5, 6 and 4, 6, 7.
        for (std::uint32_t q = 0; q < positions.size() / 4; ++q)
            data.indices.insert(data.indices.end(), {4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3});
    }
    // Must run before `positions` is moved from, since it needs the vertex count.
    data.normals.assign(positions.size(), glm::vec3{0.0f, 1.0f, 0.0f});
    data.positions = std::move(positions);
    data.uv0 = std::move(uvs);
    data.colors = std::move(colours);
    data.uv1.clear();
    mesh.modified();
}

// The factor is 2 pi / 65536, so 16384 is a quarter turn: that yaw with no pitch gives about (0,
// 1, 0), and that pitch about (0, 0, 1).
glm::vec3 rotator_forward(std::int32_t pitch, std::int32_t yaw)
{
    const float unit = 9.58738e-5f;
    const float p = static_cast<float>(pitch) * unit, y = static_cast<float>(yaw) * unit;
    return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)};
}

// Advances the caller's state and uses its upper 24 bits, which a float holds exactly, so the
// result lies in [0, 1) and does not round up to 1. The state must not be 0, a value xorshift
// cannot leave.
float next_random(std::uint32_t& x)
{
    x = base::random::xorshift32(x);
    return static_cast<float>(x >> 8) / 16777216.0f;
}

glm::vec4 corona_colour(std::uint8_t hue, std::uint8_t saturation, float brightness)
{
    const glm::vec3 pure = actor_light::hue_colour(hue);
    const float s = static_cast<float>(saturation) / 255.0f;
    glm::vec4 out{1.0f};
    for (int i = 0; i < 3; ++i) {
        // Saturation works backwards here: 0 gives the pure hue and 255 gives white. The
        // brightness is applied to the stored value, before the sRGB curve is undone, so white at
        // 0.5 comes out as about 0.214.
        const float c = std::min(brightness * (s * (1.0f - pure[i]) + pure[i]), 1.0f);
        out[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return out;
}

// The size grows with distance, which keeps the sprite about equally large on screen between 10
// and 10,000 served units. With a draw scale of 0.5, axis scales of 1, d = 2000 and k = 1, the
// half size is 0.5 * 2 * 512 = 512.
glm::vec2 corona_half_size(const CoronaLamp& lamp, float d, float k)
{
    const float f = std::clamp(d * 0.001f, 0.01f, 10.0f);
    glm::vec2 half{lamp.draw_scale * lamp.draw_scale_3d.x * f * 512.0f * k,
                   lamp.draw_scale * lamp.draw_scale_3d.y * f * 512.0f * k};
    // The limits act on each axis separately and after `k`, so a side-on directional lamp with
    // sizing still gets min_size.
    if (lamp.sizing)
        for (int i = 0; i < 2; ++i) {
            if (half[i] < lamp.sizing->min_size)
                half[i] = lamp.sizing->min_size;
            else if (half[i] >= lamp.sizing->max_size)
                half[i] = lamp.sizing->max_size;
        }
    return half;
}

// `rotation` counts quarter turns per 1000 served units, while the offset is in rotator units:
// rotation 1 at d = 2000 gives 32768, half a turn. The distance is clamped as for the size, and a
// result too large for the integer is held at its limit.
std::int32_t corona_turn(const CoronaLamp& lamp, float d)
{
    if (!lamp.sizing || (lamp.sizing->rotation == 0.0f && lamp.sizing->rotation_offset == 0.0f))
        return 0;
    const float f = std::clamp(d * 0.001f, 0.01f, 10.0f);
    return pkg_assets::saturating_cast<std::int32_t>(
        std::trunc(lamp.sizing->rotation_offset + f * lamp.sizing->rotation * 16384.0f));
}

// The order matters: fading and sight tests settle the slots, the sprites are written from them,
// then the meshes are refilled, and the statistics are added up before the report divides and
// resets them.
void run_coronas(Coronas& coronas, const CoronaView& view, const SightWorld& sight, double now,
                 core::Assets<gpu::Mesh>& meshes)
{
    const auto start = std::chrono::steady_clock::now();
    // The fade step is three times the elapsed seconds, at most 1: a 1/60 second frame gives 0.05.
    // The first run has no earlier time and gets 0, so a lamp taken up then has no brightness and
    // isn't drawn yet.
    const float u = coronas.last_update ? static_cast<float>(std::min((now - *coronas.last_update) * 3.0, 1.0)) : 0.0f;
    coronas.last_update = now;
    RunCounts counts;
    fade_and_test(coronas, view, sight, now, u, counts);
    std::vector<BatchLists> lists(coronas.batches.size());
    const std::vector<std::string> shown = write_sprites(coronas, view, lists, counts);
    // Batches without sprites are rebuilt too; otherwise their sprites of the last frame would
    // stay on screen.
    for (std::size_t i = 0; i < coronas.batches.size(); ++i)
        if (gpu::Mesh* mesh = meshes.get_mut(coronas.batches[i].mesh))
            build_corona_mesh(*mesh, std::move(lists[i].positions), std::move(lists[i].uvs),
                              std::move(lists[i].colours));
    CoronaStats& s = coronas.stats;
    ++s.frames;
    s.candidates += counts.candidates;
    s.line_checks += counts.line_checks;
    s.near_lamp_hits += counts.near_lamp_hits;
    s.zed_blocks += counts.zed_blocks;
    s.drawn += counts.drawn;
    s.busy_micros += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    report(coronas, view, counts, shown, now);
}

void update_coronas(std::optional<core::ResMut<Coronas>> coronas, core::Res<core::Time<core::Real>> clock,
                    std::optional<core::Res<engine::camera::ViewFov>> fov,
                    core::Query<const core::GlobalTransform&, const gpu::Camera&,
                                core::With<engine::camera::FlyCamera>>
                        cameras,
                    core::Query<const gpu::WindowState&, core::With<gpu::PrimaryWindow>> windows,
                    core::Query<const zeds::zed::Zed&> zeds,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    core::ResMut<core::Assets<gpu::Mesh>> meshes)
{
    const auto camera = cameras.single();
    // A skipped frame leaves last_update alone, so the gap counts as elapsed time later; the cap
    // on the fade step bounds its effect.
    if (!coronas || !camera)
        return;
    const auto& [global, cam] = *camera;
    CoronaView view;
    view.position = global.translation();
    // The conversion expects a pure rotation, so the camera's transform must carry no scale.
    view.rotation = glm::quat_cast(glm::mat3(global.matrix));
    // Any other projection leaves tan_h and tan_v at the defaults of CoronaView.
    if (const auto* perspective = std::get_if<gpu::Perspective>(&cam.projection)) {
        view.tan_v = tan_half(perspective->fov_y);
        float aspect = 1.0f;
        // A missing window or one of height 0 keeps the aspect at 1 and avoids dividing by zero.
        if (const gpu::WindowState* window = windows.single(); window && window->physical_height > 0)
            aspect = static_cast<float>(window->physical_width) / static_cast<float>(window->physical_height);
        view.tan_h = view.tan_v * aspect;
    }
    // Taken from the ViewFov resource rather than the projection, with 90 degrees when it is
    // absent, which gives a tan_c of 1.
    view.tan_c = std::tan((fov ? (*fov)->degrees : 90.0f) * 0.017453292f / 2.0f);
    SightWorld sight;
    // The pointers refer to components of this query and are used only within this call.
    for (const zeds::zed::Zed& zed : zeds)
        sight.zeds.push_back(&zed);
    // Without a physics world level_ray stays empty, and sight_test then goes by the occluder and
    // the zeds.
    if (physics) {
        const world::physics::PhysicsWorld* world = &**physics;
        sight.level_ray = [world](glm::vec3 origin, glm::vec3 direction,
                                  float length) -> std::optional<std::pair<float, std::string>> {
            const auto hit = world->cast_ray(origin, direction, length, {0x2A1u, {}}, world::physics::RayMode::Solid);
            if (!hit)
                return std::nullopt;
            return std::pair{hit->distance, fmt::format("{}", hit->entity)};
        };
    }
    // Uses the real clock, so fading and the reuse of sight results don't follow the virtual
    // clock.
    run_coronas(**coronas, view, sight, clock->elapsed_seconds_f64(), *meshes);
}

void CoronaPlugin::build(core::App& app) const
{
    const gpu::MaterialKindId kind = gpu::require_material_kind(app.world(), corona_kind_desc());
    gpu::add_material_type<CoronaMaterial>(app, [kind](const CoronaMaterial& m) {
        gpu::Material out;
        out.kind = kind;
        std::vector<std::uint8_t> bytes(sizeof m.alpha_test);
        std::memcpy(bytes.data(), &m.alpha_test, sizeof m.alpha_test);
        // The order, texture and then block, must follow the bindings in corona_kind_desc.
        out.values = {m.texture, std::move(bytes)};
        out.key = corona_pipeline_key();
        out.sort_bias = CORONA_SORT_BIAS;
        return out;
    });
    // The resource is removed, not emptied; update_coronas takes it as optional and does nothing
    // until it exists again.
    world::map_change::remove_on_map_unload<Coronas>(app);
    app.add_systems(world::map_change::PostMapLoad, load_coronas);
    // Runs after transforms are propagated, so the sprites face the camera's position and rotation
    // of this frame and don't trail it by one.
    app.add_systems(core::PostUpdate, core::systems(update_coronas).after(core::TransformSystems::Propagate));
}

} // namespace render::corona
