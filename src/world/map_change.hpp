#pragma once
// The map change: every level is loaded and unloaded here, in one run of the
// exclusive system apply_map_change at the start of a frame.
//
// Other modules take part by
//   - adding systems to the schedules MapUnload, MapLoad and PostMapLoad;
//   - tagging what they spawn for a map with MapScoped (untagged entities a
//     load creates are tagged by a sweep after PostMapLoad);
//   - registering per-map resources with reset_on_map_unload<T>(app) or
//     remove_on_map_unload<T>(app), and what only the load and its spawners
//     read with remove_after_map_load<T>(app);
//   - feeding the reports: report_level_count<T>, report_asset_store<T>,
//     report_gpu_memory, report_sound_bank.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "world/map.hpp"
#include "world/map_change_report.hpp"
#include "world/map_hop.hpp"

namespace world::map_change {

// Marks an entity that belongs to the current map: the next change despawns it.
struct MapScoped {};

// How many maps have been loaded (0 before the first), and the frame of the
// change that loaded the current one.
struct MapEpoch {
    std::uint32_t load = 0;
    std::uint32_t frame = 0;
    friend bool operator==(const MapEpoch&, const MapEpoch&) = default;
};

// How many ChangeMap messages the map change has already considered.
struct ChangeCursor {
    std::uint64_t seen = 0;
};

// Asks for a map change; the name may carry ".rom".
struct ChangeMap {
    std::string map;
};

// Reports a finished change; `failure` holds why the map did not load (the
// world is then empty and must not be taken for a loaded map).
struct MapLoaded {
    std::string map;
    std::uint32_t load = 0;
    float seconds = 0.0f;
    std::optional<std::string> failure;
};

// Left by a load that could not open its map file; the change then reports a
// failed load. The change removes it before every load.
struct MapLoadFailure {
    std::string reason;
};

// Run only by a map change: the old map's unload, the new map's load, then
// the spawners that build on what the load produced.
inline constexpr core::ScheduleLabel MapUnload{"MapUnload"};
inline constexpr core::ScheduleLabel MapLoad{"MapLoad"};
inline constexpr core::ScheduleLabel PostMapLoad{"PostMapLoad"};

struct MapChangePlugin {
    void build(core::App& app) const;
};

// Where the reports read the figures that other modules own. A figure whose
// source is not registered reads as absent (none, "?", an empty part or 0).
struct MapReportSources {
    struct AssetStoreSource {
        std::function<std::uint64_t(const core::World&)> count;
        std::function<void(core::World&)> free_unused;
    };
    std::array<std::function<std::optional<std::uint64_t>(const core::World&)>, level_count_count>
        level_counts;
    std::array<AssetStoreSource, asset_store_count> asset_stores;
    std::function<std::optional<GpuMemory>(const core::World&)> gpu;
    std::function<std::optional<SoundBankMemory>(const core::World&)> sound_bank;
};

// At every unload T gets its default value (created when absent). Registering
// does not create the resource; its owner does.
template <class T>
core::App& reset_on_map_unload(core::App& app)
{
    return app.add_systems(MapUnload, [](core::Commands commands) { commands.insert_resource(T{}); });
}

// At every unload T is removed; readers treat it as optional until the next
// load inserts it again.
template <class T>
core::App& remove_on_map_unload(core::App& app)
{
    return app.add_systems(MapUnload, [](core::Commands commands) { commands.remove_resource<T>(); });
}

// What only a load and the spawners after it read: each entry removes one
// resource once PostMapLoad has run.
struct AfterLoadRemovals {
    std::vector<std::function<void(core::World&)>> removals;
};

// T, inserted by a MapLoad system, is removed as soon as PostMapLoad has run.
template <class T>
core::App& remove_after_map_load(core::App& app)
{
    app.init_resource<AfterLoadRemovals>();
    app.world().resource_mut<AfterLoadRemovals>().removals.push_back(
        [](core::World& world) { world.remove_resource<T>(); });
    return app;
}

// The level count `which` of "map_lifecycle_loaded" is `count(resource)` while
// resource T exists, else none.
template <class T, class F>
core::App& report_level_count(core::App& app, LevelCount which, F count)
{
    app.init_resource<MapReportSources>();
    app.world().resource_mut<MapReportSources>().level_counts[static_cast<std::size_t>(which)] =
        [count](const core::World& world) -> std::optional<std::uint64_t> {
        const T* resource = world.get_resource<T>();
        if (!resource)
            return std::nullopt;
        return static_cast<std::uint64_t>(count(*resource));
    };
    return app;
}

// The memory report counts the store of T as `which`, and an unload frees its
// unreferenced assets before the next map loads.
template <class T>
core::App& report_asset_store(core::App& app, AssetStore which)
{
    app.init_resource<MapReportSources>();
    app.world().resource_mut<MapReportSources>().asset_stores[static_cast<std::size_t>(which)] = {
        [](const core::World& world) -> std::uint64_t {
            const auto* store = world.get_resource<core::Assets<T>>();
            return store ? store->len() : 0;
        },
        [](core::World& world) {
            if (auto* store = world.get_resource_mut<core::Assets<T>>())
                store->free_unused();
        },
    };
    return app;
}

core::App& report_gpu_memory(core::App& app,
                             std::function<std::optional<GpuMemory>(const core::World&)> source);
core::App& report_sound_bank(core::App& app,
                             std::function<std::optional<SoundBankMemory>(const core::World&)> source);

// Start-up's request for the first map, named by MapRequest.
void request_first_map(core::Res<world::map::MapRequest> request, core::MessageWriter<ChangeMap> changes);

// Performs the newest unseen ChangeMap, if any: unload, load, sweep, reports.
void apply_map_change(core::World& world);

// One line of memory figures: resident memory, GPU, sound bank, entity and
// asset counts.
std::string memory_report(const core::World& world);

// The map hop test: after `every_frames` frames on each loaded map, asks for
// the next map of MapHop.
void map_hop(std::optional<core::ResMut<MapHop>> hop, core::Res<MapEpoch> epoch,
             core::Res<core::FrameCount> frames, core::MessageWriter<ChangeMap> changes,
             core::Local<HopState> state);

// What log_settled_counts keeps between frames.
struct SettleWatch {
    std::uint64_t read = 0; // MapLoaded messages already read
    std::optional<SettleRecord> pending;
};

// One "map_settled" line some frames after every map load.
void log_settled_counts(core::World& world, core::Local<SettleWatch> watch);

} // namespace world::map_change
