// Window panes: their colliders and load report, what hits, bumps, blasts,
// map events and the host's states do to them, and the host's pane states.
#include "world/glass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/events_dispatch.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/shootable.hpp"

namespace world::glass {
namespace {

using events::Instigator;
using havenrun::field_value;
using pkg_assets::text::equals_ignoring_ascii_case;

// These codes travel from pane_states on the host to follow_host_panes on a client, with 0 for a
// pane that is neither cracked nor broken. Both sides must agree on the numbers.
constexpr std::uint8_t STATE_CRACKED = 1;
constexpr std::uint8_t STATE_BROKEN = 2;
// Marks a request that breaks the pane whatever its health. apply_request tests for it before any
// arithmetic, so it is never turned into a whole number.
constexpr float INFINITE_DAMAGE = std::numeric_limits<float>::infinity();
constexpr float BUMP_SPEED = 10.0f;
// Replaces the distance falloff for a scream, so distance within the radius does not weaken it.
constexpr float SCREAM_DAMAGE = 100000.0f;

std::string whole_position(glm::vec3 at)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", at.x, at.y, at.z);
}

std::string clock_of(const GlassContext& context)
{
    // Without map events there is no clock to read, and the log shows time zero.
    return events::clock_text(context.events ? context.events->clock : 0.0f);
}

// Only notes the mesh for later. The material is changed by show_cracks, which keeps this step
// free of the material store.
void crack(GlassPane& pane, GlassOutcome& outcome)
{
    pane.cracked = true;
    outcome.cracked_meshes.push_back(pane.mesh);
}

GlassPane runtime_pane(const GlassSetupPane& setup, std::optional<core::Entity> collider)
{
    GlassPane pane;
    pane.name = setup.name;
    pane.tag = setup.tag;
    pane.event = setup.event;
    pane.location = setup.location;
    pane.visual = setup.visual;
    pane.mesh = setup.mesh;
    // The starting health is kept beside the running one because the load report lists it.
    pane.initial_health = pane.health = setup.health;
    pane.collider = collider;
    return pane;
}

std::string health_list(const Glass& glass)
{
    // The set sorts the values and drops repeats, so panes with 50, 10 and 50 are reported as [10,
    // 50].
    std::set<std::int32_t> values;
    for (const GlassPane& pane : glass.panes)
        values.insert(pane.initial_health);
    std::string text;
    for (const std::int32_t value : values)
        text += fmt::format("{}{}", text.empty() ? "" : ", ", value);
    return "[" + text + "]";
}

// The glass sound at a pane, one step of the random state.
void play_glass_sound(const GlassPane& pane, GlassContext& context, GlassOutcome& outcome)
{
    // The lowest bit of the returned value picks one of two sounds, and the state advances whether
    // the pane breaks or survives.
    const std::uint32_t r = next_random(*context.random);
    const char* sound = (r & 1u) ? "BHWeaponSound.bullethitglass2" : "BHWeaponSound.bullethitglass";
    outcome.broken.sounds.push_back({sound, audio::SoundPos::at_point(map::engine_point(pane.location)), 0, 150.0f, 80.0f,
                              1.0f, false, audio::SoundSlot::None});
}

void spawn_glass_effect(const GlassPane& pane, std::string_view effect, GlassContext& context)
{
    // Returns before the random state is touched, so without a spawner no step is used up.
    // Otherwise the state moves on by one and serves as the effect's seed, which makes successive
    // effects differ.
    if (!context.spawn_effect)
        return;
    *context.random += 1;
    context.spawn_effect(effect, pane.location, *context.random);
}

// The first entry for the pane wins when several events named it. A pane with no entry and an
// entry without an instigator give the same empty result.
std::optional<Instigator> instigator_of(const GlassFrame& frame, std::size_t pane)
{
    const auto found = std::ranges::find_if(frame.instigators, [&](const auto& entry) { return entry.first == pane; });
    return found == frame.instigators.end() ? std::nullopt : found->second;
}

// Panes sharing the tag are cracked, not broken, and drop to health 1, so one more point of damage
// finishes them. A pane that was cracked before is counted and queued again, which merely sets the
// same material twice.
void crack_group(Glass& glass, const std::string& tag, GlassOutcome& outcome)
{
    std::size_t cracked = 0;
    for (GlassPane& other : glass.panes) {
        if (other.broken || !equals_ignoring_ascii_case(other.tag, tag))
            continue;
        other.health = 1;
        crack(other, outcome);
        ++cracked;
    }
    havenrun::write_event("glass_cracked", fmt::format("tag={} panes={}", field_value(tag), cracked));
}

void break_pane(Glass& glass, std::size_t index, const GlassRequest& request, std::int32_t damage,
                const GlassFrame& frame, GlassContext& context, GlassOutcome& outcome)
{
    GlassPane& pane = glass.panes[index];
    // Set before crack_group runs below. That call skips broken panes, and without the flag this
    // pane would be given health 1 and a crack again.
    pane.broken = true;
    play_glass_sound(pane, context, outcome);
    breakage::take_out(outcome.broken, pane.collider, pane.visual);
    spawn_glass_effect(pane, "BHMod.BreakWindowGlassEmitter", context);
    havenrun::write_event("glass_broken",
                          fmt::format("clock={} pane={} cause={} damage={} at={}", clock_of(context),
                                      field_value(pane.name), request.cause, damage, whole_position(pane.location)));
    // A client breaks its own copy but does not queue the pane's event. The instigator comes from
    // the map event that asked for the break, and is empty for other causes.
    if (!pane.event.empty() && context.events && !context.client)
        events::queue_map_event(*context.events, pane.event, true, pane.name, instigator_of(frame, index));
    if (is_group_tag(pane.tag))
        crack_group(glass, pane.tag, outcome);
}

void apply_request(Glass& glass, const GlassRequest& request, const GlassFrame& frame, GlassContext& context,
                   GlassOutcome& outcome)
{
    GlassPane& pane = glass.panes[request.pane];
    // Breaks without subtracting, because infinity has no whole value. The log then shows damage
    // 0.
    if (std::isinf(request.damage)) {
        pane.health = 0;
        break_pane(glass, request.pane, request, 0, frame, context, outcome);
        return;
    }
    const std::int32_t damage = shootable::whole_damage(request.damage);
    // Worked out wide, so that no damage can wrap the health around.
    pane.health = pkg_assets::saturating_cast<std::int32_t>(static_cast<std::int64_t>(pane.health) - damage);
    // Reaching exactly zero breaks the pane: health 50 with damage 50 is gone, while damage 49
    // leaves 1 and gives the hit sound and effect instead.
    if (pane.health <= 0) {
        break_pane(glass, request.pane, request, damage, frame, context, outcome);
        return;
    }
    play_glass_sound(pane, context, outcome);
    spawn_glass_effect(pane, "BHMod.WindowGlassEmitter", context);
    havenrun::write_event("glass_hit", fmt::format("pane={} cause={} damage={} health={}", field_value(pane.name),
                                                   request.cause, damage, pane.health));
}

} // namespace

bool is_group_tag(std::string_view tag)
{
    // An empty tag and this one do not form a group. Otherwise breaking one such pane would crack
    // all others that carry the same tag.
    return !tag.empty() && !equals_ignoring_ascii_case(tag, "bhglassmover");
}

std::uint32_t next_random(std::uint32_t& state)
{
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The upper half is
    // returned because the low bits of such a generator repeat in short cycles; state 0 becomes
    // 12345 and returns 0.
    state = state * 1103515245u + 12345u;
    return state >> 16;
}

// Takes the panes out of the setup and leaves it empty, so a second call on the same setup would
// build no panes. Colliders are made through the callback, which keeps this function free of
// physics and entities.
Glass build_glass(GlassSetup& setup, const std::function<core::Entity(GlassSetupPane&, std::size_t)>& spawn_collider,
                  GlassOutcome& outcome)
{
    Glass glass;
    glass.cracked_material = std::exchange(setup.cracked_material, std::nullopt);
    std::vector<GlassSetupPane> panes = std::exchange(setup.panes, {});
    std::size_t colliders = 0;
    for (GlassSetupPane& entry : panes) {
        std::optional<core::Entity> collider;
        // A pane without collision triangles is still kept, so it can be reached by events and
        // blasts, but it has no collider.
        if (!entry.collision.triangles.empty()) {
            // The current size is the index this pane will have once it is pushed below. The
            // collider stores that index, so exactly one push per entry must follow, in the same
            // order.
            collider = spawn_collider(entry, glass.panes.size());
            ++colliders;
        }
        entry.collision = {};
        GlassPane pane = runtime_pane(entry, collider);
        // Health 1 is the cracked state elsewhere too, so a pane loaded with it shows its cracks
        // from the start.
        if (pane.health == 1)
            crack(pane, outcome);
        glass.panes.push_back(std::move(pane));
    }
    const auto count = [&](auto test) { return std::ranges::count_if(glass.panes, test); };
    havenrun::write_event(
        "glass_loaded",
        fmt::format("panes={} colliders={} cracked={} cracked_material={} tagged={} with_event={} health={}",
                    glass.panes.size(), colliders, count([](const GlassPane& p) { return p.cracked; }),
                    glass.cracked_material.has_value(), count([](const GlassPane& p) { return is_group_tag(p.tag); }),
                    count([](const GlassPane& p) { return !p.event.empty(); }), health_list(glass)));
    return glass;
}

void trigger_requests(const Glass& glass, const std::vector<events::MapEventFired>& fired, float clock,
                      GlassFrame& frame)
{
    for (const events::MapEventFired& event : fired) {
        // Releases, sound-only events and events that came from the host break nothing here.
        // Clients learn of the host's breaks through the pane states.
        if (!event.trigger || event.sounds_only || event.from_host)
            continue;
        for (std::size_t i = 0; i < glass.panes.size(); ++i) {
            const GlassPane& pane = glass.panes[i];
            if (!equals_ignoring_ascii_case(pane.tag, event.name))
                continue;
            // Logged before the broken check, so the report also shows events that reached a pane
            // too late.
            havenrun::write_event("glass_trigger",
                                  fmt::format("clock={} pane={} event={} instigator={} result={}",
                                              events::clock_text(clock), field_value(pane.name),
                                              field_value(event.name), events::instigator_text(event.instigator),
                                              pane.broken ? "ignored_broken" : "break"));
            if (pane.broken)
                continue;
            // Two events may name the same pane in one frame and both are queued. The first breaks
            // it, and apply_glass_requests drops the second.
            frame.requests.push_back({i, INFINITE_DAMAGE, "trigger"});
            frame.instigators.emplace_back(i, event.instigator);
        }
    }
}

void follow_host_panes(Glass& glass, const std::vector<std::uint8_t>& states, GlassFrame& frame,
                       GlassOutcome& outcome)
{
    // A list longer than ours comes from another build of the map: what lies beyond our panes is not read.
    const std::size_t count = std::min(states.size(), glass.panes.size());
    for (std::size_t i = 0; i < count; ++i) {
        GlassPane& pane = glass.panes[i];
        // The host's list can be seen again on later frames, so both branches test the pane first
        // and a repeated state does nothing. A crack is applied at once, while a break goes
        // through the requests to get its sound, effect and log line. A pane broken here is never
        // restored.
        if (states[i] == STATE_CRACKED && !pane.cracked && !pane.broken) {
            pane.health = 1;
            crack(pane, outcome);
            havenrun::write_event("glass_cracked_from_host", fmt::format("pane={}", field_value(pane.name)));
        } else if (states[i] == STATE_BROKEN && !pane.broken) {
            frame.requests.push_back({i, INFINITE_DAMAGE, "from_host"});
        }
    }
}

void bump_requests(const Glass& glass, const std::vector<GlassBump>& bumps, GlassFrame& frame)
{
    for (const GlassBump& bump : bumps) {
        // A pane index beyond the list is dropped. With zed at 0, a bump matters only to a pane
        // that is already cracked.
        if (bump.pane >= glass.panes.size() || (bump.zed == 0 && !glass.panes[bump.pane].cracked))
            continue;
        // The two tests are separate, so one bump can give two requests: with zed set, speed 12
        // and melee damage 6, the pane is asked to take 12 and then 6.
        if (bump.speed >= BUMP_SPEED)
            frame.requests.push_back({bump.pane, bump.speed, "bump_speed"});
        if (bump.zed != 0)
            frame.requests.push_back({bump.pane, bump.melee_damage, "zed_bump_melee"});
    }
}

void blast_requests(const Glass& glass, const std::vector<door::DoorBlast>& blasts, const SightTest& blocked,
                    GlassFrame& frame)
{
    for (const door::DoorBlast& blast : blasts) {
        if (!shootable::reaches_area(blast))
            continue;
        for (std::size_t i = 0; i < glass.panes.size(); ++i) {
            const GlassPane& pane = glass.panes[i];
            if (pane.broken)
                continue;
            // The distance is at least 1, so a blast with a radius below 1 reaches no pane and the
            // division below never meets a zero radius.
            const float distance = std::max(1.0f, glm::distance(blast.at, pane.location));
            // Range is tested first, so the sight test runs just for panes within the radius, and
            // only when the blast asks for it.
            if (distance > blast.radius || (blast.line_of_sight && blocked(blast.at, pane.location)))
                continue;
            // Damage falls off in a straight line to zero at the edge: 100 damage with radius 400
            // gives 75 at distance 100.
            const float damage =
                blast.source == "siren_scream" ? SCREAM_DAMAGE : (1.0f - distance / blast.radius) * blast.damage;
            frame.requests.push_back({i, damage, fmt::format("{} distance={:.0f}", field_value(blast.source), distance)});
        }
    }
}

void apply_glass_requests(Glass& glass, const GlassFrame& frame, GlassContext& context, GlassOutcome& outcome)
{
    for (const GlassRequest& request : frame.requests)
        if (request.pane < glass.panes.size() && !glass.panes[request.pane].broken)
            apply_request(glass, request, frame, context, outcome);
}

std::vector<std::uint8_t> pane_states(const Glass& glass)
{
    std::vector<std::uint8_t> states;
    states.reserve(glass.panes.size());
    for (const GlassPane& pane : glass.panes)
        states.push_back(pane.broken ? STATE_BROKEN : pane.cracked ? STATE_CRACKED : 0);
    return states;
}

// ---- systems

namespace {

// Cracked panes show the cracked material where their mesh has a standard one.
void show_cracks(const Glass& glass, const std::vector<core::Entity>& cracked, PaneMaterials& materials)
{
    if (!glass.cracked_material)
        return;
    for (const core::Entity mesh : cracked)
        if (auto* material = materials.get(mesh))
            material->material = *glass.cracked_material;
}

} // namespace

void spawn_glass(core::ResMut<GlassSetup> setup, core::ResMut<Glass> glass,
                 core::ResMut<physics::PhysicsWorld> physics, core::Commands commands, PaneMaterials materials)
{
    const auto spawn_collider = [&](GlassSetupPane& pane, std::size_t index) {
        core::EntityCommands entity = commands.spawn();
        // The vertices are moved out of the setup pane, which is allowed because build_glass
        // clears the collision data right after this call.
        physics::TriangleSoup soup{std::move(pane.collision.vertices), {}};
        soup.triangles.reserve(pane.collision.triangles.size());
        for (const auto& [a, b, c] : pane.collision.triangles)
            soup.triangles.emplace_back(a, b, c);
        const physics::Pose pose{pane.collider_translation, pane.collider_rotation};
        const physics::ColliderId id = physics->add_triangle_mesh(
            {std::move(soup), physics::Motion::Static, pose, {PANE_LAYERS, physics::ALL_LAYERS}, entity.id()});
        // GlassCollider carries the pane's index, which leads from a struck collider back to the
        // pane. MapScoped ties the entity to the map, and its transform matches the pose given to
        // physics.
        entity.insert(physics::Collider{id}, core::Transform{pose.translation, pose.rotation}, GlassCollider{index},
                      core::Name{pane.name}, map_change::MapScoped{});
        return entity.id();
    };
    GlassOutcome outcome;
    *glass = build_glass(*setup, spawn_collider, outcome);
    // Must follow the assignment above, since show_cracks reads the cracked material from the
    // finished glass.
    show_cracks(*glass, outcome.cracked_meshes, materials);
}

// Gathers every cause into one list, applies it in order, and then carries out the visible
// results. Requests run as direct hits, map events, host states, bumps and blasts, so an earlier
// cause gets the credit when several would break the same pane.
void damage_glass(GlassHits strikes, core::Res<physics::PhysicsWorld> physics, core::ResMut<Glass> glass,
                  std::optional<core::ResMut<events::MapEvents>> events, std::optional<core::Res<door::DoorNet>> net,
                  std::optional<core::ResMut<events::MapEffectNet>> effect_net, core::Commands commands,
                  PaneLooks looks, core::MessageWriter<audio::PlaySound> sounds, core::Local<GlassRandom> random)
{
    const door::DoorRole role = net ? (*net)->role : door::DoorRole::Off;
    const float clock = events ? (*events)->clock : 0.0f;
    GlassFrame frame;
    GlassOutcome outcome;
    for (const GlassDamage& hit : strikes.hits.read())
        frame.requests.push_back({hit.pane, hit.damage, field_value(hit.cause)});
    std::vector<events::MapEventFired> fired_list;
    for (const events::MapEventFired& event : strikes.fired.read())
        fired_list.push_back(event);
    trigger_requests(*glass, fired_list, clock, frame);
    // Only a client follows received states. They are read after the map events and before the
    // local bumps and blasts.
    if (role == door::DoorRole::Client && effect_net && (*effect_net)->received_glass_states)
        follow_host_panes(*glass, *(*effect_net)->received_glass_states, frame, outcome);
    std::vector<GlassBump> bump_list;
    for (const GlassBump& bump : strikes.bumps.read())
        bump_list.push_back(bump);
    bump_requests(*glass, bump_list, frame);
    std::vector<door::DoorBlast> blast_list;
    for (const door::DoorBlast& blast : strikes.blasts.read())
        blast_list.push_back(blast);
    const SightTest blocked = [&](glm::vec3 from, glm::vec3 to) {
        return shootable::blast_blocked(*physics, from, to);
    };
    blast_requests(*glass, blast_list, blocked, frame);

    GlassContext context;
    context.events = events ? &**events : nullptr;
    context.client = role == door::DoorRole::Client;
    // The random state is local to this system and lasts across frames, so sounds and effect seeds
    // go on from where they stopped.
    context.random = &random->state;
    auto& [visibility, materials, library, meshes] = looks;
    context.spawn_effect = breakage::effect_spawner(commands, library, meshes);
    if (!frame.requests.empty())
        apply_glass_requests(*glass, frame, context, outcome);
    // Runs even without requests, because follow_host_panes may have cracked panes directly.
    show_cracks(*glass, outcome.cracked_meshes, materials);
    breakage::apply_break_outcome(outcome.broken, commands, visibility, library, meshes, sounds);
    // Taken last, so the states handed on already include this frame's breaks and cracks.
    if (role == door::DoorRole::Host && effect_net)
        (*effect_net)->glass_states = pane_states(*glass);
}

void GlassPlugin::build(core::App& app) const
{
    app.init_resource<GlassSetup>().init_resource<Glass>();
    // Setup and panes are both reset with the map, so panes from the old map, with their entity
    // handles, do not reach the next one.
    map_change::reset_on_map_unload<GlassSetup>(app);
    map_change::reset_on_map_unload<Glass>(app);
    map_change::report_level_count<Glass>(app, map_change::LevelCount::glass,
                                          [](const Glass& glass) { return glass.panes.size(); });
    app.add_message<GlassDamage>().add_message<GlassBump>();
    app.add_message<door::DoorBlast>().add_message<events::MapEventFired>().add_message<audio::PlaySound>();
    app.add_systems(map_change::PostMapLoad, spawn_glass);
    // Running after map_triggers lets a pane react in the same frame to an event fired there.
    app.add_systems(core::Update, core::systems(damage_glass).after(events::map_triggers));
}

} // namespace world::glass
