#pragma once
// Spawning zeds: the wave game's requests, the client's puppets, the test keys
// and commands, and the one routine that builds a zed entity from its class.
#include <glm/vec3.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "game/waves.hpp"
#include "base/net_session.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::spawn {

// The selected kind for manual spawning.
struct ZSpawn {
    std::string label = "Clot";
    std::size_t slot = 0;
    bool limit_reported = false; // the first refusal at the zed limit is logged, later ones are not
};

// The number the next host zed takes.
struct NextZedId {
    std::uint64_t value = 0;
};

// A spawn in front of the camera: served units ahead and above the floor.
struct ManualRequest {
    float forward = 300.0f;
    float up = 0.0f;
    ZedKind kind = ZedKind::Clot;
    bool in_line = false;
};

// The kind whose display text is `text`, ignoring ASCII case.
std::optional<ZedKind> parse_zed_kind(std::string_view text);

// The requests of this frame's scripted commands, in list order.
std::vector<ManualRequest> scripted_requests(const std::vector<std::string_view>& actions);

// The most living zeds beside which test spawns still come: a bound against
// scripted floods, above the wave's own most-at-once (game::waves::MAX_ZEDS_AT_ONCE),
// which holds only the wave's spawning.
inline constexpr std::size_t MAX_TEST_ZEDS_AT_ONCE = 64;

// How many of `wanted` test spawns fit beside `living` zeds under MAX_TEST_ZEDS_AT_ONCE.
std::size_t spawns_within_limit(std::size_t living, std::size_t wanted);

// The sideways offset of the n-th single spawn: 0, 60, -60, 120, -120, ...
float fan_offset(std::uint64_t n);

// A place in front of the camera: served units forward and to the right.
struct SpawnSpot {
    float forward = 0.0f;
    float side = 0.0f;
};

// The places a single spawn tries in turn until one has floor below: first
// its own in the fan (`forward`, fan_offset(n)); then, as the fan grows past
// the room, a block of places in rows behind the fan's, from the one n picks.
std::vector<SpawnSpot> single_spawn_spots(float forward, std::uint64_t n);

// Builds one zed from the class at `slot` (engine position, served yaw).
void spawn_zed_entity(core::Commands& commands, core::Assets<render::gpu::Mesh>& meshes, const ZedClasses& classes,
                      std::size_t slot, std::uint64_t id, glm::vec3 position, float yaw, bool puppet);

// The zed record a class spawns, before the entity exists.
Zed new_zed(const ZedClass& zed_class, std::size_t slot, std::uint64_t id, glm::vec3 position, float yaw, bool puppet,
            std::uint8_t difficulty);

using CameraQuery = core::Query<const core::Transform&, const engine::camera::FlyCamera&>;

// The test controls' keys, pressed or scripted, and the frame they are read at.
struct SpawnKeys {
    static constexpr bool param_group = true;
    core::Res<core::FrameCount> frames;
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
};

// What asks for zeds: the waves' spawns on a host or alone, the host's puppets on a client.
struct SpawnOrders {
    static constexpr bool param_group = true;
    core::MessageReader<game::waves::SpawnZedAt> requests;
    core::MessageReader<SpawnPuppet> puppets;
    std::optional<core::Res<::net::NetMode>> net_mode;
};

// Toggles activity, serves spawn requests, puppets and the test controls.
void spawn_zeds(core::Commands commands, SpawnKeys keys, core::Res<ZedSettings> settings,
                std::optional<core::Res<ZedClasses>> classes,
                std::optional<core::Res<world::physics::PhysicsWorld>> physics, CameraQuery cameras,
                core::ResMut<core::Assets<render::gpu::Mesh>> meshes, core::ResMut<ZedsActive> active,
                core::ResMut<ZSpawn> selected, SpawnOrders orders, core::ResMut<NextZedId> next_id,
                core::Query<const Zed&> zeds);

} // namespace zeds::zed::spawn
