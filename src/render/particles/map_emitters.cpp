/*
 * Turns the emitter actors placed in a level into effect templates, spawns them as effect
 * entities, and fires them when map events arrive. Loading walks the level, builds one template
 * per kept actor under a "map:" key, and leaves the entries in the MapEmitters resource; spawning
 * reads that list once per map load. Forgetting erases every "map:" key, so it has to run before
 * the next map's templates are built, not after. Triggers reach effects by tag. On a host, the
 * trigger counts of networked emitters are published, and a client replays triggers until its own
 * counts catch up.
 */
#include "render/particles/map_emitters.hpp"

#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "pkg_assets/emitter.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace render::particles {

namespace {

namespace props = pkg_assets::properties;
namespace defaults = pkg_assets::class_defaults;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;

std::string_view bool_text(bool value)
{
    return value ? "true" : "false";
}

// Reads a name-typed property as text. A property that is absent and one that holds another type
// both give an empty string, so callers can test for "no tag" with empty().
std::string name_value(const pkg_assets::package::Package& level, const props::PropertyList& list,
                       std::string_view name)
{
    const props::Property* found = props::find_property(list, level, name);
    const auto* value = found ? std::get_if<props::Name>(&found->value) : nullptr;
    return value ? std::string(pkg_assets::package::name_text(level, value->index)) : std::string();
}

// One emitter actor as the walk keeps it.
struct KeptActor {
    MapEmitterEntry entry;
    pkg_assets::emitter::EmitterDesc desc;
};

// Tests the actor's class and its ancestors through class_is_a, so actors of derived classes match
// too. An actor whose class can't be resolved counts as no match.
bool is_emitter_actor(const defaults::ClassIndex& classes, const SharedPackage& level, std::size_t index,
                      std::string_view class_name)
{
    const std::optional<PackageObject> cls = defaults::object_class(classes, {level, index});
    return cls && defaults::class_is_a(classes, *cls, class_name);
}

// Reads only the entry and desc, so both must be filled in before the call; the entry's network
// flag isn't part of the line.
void log_tagged(const KeptActor& kept)
{
    std::vector<std::string> emitters;
    for (const EmitterRecord& record : kept.desc.emitters)
        emitters.push_back(describe_emitter(record));
    const MapEmitterEntry& e = kept.entry;
    havenrun::write_event(
        "map_emitter_tagged",
        fmt::format("name={} class={} tag={} at=({:.0f}, {:.0f}, {:.0f}) auto_destroy={} auto_reset={} emitters=[{}]",
                    havenrun::field_value(e.name), havenrun::field_value(e.class_name), havenrun::field_value(e.tag), e.location.x, e.location.y, e.location.z,
                    bool_text(kept.desc.auto_destroy), bool_text(kept.desc.auto_reset), fmt::join(emitters, " ")));
}

// A tag that is empty, "none" or the same as the class name doesn't tell the actor apart from
// others of its class, so it gets no log line. Case is ignored: tag "emitter" on class "Emitter"
// is skipped.
bool worth_reporting_tag(const MapEmitterEntry& e)
{
    return !e.tag.empty() && !props::eq_ignore_case(e.tag, "none") && !props::eq_ignore_case(e.tag, e.class_name);
}

// The level's emitter actors in actor order, and the texts of those that failed.
std::vector<KeptActor> walk_emitter_actors(const pkg_assets::package_set::PackageSet& set,
                                           const defaults::ClassIndex& classes, const SharedPackage& level,
                                           std::vector<std::string>& failures)
{
    std::vector<KeptActor> kept;
    for (const std::size_t index : pkg_assets::package::level_actors(*level)) {
        // This test comes first so that properties are parsed for emitter actors only, not for
        // everything else in the level.
        if (!is_emitter_actor(classes, level, index, "Emitter"))
            continue;
        const std::string name(pkg_assets::package::export_name(*level, index));
        // A description that can't be read costs only this actor: its name and the error text go
        // into failures and the walk goes on.
        auto desc = pkg_assets::emitter::emitter_class_defaults(set, classes, level, index);
        if (!desc) {
            failures.push_back(fmt::format("{}:{}", havenrun::field_value(name), havenrun::field_value(desc.error())));
            continue;
        }
        const auto list = props::export_properties(*level, index);
        if (!list)
            continue;
        const props::Property* location = props::find_property(*list, *level, "Location");
        const auto* at = location ? std::get_if<props::Vector>(&location->value) : nullptr;
        // Only the actor's own property list is searched for a location here. An actor without one
        // is left out of the result and isn't added to failures.
        if (!at)
            continue;
        KeptActor actor;
        actor.entry.name = name;
        actor.entry.class_name = std::string(pkg_assets::package::export_class_name(*level, index));
        actor.entry.tag = name_value(*level, *list, "Tag");
        actor.entry.location = glm::vec3(at->x, at->y, at->z);
        // Rotation is optional, unlike the location: without it the entry keeps its default
        // rotation.
        if (const props::Property* rotation = props::find_property(*list, *level, "Rotation"))
            if (const auto* r = std::get_if<props::Rotator>(&rotation->value))
                actor.entry.rotation = {r->pitch, r->yaw, r->roll};
        // The description is moved out here, so desc must not be read below this line; the logging
        // that follows uses actor.desc.
        actor.desc = std::move(*desc);
        if (worth_reporting_tag(actor.entry))
            log_tagged(actor);
        actor.entry.network = is_emitter_actor(classes, level, index, "NetworkEmitter");
        kept.push_back(std::move(actor));
    }
    return kept;
}

// Building the tag table means parsing the properties of the level's plain actors, so it is done
// only when at least one beam end point names a tag.
bool needs_tag_table(const std::vector<KeptActor>& kept)
{
    for (const KeptActor& actor : kept)
        for (const EmitterRecord& record : actor.desc.emitters)
            if (record.beam)
                for (const auto& point : record.beam->beam_end_points)
                    if (!point.tag.empty())
                        return true;
    return false;
}

// Every plain actor's location by its lower-case tag (or class name); the first wins.
std::map<std::string, glm::vec3> actor_tag_table(const defaults::ClassIndex& classes, const SharedPackage& level)
{
    std::map<std::string, glm::vec3> table;
    for (const std::size_t index : pkg_assets::package::level_actors(*level)) {
        const std::string_view class_name = pkg_assets::package::export_class_name(*level, index);
        if (!props::is_plain_class_name(class_name))
            continue;
        // A property list that fails to parse is treated as empty, so the actor still gets an
        // entry under its class name, with whatever location own_or_default finds.
        const auto list = props::export_properties(*level, index);
        const props::PropertyList empty;
        const props::PropertyList& own = list ? *list : empty;
        const std::string tag = name_value(*level, own, "Tag");
        // Keys are lower-cased here, so a lookup has to lower-case its tag the same way, as
        // count_beams does. An actor tagged "Lamp01" is found under "lamp01".
        const std::string key = props::lower_ascii(tag.empty() ? class_name : std::string_view(tag));
        if (table.contains(key))
            continue;
        glm::vec3 location(0.0f);
        // Falls back to the class default when the actor stores no location of its own. With
        // neither, or with a value that isn't a vector, the entry stays at the origin.
        const auto value = defaults::own_or_default(classes, {level, index}, own, "Location");
        if (value)
            if (const auto* v = std::get_if<props::Vector>(&*value))
                location = glm::vec3(v->x, v->y, v->z);
        table.emplace(key, location);
    }
    return table;
}

// Totals over the beam emitters of one map, filled actor by actor by count_beams and written out
// by log_beams. The slots of by_end_point follow the order of the words in the log line, from
// velocity at 0 to dynamic at 6.
struct BeamReport {
    std::uint32_t emitters = 0;
    std::uint32_t disabled = 0;
    std::array<std::uint32_t, 7> by_end_point{};
    std::uint32_t end_points = 0;
    std::uint32_t tags_found = 0;
    std::vector<std::string> missing;
    std::vector<std::int32_t> sheets;
    std::uint32_t with_noise = 0;
    std::uint32_t with_branching = 0;
    std::vector<std::string> actors;
};

// True as soon as one axis has a minimum or maximum other than zero; a range of 0 to 0 on all axes
// means no noise.
bool any_noise(const pkg_assets::emitter::MinMax3& range)
{
    return std::any_of(range.begin(), range.end(), [](const auto& r) { return r.min != 0.0f || r.max != 0.0f; });
}

// Adds one actor's beam emitters to the report. The actor is named once however many beams it has,
// and not at all if it has none.
void count_beams(const KeptActor& actor, const std::map<std::string, glm::vec3>& tags, BeamReport& report)
{
    bool any = false;
    for (const EmitterRecord& record : actor.desc.emitters) {
        if (!record.beam)
            continue;
        const pkg_assets::emitter::BeamSettings& beam = *record.beam;
        any = true;
        ++report.emitters;
        report.disabled += record.disabled ? 1 : 0;
        // Values above 6 share the last slot, which keeps the index inside the seven-element
        // array: a value of 9 is counted in slot 6.
        ++report.by_end_point[std::min<std::size_t>(beam.determine_end_point_by, 6)];
        // A sheet count of zero or less is reported as 1.
        report.sheets.push_back(std::max(beam.rotating_sheets, 1));
        report.with_noise += any_noise(beam.low_frequency_noise_range) || any_noise(beam.high_frequency_noise_range);
        report.with_branching += beam.use_branching ? 1 : 0;
        report.end_points += std::uint32_t(beam.beam_end_points.size());
        // Only mode 3, logged as "actor", looks its end points up by tag. For the other modes the
        // points add to end_points but to neither tags_found nor missing, so those two need not
        // sum to end_points.
        if (beam.determine_end_point_by != 3)
            continue;
        for (const auto& point : beam.beam_end_points) {
            if (tags.contains(props::lower_ascii(point.tag)))
                ++report.tags_found;
            else
                report.missing.push_back(point.tag);
        }
    }
    if (any)
        report.actors.push_back(actor.entry.name);
}

void log_beams(std::string_view map, const BeamReport& r)
{
    const auto& by = r.by_end_point;
    havenrun::write_event(
        "map_beams",
        fmt::format("map={} beam_emitters={} disabled={} in_actors={} by_end_point=[velocity={} distance={} offset={} "
                    "actor={} trace={} absolute={} dynamic={}] end_points={} actor_tags_found={} missing=[{}] "
                    "sheets=[{}] with_noise={} with_branching={} actors=[{}]",
                    havenrun::field_value(map), r.emitters, r.disabled, r.actors.size(), by[0], by[1], by[2], by[3], by[4], by[5], by[6],
                    r.end_points, r.tags_found, havenrun::joined_field_values(r.missing, ","), fmt::join(r.sheets, ", "),
                    r.with_noise, r.with_branching, havenrun::joined_field_values(r.actors, ",")));
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The saturating cast is there because
// a plain conversion of a float outside the 32-bit range is undefined behaviour.
std::int32_t nearest_whole(float value)
{
    return pkg_assets::saturating_cast<std::int32_t>(std::round(value));
}

// Sums in 64 bits, where two 32-bit values can't overflow, then clamps. 2147483647 plus 1 stays
// 2147483647 instead of overflowing.
std::int32_t add_saturating(std::int32_t a, std::int32_t b)
{
    const std::int64_t sum = std::int64_t(a) + std::int64_t(b);
    return std::int32_t(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Finds the zone holding the point and looks for "SkyZone" anywhere in its class name, with case
// respected, so "SkyZoneInfo" matches. Without zones, or for a zone number past the end of
// zone_classes (which stays empty when no zones were present at load), the answer is false.
bool in_sky(const MapEmitters& list, const world::zones::Zones* zones, glm::vec3 location)
{
    if (!zones)
        return false;
    const std::size_t zone = pkg_assets::bsp::point_zone(zones->model, location);
    return zone < list.zone_classes.size() && list.zone_classes[zone].find("SkyZone") != std::string::npos;
}

float clock_of(const std::optional<core::Res<world::events::MapEvents>>& map_events)
{
    return map_events ? (*map_events)->clock : 0.0f;
}

} // namespace

// Builds a template in the library for each actor the walk kept and returns the matching entries
// in the same order. That order matters later: spawn_map_emitters numbers the networked emitters
// by it.
MapEmitters read_map_emitters(const pkg_assets::package_set::PackageSet& set,
                              const pkg_assets::class_defaults::ClassIndex& classes,
                              const pkg_assets::package::SharedPackage& level, std::string_view map,
                              EffectLibrary& library, const MaterialStores& stores)
{
    std::vector<std::string> failures;
    const std::vector<KeptActor> kept = walk_emitter_actors(set, classes, level, failures);
    // Needs the finished walk, since the kept descriptions decide whether the table is built. Tags
    // may name any plain actor in the level, not just emitters.
    const std::map<std::string, glm::vec3> tags =
        needs_tag_table(kept) ? actor_tag_table(classes, level) : std::map<std::string, glm::vec3>{};
    MapEmitters out;
    BeamReport beams;
    for (const KeptActor& actor : kept) {
        MapEmitterEntry entry = actor.entry;
        // The "map:" prefix separates these templates from the library's others and is what
        // forget_map_emitters erases by; change both together. Two actors of the same name would
        // share a key, and the later template would replace the earlier.
        entry.key = "map:" + entry.name;
        library.templates[entry.key] = std::make_shared<const EffectTemplate>(
            build_effect_template(entry.class_name, actor.desc, tags, set, stores));
        count_beams(actor, tags, beams);
        out.emitters.push_back(std::move(entry));
    }
    havenrun::write_event("map_emitters", fmt::format("loaded={} failed={} [{}]", out.emitters.size(),
                                                      failures.size(), fmt::join(failures, " | ")));
    log_beams(map, beams);
    return out;
}

// Gives one name per zone of the model, in zone order, so the result can be indexed by zone
// number. A zone whose reference isn't a valid export gets an empty string rather than being
// skipped, which would shift all zones after it.
std::vector<std::string> zone_class_names(const pkg_assets::package::Package& level,
                                          const pkg_assets::bsp::BspModel& model)
{
    std::vector<std::string> names;
    for (const pkg_assets::package::ObjectRef ref : model.zones)
        names.push_back(ref.is_export() && ref.index < level.exports.size()
                            ? std::string(pkg_assets::package::export_class_name(level, ref.index))
                            : std::string());
    return names;
}

// Applies one trigger to every emitter of an effect and returns a text of the resulting states for
// the log. Map events and replayed host triggers both go through here, so they change an effect in
// the same way.
std::string trigger_effect(ParticleEffect& effect)
{
    std::vector<std::string> texts;
    // Template records and live states are paired by position; the smaller size bounds the loop so
    // neither vector is read past its end.
    const std::size_t count = std::min(effect.emitters.size(), effect.effect_template->emitters.size());
    for (std::size_t k = 0; k < count; ++k) {
        const EmitterRecord& record = effect.effect_template->emitters[k].record;
        EmitterState& state = effect.emitters[k];
        // Each trigger flips the switch, so two triggers bring the emitter back to where it was.
        if (record.trigger_disabled)
            state.disabled = !state.disabled;
        // Puts the emitter back to its start: no particles, first ring slot, and newly drawn delay
        // and reset times. The draws advance the effect's random state, so changing their order
        // changes the values. Spawns still owed from earlier triggers are kept.
        if (record.reset_on_trigger) {
            state.particles.clear();
            state.ring_slot = 0;
            state.spawn_fraction = 0.0f;
            state.finished = false;
            state.delay = range_sample(record.initial_delay_range, effect.random);
            state.reset_time = range_sample(record.auto_reset_time_range, effect.random);
        }
        const std::int32_t owed = nearest_whole(range_sample(record.spawn_on_trigger_range, effect.random));
        // Owed spawns pile up over triggers: with 4 still owed and a draw of 2.6, rounded to 3,
        // the emitter owes 7.
        state.owed_trigger_spawns = add_saturating(state.owed_trigger_spawns, owed);
        // An emitter that had finished is reopened while it owes spawns, even if it has no reset
        // on trigger.
        if (state.owed_trigger_spawns != 0)
            state.finished = false;
        texts.push_back(fmt::format("{}:disabled={}:reset={}:owed={}", havenrun::field_value(record.name), bool_text(state.disabled),
                                    bool_text(record.reset_on_trigger), state.owed_trigger_spawns));
    }
    return fmt::format("{}", fmt::join(texts, " "));
}

void load_map_emitters(core::Commands commands, std::optional<core::Res<world::map::MapRequest>> request,
                       std::optional<core::Res<world::zones::Zones>> zones, core::ResMut<EffectLibrary> library,
                       core::ResMut<core::Assets<render::gpu::Image>> images,
                       core::ResMut<core::Assets<render::gpu::StandardMaterial>> standard,
                       core::ResMut<core::Assets<ModulateMaterial>> modulate,
                       core::ResMut<core::Assets<BlendMaterial>> blend,
                       core::ResMut<core::Assets<SpriteMaterial>> sprite)
{
    // Starts empty and is inserted on every path, so a missing request, a refused name or an
    // unreadable package replaces the last map's list with an empty one instead of leaving it in
    // place.
    MapEmitters list;
    // The map name builds a file path: only a plain map name is read.
    if (request && net::is_plain_map_name((*request)->map)) {
        const world::map::MapRequest& r = **request;
        const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(r.root);
        const auto level = pkg_assets::package_set::read_package_file(set, world::map::map_file(r));
        if (level) {
            const pkg_assets::class_defaults::ClassIndex classes = pkg_assets::class_defaults::build_class_index(set);
            const MaterialStores stores{&*images, &*standard, &*modulate, &*blend, &*sprite};
            list = read_map_emitters(set, classes, *level, r.map, *library, stores);
            // Zone classes are read from the same package as the emitters, but zone numbering
            // comes from the Zones resource, which therefore has to belong to this map.
            if (zones)
                list.zone_classes = zone_class_names(**level, (*zones)->model);
        }
    }
    commands.insert_resource(std::move(list));
}

void spawn_map_emitters(core::Commands commands, std::optional<core::Res<EffectLibrary>> library,
                        std::optional<core::Res<MapEmitters>> emitters,
                        std::optional<core::Res<world::map_change::MapEpoch>> epoch,
                        std::optional<core::Res<world::zones::Zones>> zones,
                        core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                        core::Local<std::optional<std::uint32_t>> spawned_for)
{
    // Returns before the load number is recorded, so a run that comes too early is simply tried
    // again on the next one.
    if (!library || !emitters)
        return;
    // Without a MapEpoch resource the load number is taken as 0, so the emitters are spawned once.
    const std::uint32_t load = epoch ? (*epoch)->load : 0;
    // The stored number is empty until the first spawn, so load 0 still gets through. After that
    // the body runs once per load number, which means the new map's list must be in place the
    // first time this runs with its number.
    if (*spawned_for == load)
        return;
    *spawned_for = load;
    const MapEmitters& list = **emitters;
    const world::zones::Zones* zone_model = zones ? &**zones : nullptr;
    std::uint32_t sky = 0, with_cull = 0;
    std::uint64_t networked = 0;
    for (std::size_t i = 0; i < list.emitters.size(); ++i) {
        const MapEmitterEntry& e = list.emitters[i];
        const bool sky_emitter = in_sky(list, zone_model, e.location);
        sky += sky_emitter ? 1 : 0;
        const auto found = (*library)->templates.find(e.key);
        // An effect is persistent unless its template exists and asks for auto_destroy; a missing
        // template counts as persistent.
        const bool persistent = found == (*library)->templates.end() || !found->second->auto_destroy;
        if (found != (*library)->templates.end() && found->second->cull_distance > 0.0f)
            ++with_cull;
        SpawnOptions options;
        if (sky_emitter)
            options.render_layer = 1;
        options.persistent = persistent;
        // The number passed on is 7000 plus the entry's place in the list, so it differs between
        // emitters and is the same each time the same list is spawned: entry 3 passes 7003.
        const std::optional<core::Entity> effect = spawn_effect(commands, **library, *meshes, e.key, e.location,
                                                                rotator_axes(e.rotation), 7000u + std::uint32_t(i),
                                                                options);
        std::optional<std::uint64_t> network_index;
        // Numbers only the networked entries, in list order: networked, plain, networked gives 0,
        // none, 1. The number is used up even when spawn_effect returned no entity, so a failed
        // spawn on one machine doesn't shift the indices that host and client must agree on.
        if (e.network)
            network_index = networked++;
        // The trigger count starts at 0 on each spawn, and a client measures its distance to the
        // host's count from there.
        if (effect)
            commands.entity(*effect).insert(
                MapEmitter{network_index, e.name, e.class_name, e.tag, 0},
                world::map_change::MapScoped{});
    }
    havenrun::write_event("map_emitters_spawned", fmt::format("count={} in_sky={} with_cull_distance={}",
                                                              list.emitters.size(), sky, with_cull));
}

// Runs in two stages: first the map events read this time are applied to emitters with a matching
// tag, then the counts are exchanged. The order lets a host publish counts that already include
// this run's events.
void trigger_map_emitters(core::MessageReader<world::events::MapEventFired> fired,
                          std::optional<core::Res<world::events::MapEvents>> map_events,
                          std::optional<core::Res<net::NetMode>> mode,
                          std::optional<core::ResMut<world::events::MapEffectNet>> net,
                          core::Query<MapEmitter&, ParticleEffect&> effects)
{
    for (const world::events::MapEventFired& event : fired.read()) {
        // Events that came from the host are left out because the client reaches those triggers
        // through the counts below; applying both would trigger an emitter twice.
        if (!event.trigger || event.sounds_only || event.from_host)
            continue;
        // One event triggers every emitter whose tag equals its name, ignoring case, so several
        // emitters can share a tag.
        for (auto [emitter, effect] : effects) {
            if (!props::eq_ignore_case(emitter.tag, event.name))
                continue;
            const std::string text = trigger_effect(effect);
            ++emitter.trigger_count;
            havenrun::write_event("emitter_trigger",
                                  fmt::format("clock={:.3f} emitter={} class={} event={} effect={} count={} [{}]",
                                              clock_of(map_events), havenrun::field_value(emitter.name), havenrun::field_value(emitter.class_name), havenrun::field_value(event.name),
                                              effect.id, emitter.trigger_count, text));
        }
    }
    // Without a net mode or the shared resource there is nobody to exchange counts with, and the
    // events above have already been applied.
    if (!mode || !net)
        return;
    world::events::MapEffectNet& shared = **net;
    if ((*mode)->is_host()) {
        std::vector<std::uint32_t> counts;
        for (auto [emitter, effect] : effects) {
            (void)effect;
            if (!emitter.network_index)
                continue;
            // Entities may come in any order and some indices may have no entity, so the vector
            // grows as needed and gaps read 0. Indices 2 and 0 with counts 1 and 4 give 4, 0, 1.
            if (*emitter.network_index >= counts.size())
                counts.resize(*emitter.network_index + 1, 0);
            counts[*emitter.network_index] = emitter.trigger_count;
        }
        // The whole list is replaced on each run with running totals, not with the triggers since
        // the last one, so a reader that missed an update still learns the right count.
        shared.emitter_triggers = std::move(counts);
        return;
    }
    if (!(*mode)->is_client() || !shared.emitter_triggers)
        return;
    const std::vector<std::uint32_t>& host = *shared.emitter_triggers;
    // One budget covers all emitters of this run, which bounds the work when a client is far
    // behind. What is left over is done in later runs, since trigger_count records how far each
    // emitter has come.
    std::uint32_t budget = max_replayed_triggers_per_frame;
    for (auto [emitter, effect] : effects) {
        // Skips emitters that aren't networked and those the host's list doesn't reach.
        if (!emitter.network_index || *emitter.network_index >= host.size())
            continue;
        const std::uint32_t wanted = host[*emitter.network_index];
        // With a host count of 5 and a local count of 2, three triggers are replayed one by one,
        // because each toggles, resets or adds spawns in its own right. A local count at or above
        // the host's is left alone.
        while (emitter.trigger_count < wanted && budget > 0) {
            --budget;
            const std::string text = trigger_effect(effect);
            ++emitter.trigger_count;
            havenrun::write_event("emitter_trigger",
                                  fmt::format("emitter={} class={} from_host=true effect={} count={} [{}]",
                                              havenrun::field_value(emitter.name), havenrun::field_value(emitter.class_name), effect.id, emitter.trigger_count,
                                              text));
        }
    }
}

// Removes the templates made by read_map_emitters and leaves the library's other entries in place.
void forget_map_emitters(core::ResMut<EffectLibrary> library)
{
    std::erase_if(library->templates, [](const auto& entry) { return entry.first.starts_with("map:"); });
}

} // namespace render::particles
