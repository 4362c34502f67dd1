/*
 * Takes the running world from one map to the next. A ChangeMap message, from startup, the hop
 * plan or elsewhere, reaches apply_map_change, which checks the file, unloads the current map and
 * loads the new one. MapRequest holds the current map, MapEpoch counts loads, and the MapScoped
 * tag marks what dies with a map. Each load ends in a MapLoaded message, failed or not, which
 * log_settled_counts follows until the counts have settled.
 */
#include "world/map_change.hpp"

#include "base/net_protocol.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "engine/camera.hpp"
#include "pkg_assets/text_format.hpp"
#include "base/event_log.hpp"

namespace world::map_change {

namespace {

using Clock = std::chrono::steady_clock;
using engine::camera::FlyCamera;
using world::map::MapRequest;

// The order of the free passes. The material stores go before the images, so an image held only by
// a material can already be unused when its own pass comes.
constexpr std::size_t asset_free_order[] = {
    static_cast<std::size_t>(AssetStore::baked_materials),
    static_cast<std::size_t>(AssetStore::modulate_materials),
    static_cast<std::size_t>(AssetStore::blend_materials),
    static_cast<std::size_t>(AssetStore::materials),
    static_cast<std::size_t>(AssetStore::images),
    static_cast<std::size_t>(AssetStore::meshes),
};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

#ifndef _WIN32
std::optional<std::string> read_status_file()
{
    // Read through the stream buffer to its end, because files under /proc report a size of zero.
    // Where the file cannot be opened or read the result is empty rather than an error.
    std::ifstream file("/proc/self/status");
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return std::move(text).str();
}
#endif

std::uint64_t map_scoped_count(const core::World& world)
{
    const auto* scoped = world.storage_if<MapScoped>();
    return scoped ? scoped->size() : 0;
}

// The newest ChangeMap not yet considered; every run moves the cursor past all
// messages written so far, so older requests of the same run are skipped.
std::optional<std::string> take_newest_request(core::World& world)
{
    // With the cursor at 4 and three newer messages, the last of the three is returned and the
    // cursor moves to 7.
    core::Messages<ChangeMap>& store = core::require_messages<ChangeMap>(world);
    const ChangeCursor* cursor = world.get_resource<ChangeCursor>();
    const ChangeMap* newest = store.since(cursor ? cursor->seen : 0).last();
    std::optional<std::string> map;
    if (newest)
        map = newest->map;
    // The request is consumed before it is judged, so one that is refused later is not tried again
    // on the next frame.
    world.insert_resource(ChangeCursor{store.total()});
    return map;
}

// A later map must be a plain name of an existing file; the first is reported by the loader.
bool is_loadable_map_file(const std::string& name, const std::filesystem::path& file)
{
    // The name is tested before the disk is touched. The error_code overload does not throw, so a
    // path that cannot be examined simply counts as not loadable.
    std::error_code error;
    return net::is_plain_map_name(name) && std::filesystem::is_regular_file(file, error);
}

void free_unused_assets(core::World& world)
{
    const MapReportSources* sources = world.get_resource<MapReportSources>();
    if (!sources)
        return;
    // Copied out: a pass must not pull the registry from under the loop.
    const auto stores = sources->asset_stores;
    // Stores without a registered callback are skipped.
    for (std::size_t store : asset_free_order)
        if (stores[store].free_unused)
            stores[store].free_unused(world);
}

// The order matters. The MapUnload schedule runs while the map's entities still exist, then they
// are despawned, and the assets are freed after that because entities may have been what kept them
// in use. The memory report comes last, so it shows what survived.
void unload_map(core::World& world, const std::string& current)
{
    const Clock::time_point started = Clock::now();
    world.run_schedule(MapUnload);

    const std::vector<core::Entity> tagged = world.entities_with<MapScoped>();
    // Those that went with a tagged ancestor are not counted.
    const std::size_t despawned = world.despawn_many(tagged);
    free_unused_assets(world);

    const std::string memory = memory_report(world);
    havenrun::write_event("map_unload", fmt::format("map={} despawned={} tagged={} seconds={:.2f} {}", havenrun::field_value(current),
                                                    despawned, tagged.size(), seconds_since(started), memory));
}

// Entities that die with the map anyway, or belong to the main camera, which
// outlives every map (and with it whatever hangs below it).
bool spared_by_sweep(const core::World& world, core::Entity entity)
{
    if (world.has<MapScoped>(entity) || world.has<FlyCamera>(entity))
        return true;
    // An untagged child of a tagged parent is spared, since despawning the parent takes the child
    // with it.
    for (core::Entity ancestor : core::ancestors(world, entity))
        if (world.has<MapScoped>(ancestor) || world.has<FlyCamera>(ancestor))
            return true;
    return false;
}

std::string entity_label(const core::World& world, core::Entity entity)
{
    // An empty name is treated like a missing one, and the entity's id is used instead.
    if (const auto* name = world.get<core::Name>(entity); name && !name->value.empty())
        return name->value;
    return fmt::format("{}", entity);
}

// Tags what the load created without MapScoped, so it dies with the next change.
// Parents go before their children: a child then dies with its freshly tagged
// parent instead of being tagged itself, whatever ids the entities reuse.
void tag_untagged(core::World& world, const std::unordered_set<core::Entity>& before)
{
    // Pairs each new entity with its number of ancestors, so a root has depth 0 and its child
    // depth 1.
    std::vector<std::pair<std::size_t, core::Entity>> created;
    for (core::Entity entity : world.all_entities())
        if (!before.contains(entity))
            created.emplace_back(core::ancestors(world, entity).size(), entity);
    std::stable_sort(created.begin(), created.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::string> labels;
    for (const auto& [depth, entity] : created) {
        // Has to be tested inside the loop, not while collecting: tagging a new root A is what
        // makes its child B spared one step later, so just A is tagged and logged.
        if (spared_by_sweep(world, entity))
            continue;
        world.insert(entity, MapScoped{});
        labels.push_back(entity_label(world, entity));
    }
    if (auto fields = untagged_fields(std::move(labels)))
        havenrun::write_event("map_load_untagged", *fields);
}

// Runs after both load schedules, so their systems can still use these resources, and before the
// memory report, which then leaves them out.
void drop_load_resources(core::World& world)
{
    const AfterLoadRemovals* found = world.get_resource<AfterLoadRemovals>();
    if (!found)
        return;
    // A copy: removing resources may move this one.
    const std::vector<std::function<void(core::World&)>> removals = found->removals;
    for (const auto& remove : removals)
        remove(world);
}

std::string level_counts(const core::World& world)
{
    // A count without a registered source stays empty, which keeps it distinct from a source that
    // reported zero.
    std::array<std::optional<std::uint64_t>, level_count_count> counts{};
    if (const MapReportSources* sources = world.get_resource<MapReportSources>())
        for (std::size_t i = 0; i < level_count_count; ++i)
            if (sources->level_counts[i])
                counts[i] = sources->level_counts[i](world);
    return format_level_counts(counts);
}

void load_map(core::World& world, const std::string& name, const std::filesystem::path& file, std::uint32_t frame,
              Clock::time_point started)
{
    // Request and epoch are updated before the schedules run, so the load systems see the new map
    // and load number. Both stay changed if the load then fails.
    MapRequest& request = world.resource_mut<MapRequest>();
    request.map = name;
    request.file = file;
    MapEpoch& epoch = world.resource_mut<MapEpoch>();
    ++epoch.load;
    epoch.frame = frame;
    // Copied, because the schedules below may change or move the resources and the number is
    // needed afterwards.
    const std::uint32_t load = epoch.load;

    // Must be taken before the schedules: whatever is missing from this set counts as created by
    // the load.
    const std::vector<core::Entity> existing = world.all_entities();
    const std::unordered_set<core::Entity> before(existing.begin(), existing.end());
    // A failure left by an earlier load would otherwise be reported for this one.
    world.remove_resource<MapLoadFailure>();
    world.run_schedule(MapLoad);
    world.run_schedule(PostMapLoad);
    drop_load_resources(world);
    tag_untagged(world, before);

    const float seconds = static_cast<float>(seconds_since(started));
    // A failed load still announces itself, with the reason filled in, so listeners are not left
    // waiting. Its leftovers were tagged above and go with the next change.
    if (const MapLoadFailure* failure = world.get_resource<MapLoadFailure>()) {
        const std::string reason = failure->reason;
        havenrun::write_event("map_load_failed", fmt::format("map={} load={} seconds={:.2f} reason={}", havenrun::field_value(name), load,
                                                             seconds, pkg_assets::text::quoted(reason)));
        world.write_message(MapLoaded{name, load, seconds, reason});
        return;
    }
    const std::string memory = memory_report(world);
    havenrun::write_event("map_lifecycle_loaded", fmt::format("map={} load={} seconds={:.2f} {} {}", havenrun::field_value(name), load,
                                                              seconds, memory, level_counts(world)));
    world.write_message(MapLoaded{name, load, seconds, std::nullopt});
}

} // namespace

// At startup the two systems are chained, so the first request is written before it is looked for.
// Later changes are applied in First, ahead of Update, so a hop written by map_hop takes effect in
// the next frame.
void MapChangePlugin::build(core::App& app) const
{
    app.add_message<ChangeMap>()
        .add_message<MapLoaded>()
        .init_resource<MapEpoch>()
        .init_resource<ChangeCursor>()
        .add_schedule(MapUnload)
        .add_schedule(MapLoad)
        .add_schedule(PostMapLoad)
        .add_systems(core::Startup, core::chain(request_first_map, apply_map_change))
        .add_systems(core::First, apply_map_change)
        .add_systems(core::Update, core::systems(map_hop, log_settled_counts));
}

core::App& report_gpu_memory(core::App& app,
                             std::function<std::optional<GpuMemory>(const core::World&)> source)
{
    app.init_resource<MapReportSources>();
    // Sets just the GPU source; a second call replaces the first. memory_report calls it anew for
    // each report.
    app.world().resource_mut<MapReportSources>().gpu = std::move(source);
    return app;
}

core::App& report_sound_bank(core::App& app,
                             std::function<std::optional<SoundBankMemory>(const core::World&)> source)
{
    app.init_resource<MapReportSources>();
    app.world().resource_mut<MapReportSources>().sound_bank = std::move(source);
    return app;
}

void request_first_map(core::Res<MapRequest> request, core::MessageWriter<ChangeMap> changes)
{
    // The first map takes the same path as later ones, through a message.
    changes.write(ChangeMap{request->map});
}

void apply_map_change(core::World& world)
{
    const std::optional<std::string> requested = take_newest_request(world);
    if (!requested)
        return;
    // Started before the unload, so the seconds reported for a load after a change include the
    // time spent unloading.
    const Clock::time_point started = Clock::now();
    const std::string name = strip_rom_extension(*requested);
    // The root and map name are copied out of the request, because load_map overwrites its map
    // while the old name is still needed for the events.
    const MapRequest& request = world.resource<MapRequest>();
    const std::filesystem::path install = request.root;
    const std::string current = request.map;

    // Found once: the file tested here is the file the load opens.
    const std::filesystem::path file = world::map::find_map_file(install, name);
    const std::uint32_t loaded = world.resource<MapEpoch>().load;
    // Tested before anything is unloaded, so a refused request leaves the current map running. A
    // request for the map already loaded is not refused; it reloads it.
    if (loaded != 0 && !is_loadable_map_file(name, file)) {
        havenrun::write_event("map_change_refused",
                              fmt::format("map={} reason=no_such_map current={}", havenrun::field_value(name),
                                          havenrun::field_value(current)));
        return;
    }
    const std::uint32_t frame = world.resource<core::FrameCount>().value;
    havenrun::write_event("map_change", fmt::format("from={} to={} frame={}", loaded == 0 ? std::string{"none"} : havenrun::field_value(current),
                                                    havenrun::field_value(name), frame));
    // Zero means no load has been attempted. A failed first load has already raised the count, so
    // its remains are unloaded here too.
    if (loaded != 0)
        unload_map(world, current);
    load_map(world, name, file, frame, started);
}

// Figures without a registered source stay unset and are left to the formatter. The unload, load
// and settled events all use this report, which makes them comparable.
std::string memory_report(const core::World& world)
{
    MemoryFigures figures;
    figures.resident = resident_memory_part(read_status_file());
    figures.entities = world.entity_count();
    figures.map_scoped = map_scoped_count(world);
    if (const MapReportSources* sources = world.get_resource<MapReportSources>()) {
        if (sources->gpu)
            figures.gpu = sources->gpu(world);
        if (sources->sound_bank)
            figures.sound = sources->sound_bank(world);
        for (std::size_t i = 0; i < asset_store_count; ++i)
            if (sources->asset_stores[i].count)
                figures.assets[i] = sources->asset_stores[i].count(world);
    }
    return format_memory_report(figures);
}

void map_hop(std::optional<core::ResMut<MapHop>> hop, core::Res<MapEpoch> epoch, core::Res<core::FrameCount> frames,
             core::MessageWriter<ChangeMap> changes, core::Local<HopState> state)
{
    if (!hop || hop->read().maps.empty())
        return;
    // due_hop is called with the plan in each frame, so change detection is bypassed here and set
    // by hand below, just when a hop is due. Otherwise the plan would look changed in every frame.
    MapHop& plan = hop->bypass_change_detection();
    std::optional<std::string> to = due_hop(plan, *state, epoch->load, epoch->frame, frames->value);
    if (!to)
        return;
    hop->set_changed();
    havenrun::write_event("map_hop", hop_fields(*to, plan.every_frames, plan.next));
    changes.write(ChangeMap{std::move(*to)});
}

void log_settled_counts(core::World& world, core::Local<SettleWatch> watch)
{
    const std::uint32_t now = world.resource<core::FrameCount>().value;
    const core::Messages<MapLoaded>& loaded = core::require_messages<MapLoaded>(world);
    // Only the newest load is watched. A map replaced before it settled is overwritten here and
    // gets no settled event. The frame stored is the one in which the message was seen.
    if (const MapLoaded* newest = loaded.since(watch->read).last())
        watch->pending = SettleRecord{newest->map, newest->load, newest->seconds, now};
    watch->read = loaded.total();
    // The memory report is built only when a record has settled, so the frames spent waiting do
    // not pay for it.
    if (const auto settled = take_settled(watch->pending, now))
        havenrun::write_event("map_settled", settled_fields(*settled, now, memory_report(world)));
}

} // namespace world::map_change
