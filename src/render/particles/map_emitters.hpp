#pragma once
// The level's own emitter actors: their templates in the effect library under
// "map:" keys, one live effect per actor for each map load, and their triggers
// (carried from the host to the clients for networked emitters).
#include "core/system.hpp"
#include "base/net_session.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/particles/effect.hpp"
#include "render/particles/library.hpp"
#include "world/events.hpp"
#include "world/events_net.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/zones.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace render::particles {

struct MapEmitterEntry {
    std::string key; // "map:" and the actor's object name
    std::string name;
    std::string class_name;
    std::string tag; // empty when the actor has none
    glm::vec3 location{};
    std::array<std::int32_t, 3> rotation{}; // pitch, yaw, roll
    bool network = false;
};

// Replaced at every map load; absent between an unload and the next load.
struct MapEmitters {
    std::vector<MapEmitterEntry> emitters;
    std::vector<std::string> zone_classes; // class name per BSP zone, for the sky test
};

// Beside the ParticleEffect of every spawned map emitter.
struct MapEmitter {
    std::optional<std::uint64_t> network_index;
    std::string name;
    std::string class_name;
    std::string tag;
    std::uint32_t trigger_count = 0;
};

// Reads the level's emitter actors, puts their templates into the library
// and logs "map_emitters" and "map_beams".
MapEmitters read_map_emitters(const pkg_assets::package_set::PackageSet& set,
                              const pkg_assets::class_defaults::ClassIndex& classes,
                              const pkg_assets::package::SharedPackage& level, std::string_view map,
                              EffectLibrary& library, const MaterialStores& stores);

// Class names of the zones a BSP model lists ("" for a zone without a readable actor).
std::vector<std::string> zone_class_names(const pkg_assets::package::Package& level,
                                          const pkg_assets::bsp::BspModel& model);

// One trigger of every emitter of a live effect; the emitters' descriptions.
std::string trigger_effect(ParticleEffect& effect);

// Client replays of host triggers per frame; the rest follow in later frames.
inline constexpr std::uint32_t max_replayed_triggers_per_frame = 256;

void load_map_emitters(core::Commands commands, std::optional<core::Res<world::map::MapRequest>> request,
                       std::optional<core::Res<world::zones::Zones>> zones, core::ResMut<EffectLibrary> library,
                       core::ResMut<core::Assets<render::gpu::Image>> images,
                       core::ResMut<core::Assets<render::gpu::StandardMaterial>> standard,
                       core::ResMut<core::Assets<ModulateMaterial>> modulate,
                       core::ResMut<core::Assets<BlendMaterial>> blend,
                       core::ResMut<core::Assets<SpriteMaterial>> sprite);

void spawn_map_emitters(core::Commands commands, std::optional<core::Res<EffectLibrary>> library,
                        std::optional<core::Res<MapEmitters>> emitters,
                        std::optional<core::Res<world::map_change::MapEpoch>> epoch,
                        std::optional<core::Res<world::zones::Zones>> zones,
                        core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                        core::Local<std::optional<std::uint32_t>> spawned_for);

void trigger_map_emitters(core::MessageReader<world::events::MapEventFired> fired,
                          std::optional<core::Res<world::events::MapEvents>> map_events,
                          std::optional<core::Res<net::NetMode>> mode,
                          std::optional<core::ResMut<world::events::MapEffectNet>> net,
                          core::Query<MapEmitter&, ParticleEffect&> effects);

void forget_map_emitters(core::ResMut<EffectLibrary> library);

} // namespace render::particles
