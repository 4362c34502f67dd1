// Smashable props: their colliders and load report, the hits, blasts and host
// states that break them, and the host's prop states for its clients.
#include "world/smashable.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/events_dispatch.hpp"
#include "world/map.hpp"
#include "world/shootable.hpp"

namespace world::smashable {
namespace {

using events::Instigator;
using havenrun::field_value;

// Both constants are mask bits rather than layer numbers, so they can be joined with a bitwise or:
// 1u << 6 is 64 and 1u << 10 is 1024.
constexpr physics::LayerMask PAWN_LAYER = 1u << 6;
constexpr physics::LayerMask SHOT_LAYER = 1u << 10;

// The destroyed effects the props spawn; any other class is not an emitter.
constexpr std::array<std::string_view, 6> DRAWN_EFFECTS = {
    "bhmod.gnomesoul",          "BHMod.MiniPukeySplat",          "BHMod.BHMiniExplosion",
    "BHMod.BHVehicleExplosion", "RIRirizEroz.Emitter_VialBreak", "RIRirizEroz.Emitter_CoinExplosion",
};

// Rounds for the log only, so (12.6, -3.2, 100) prints as "(13, -3, 100)"; the prop keeps its
// exact location for distances and sounds.
std::string whole_position(glm::vec3 at)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", at.x, at.y, at.z);
}

// An absent value prints as a bare none, while a present one goes through field_value like every
// other name taken from map data.
std::string optional_text(const std::optional<std::string>& text)
{
    return text ? field_value(*text) : std::string("none");
}

// Replaces just the empty string. The with_event count in build_smashables uses the broader
// is_empty_or_none test, so the two need not agree on every prop.
std::string event_text(std::string_view event)
{
    return event.empty() ? std::string("none") : field_value(event);
}

// Copies what play needs and leaves the triangles and the blocking flags behind, since those are
// already built into the collider. Health starts equal to initial_health, and broken keeps its
// default of false, so each map load starts with standing props.
SmashProp runtime_prop(const SmashSetupProp& setup, std::optional<core::Entity> collider)
{
    SmashProp prop;
    prop.name = setup.name;
    prop.class_name = setup.class_name;
    prop.event = setup.event;
    prop.effect = setup.effect;
    prop.contents = setup.contents;
    prop.death_sound = setup.death_sound;
    prop.initial_health = prop.health = setup.health;
    prop.respawn_time = setup.respawn_time;
    prop.death_sound_volume = setup.death_sound_volume;
    prop.death_sound_radius = setup.death_sound_radius;
    prop.radius = setup.radius;
    prop.gnome = setup.gnome;
    prop.single_shot = setup.single_shot;
    prop.explosive = setup.explosive;
    prop.sound_pitch = setup.sound_pitch;
    prop.visual = setup.visual;
    prop.location = setup.location;
    prop.collider = collider;
    return prop;
}

// The collider argument tells whether one was really made, which can be false even when pawns or
// shots is true, because a prop without triangles gets none.
void log_prop(const SmashSetupProp& setup, bool collider)
{
    havenrun::write_event(
        "smashable",
        fmt::format("name={} class={} event={} health={} single_shot={} gnome={} effect={} death_sound={} at={} "
                    "collider={} pawns={} shots={}",
                    field_value(setup.name), field_value(setup.class_name), event_text(setup.event), setup.health,
                    setup.single_shot, setup.gnome, optional_text(setup.effect), optional_text(setup.death_sound),
                    whole_position(setup.location), collider, setup.blocks_pawns, setup.blocks_shots));
    // These values are carried along but nothing here acts on them, so a second record names each
    // prop that has a respawn time above zero, is explosive or holds contents.
    if (setup.respawn_time > 0.0f || setup.explosive || setup.contents)
        havenrun::write_event("smashable_not_simulated",
                              fmt::format("name={} respawn_time={} explosive={} contents={}", field_value(setup.name),
                                          pkg_assets::text::plain(setup.respawn_time), setup.explosive,
                                          setup.contents ? "Some(" + pkg_assets::text::quoted(*setup.contents) + ")"
                                                         : std::string("None")));
}

// The ordered map gives the classes in the same sequence on every load, which keeps log lines
// comparable. An empty text marks the first entry, so the separator goes only between entries, and
// no props at all yields "{}".
std::string class_counts_text(const std::map<std::string, std::size_t>& counts)
{
    std::string text;
    for (const auto& [name, count] : counts)
        text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", pkg_assets::text::quoted(name), count);
    return "{" + text + "}";
}

// A local player and a network peer both count. A hit with no instigator does not, which matters
// to damage_prop for gnomes.
bool is_player(const std::optional<Instigator>& by)
{
    return by && (by->kind == Instigator::Kind::Player || by->kind == Instigator::Kind::Peer);
}

// Health minus the whole damage, worked out wide so that no damage can wrap it.
std::int32_t health_after(std::int32_t health, std::int32_t damage)
{
    // Health -5 less damage 2147483647 is -2147483652 in 64 bits, below the 32-bit range, so the
    // cast back stops at the lowest 32-bit value instead of turning positive.
    return pkg_assets::saturating_cast<std::int32_t>(static_cast<std::int64_t>(health) - damage);
}

// Does more than build text: it spawns the effects and advances the seed counter, so it must run
// exactly once per break. The returned piece starts with a space because break_prop appends it
// directly to the effect field, and it is empty for a prop with no effect.
std::string effect_note(const SmashProp& prop, std::uint32_t copies, const SmashContext& context)
{
    if (!prop.effect)
        return "";
    if (!is_drawn_effect(*prop.effect))
        return " not_drawn=not_an_emitter";
    // Each copy takes a fresh seed, even when the spawner then reports failure, so copies and
    // spawned can differ in the log. With no spawner or no counter nothing is tried and spawned
    // stays 0.
    std::uint32_t spawned = 0;
    if (context.spawn_effect && context.seed)
        for (std::uint32_t i = 0; i < copies; ++i)
            spawned += context.spawn_effect(*prop.effect, prop.location, ++*context.seed) ? 1 : 0;
    return fmt::format(" copies={} spawned={}", copies, spawned);
}

// Shared end of both request kinds. It marks the prop and collects the collider, visual and sound
// in the outcome, which damage_smashables applies once all requests are done. Callers must have
// checked that the prop is still standing, since nothing here guards against a second break.
void break_prop(SmashProp& prop, const SmashRequest& request, std::uint32_t copies, const SmashContext& context,
                breakage::BreakOutcome& outcome)
{
    prop.broken = true;
    breakage::take_out(outcome, prop.collider, prop.visual);
    const std::string note = effect_note(prop, copies, context);
    std::string sound = "none";
    // A death sound needs both the gnome flag and a sound name; other props break with sound=none
    // in the log even if they carry one. The location is in served-game units and has to be
    // converted to an engine point for the mixer.
    if (prop.gnome && prop.death_sound) {
        sound = *prop.death_sound;
        outcome.sounds.push_back({*prop.death_sound, audio::SoundPos::at_point(map::engine_point(prop.location)), 0,
                                  prop.death_sound_volume, prop.death_sound_radius,
                                  death_sound_pitch(prop.sound_pitch), false, audio::SoundSlot::None});
    }
    havenrun::write_event("smash_broken",
                          fmt::format("clock={} prop={} cause={} event={} effect={}{} sound={} at={}",
                                      events::clock_text(context.events ? context.events->clock : 0.0f),
                                      field_value(prop.name), request.cause, event_text(prop.event),
                                      prop.effect ? field_value(*prop.effect) : std::string("none"), note,
                                      field_value(sound), whole_position(prop.location)));
    // A client only mirrors the break, so it does not queue the prop's event; the host or a single
    // player does that where the damage is worked out.
    if (context.events && !context.client)
        events::queue_map_event(*context.events, prop.event, true, prop.name, std::nullopt);
}

// Damage becomes a whole number before any comparison, so the log and the break test use the same
// value. Each call logs one smash_hit, whether the hit is ignored, absorbed or fatal.
void damage_prop(SmashProp& prop, const SmashRequest& request, const SmashContext& context, breakage::BreakOutcome& outcome)
{
    const std::int32_t damage = shootable::whole_damage(request.damage);
    const std::string head =
        fmt::format("clock={} prop={} cause={} damage={} by={}",
                    events::clock_text(context.events ? context.events->clock : 0.0f), field_value(prop.name),
                    request.cause, damage, events::instigator_text(request.by));
    // Checked before health is touched, so a gnome loses nothing to a hit or blast that is not
    // credited to a player.
    if (prop.gnome && !is_player(request.by)) {
        havenrun::write_event("smash_hit", head + " ignored reason=not_a_player");
        return;
    }
    bool breaks = false;
    // A single-shot prop must be broken by one hit and never wears down; others add up their
    // damage. With health 10, two hits of 6 leave a single-shot prop standing, while another goes
    // to 4, then -2, and breaks. Both need damage beyond the health: exactly 10 leaves the prop
    // standing, 11 breaks it.
    if (prop.single_shot) {
        breaks = damage > prop.health;
    } else {
        prop.health = health_after(prop.health, damage);
        breaks = prop.health < 0;
    }
    havenrun::write_event("smash_hit", fmt::format("{} health={} breaks={}", head, prop.health, breaks));
    // A break by damage asks for two copies of the effect, whereas one copied from the host's
    // state asks for one.
    if (breaks)
        break_prop(prop, request, 2, context, outcome);
}

} // namespace

// The two flags add up: blocking both gives 64 | 1024 = 1088, and blocking neither gives 0.
// build_smashables asks for no collider in that last case.
physics::Layers prop_layers(bool blocks_pawns, bool blocks_shots)
{
    return {(blocks_pawns ? PAWN_LAYER : 0u) | (blocks_shots ? SHOT_LAYER : 0u), physics::ALL_LAYERS};
}

// Taking the list out first leaves the setup empty, so a second call would build no props. The
// order of the setup is kept, which fixes each prop's index for the rest of the map.
Smashables build_smashables(SmashSetup& setup,
                            const std::function<core::Entity(SmashSetupProp&, std::size_t)>& spawn_collider)
{
    std::vector<SmashSetupProp> props = std::exchange(setup.props, {});
    Smashables smashables;
    std::size_t colliders = 0;
    std::size_t with_event = 0;
    std::map<std::string, std::size_t> by_class;
    for (SmashSetupProp& entry : props) {
        std::optional<core::Entity> collider;
        // The current size of the list is the index this prop will get from the push_back below.
        // Every entry must therefore be pushed, with or without a collider, or the indices stored
        // on colliders would point at the wrong props.
        if (!entry.collision.triangles.empty() && (entry.blocks_pawns || entry.blocks_shots)) {
            collider = spawn_collider(entry, smashables.props.size());
            ++colliders;
        }
        // The geometry is dropped as soon as the collider exists, and this must come after
        // spawn_collider, which moves the vertices out of it.
        entry.collision = {};
        ++by_class[entry.class_name];
        if (!events::is_empty_or_none(entry.event))
            ++with_event;
        log_prop(entry, collider.has_value());
        smashables.props.push_back(runtime_prop(entry, collider));
    }
    havenrun::write_event("smashables_loaded",
                          fmt::format("props={} colliders={} with_event={} by_class={}", smashables.props.size(),
                                      colliders, with_event, class_counts_text(by_class)));
    return smashables;
}

// Compares the whole class name with its package prefix, so a bare class name does not match.
bool is_drawn_effect(std::string_view class_name)
{
    return std::ranges::any_of(DRAWN_EFFECTS, [&](std::string_view drawn) {
        return pkg_assets::text::equals_ignoring_ascii_case(drawn, class_name);
    });
}

float death_sound_pitch(std::uint8_t sound_pitch)
{
    return std::clamp(static_cast<float>(sound_pitch), 0.5f, 2.0f);
}

// Only builds requests and changes no prop. Several may name the same prop, and the index in a
// direct hit is passed on unchecked; apply_smash_requests deals with both.
std::vector<SmashRequest> hit_requests(const Smashables& smashables, const std::vector<SmashDamage>& hits,
                                       const std::vector<door::DoorBlast>& blasts, const SightTest& blocked)
{
    std::vector<SmashRequest> requests;
    for (const SmashDamage& hit : hits)
        requests.push_back({SmashRequest::Kind::Damage, hit.damage, hit.by, hit.prop, field_value(hit.how)});
    for (const door::DoorBlast& blast : blasts) {
        if (!shootable::reaches_area(blast))
            continue;
        for (std::size_t i = 0; i < smashables.props.size(); ++i) {
            const SmashProp& prop = smashables.props[i];
            if (prop.broken)
                continue;
            // Distance is measured to the prop's location with a floor of 1, then shortened by the
            // prop's own radius. A blast inside that radius has edge 0 and does full damage.
            const float centre = std::max(1.0f, glm::distance(blast.at, prop.location));
            const float edge = std::max(0.0f, centre - prop.radius);
            // The range test comes first so that the sight line is traced only for props in reach.
            // The line runs to the prop's location, not to its nearest edge.
            if (edge > blast.radius || (blast.line_of_sight && blocked(blast.at, prop.location)))
                continue;
            // Damage falls off linearly from the prop's edge. For a blast of 60 with radius 200, a
            // prop of radius 40 at distance 140 has edge 100, so it takes 60 * (1 - 100 / 200) =
            // 30.
            requests.push_back({SmashRequest::Kind::Damage, blast.damage * (1.0f - edge / blast.radius),
                                shootable::blast_instigator(blast), i,
                                fmt::format("{} distance={:.0f}", field_value(blast.source), centre)});
        }
    }
    return requests;
}

// A list shorter than ours leaves the remaining props alone. Props already broken give no request,
// so the same list can be read every frame without repeating effects or sounds.
std::vector<SmashRequest> host_state_requests(const Smashables& smashables, const std::vector<std::uint8_t>& states)
{
    std::vector<SmashRequest> requests;
    // A list longer than ours comes from another build of the map: what lies beyond our props is not read.
    const std::size_t count = std::min(states.size(), smashables.props.size());
    // Only the exact value 1 means broken; any other byte is ignored, and a 0 does not restore a
    // prop that is already broken here.
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] == 1 && !smashables.props[i].broken)
            requests.push_back({SmashRequest::Kind::Break, 0.0f, std::nullopt, i, "from_host"});
    return requests;
}

void apply_smash_requests(Smashables& smashables, const std::vector<SmashRequest>& requests,
                          const SmashContext& context, breakage::BreakOutcome& outcome)
{
    // The broken flag is tested again for each request because an earlier one in the same list may
    // have broken the prop. Two fatal hits in one frame thus give one break, one sound and one
    // event. An index past the end is skipped.
    for (const SmashRequest& request : requests) {
        if (request.prop >= smashables.props.size() || smashables.props[request.prop].broken)
            continue;
        SmashProp& prop = smashables.props[request.prop];
        if (request.kind == SmashRequest::Kind::Break)
            break_prop(prop, request, 1, context, outcome);
        else
            damage_prop(prop, request, context, outcome);
    }
}

// Built in prop order with no gaps, since host_state_requests matches bytes to props by position
// alone.
std::vector<std::uint8_t> prop_states(const Smashables& smashables)
{
    std::vector<std::uint8_t> states;
    states.reserve(smashables.props.size());
    for (const SmashProp& prop : smashables.props)
        states.push_back(prop.broken ? 1 : 0);
    return states;
}

// ---- systems

void spawn_smashables(core::ResMut<SmashSetup> setup, core::ResMut<Smashables> smashables,
                      core::ResMut<physics::PhysicsWorld> physics, core::Commands commands)
{
    // The entity is spawned first because the physics mesh stores its id, while the entity in turn
    // stores the collider id and the prop index. That link is what leads from a collider back to
    // its prop.
    const auto spawn_collider = [&](SmashSetupProp& prop, std::size_t index) {
        core::EntityCommands entity = commands.spawn();
        physics::TriangleSoup soup{std::move(prop.collision.vertices), {}};
        soup.triangles.reserve(prop.collision.triangles.size());
        for (const auto& [a, b, c] : prop.collision.triangles)
            soup.triangles.emplace_back(a, b, c);
        const physics::Pose pose{prop.collider_translation, prop.collider_rotation};
        const physics::ColliderId id = physics->add_triangle_mesh(
            {std::move(soup), physics::Motion::Static, pose, prop_layers(prop.blocks_pawns, prop.blocks_shots),
             entity.id()});
        entity.insert(physics::Collider{id}, core::Transform{pose.translation, pose.rotation},
                      SmashCollider{index}, core::Name{prop.name}, map_change::MapScoped{});
        return entity.id();
    };
    *smashables = build_smashables(*setup, spawn_collider);
}

// A client takes breaks from the host alone; a host or single player works them out from this
// frame's hits and blasts. Both paths then share the same apply step. Without a DoorNet the role
// is Off, which counts as single player.
void damage_smashables(core::MessageReader<SmashDamage> hits, core::MessageReader<door::DoorBlast> blasts,
                       core::Res<physics::PhysicsWorld> physics, core::ResMut<Smashables> smashables,
                       std::optional<core::ResMut<events::MapEvents>> events,
                       std::optional<core::Res<door::DoorNet>> net,
                       std::optional<core::ResMut<events::MapEffectNet>> effect_net, core::Commands commands,
                       PropLooks looks, core::MessageWriter<audio::PlaySound> sounds, core::Local<SmashSeeds> seeds)
{
    const door::DoorRole role = net ? (*net)->role : door::DoorRole::Off;
    std::vector<SmashRequest> requests;
    if (role == door::DoorRole::Client) {
        // Unused messages are still discarded, so that they do not remain waiting for this reader
        // if the role later changes.
        hits.clear();
        blasts.clear();
        if (effect_net && (*effect_net)->received_smash_states)
            requests = host_state_requests(*smashables, *(*effect_net)->received_smash_states);
    } else {
        std::vector<SmashDamage> hit_list;
        for (const SmashDamage& hit : hits.read())
            hit_list.push_back(hit);
        std::vector<door::DoorBlast> blast_list;
        for (const door::DoorBlast& blast : blasts.read())
            blast_list.push_back(blast);
        const SightTest blocked = [&](glm::vec3 from, glm::vec3 to) {
            return shootable::blast_blocked(*physics, from, to);
        };
        requests = hit_requests(*smashables, hit_list, blast_list, blocked);
    }
    SmashContext context;
    // The trigger graph is optional: without it props still break, the log shows clock 0 and no
    // event is queued.
    context.events = events ? &**events : nullptr;
    context.client = role == door::DoorRole::Client;
    context.seed = &seeds->last;
    auto& [visibility, library, meshes] = looks;
    context.spawn_effect = breakage::effect_spawner(commands, library, meshes);
    breakage::BreakOutcome outcome;
    if (!requests.empty())
        apply_smash_requests(*smashables, requests, context, outcome);
    // Entities, visibility and sounds are touched only here, after the requests have been applied
    // to the props.
    breakage::apply_break_outcome(outcome, commands, visibility, library, meshes, sounds);
    // Published after the requests are applied, so the states include the props broken this frame.
    // The full list is rewritten each frame, even when nothing changed.
    if (role == door::DoorRole::Host && effect_net)
        (*effect_net)->smash_states = prop_states(*smashables);
}

void SmashablePlugin::build(core::App& app) const
{
    app.init_resource<SmashSetup>().init_resource<Smashables>();
    map_change::reset_on_map_unload<SmashSetup>(app);
    map_change::reset_on_map_unload<Smashables>(app);
    app.add_message<SmashDamage>().add_message<door::DoorBlast>().add_message<audio::PlaySound>();
    app.add_systems(map_change::PostMapLoad, spawn_smashables);
    // Running after apply_map_shots lets this frame's shots count at once, and running before
    // map_triggers puts the events of broken props in the queue before the triggers are processed.
    app.add_systems(core::Update, core::systems(damage_smashables)
                                      .after(shootable::apply_map_shots)
                                      .before(events::map_triggers));
}

} // namespace world::smashable
