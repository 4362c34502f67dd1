#pragma once
// Mesh decorations: level actors drawn with a skeletal mesh (flags, drapes,
// fans of fish, helicopters, a dancing robot) recognised by class name,
// loaded once per map with the animation each one plays, and animated every
// frame; a helicopter flies and the robot dances when their event fires.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/query.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/reader.hpp"
#include "render/gpu/components.hpp"
#include "render/skinned/model.hpp"
#include "render/skinned/pose.hpp"
#include "world/events.hpp"

namespace engine::camera {
struct FlyCamera;
}

namespace world::mesh_decor {

// ---- the class table

enum class DecorMode : std::uint8_t { Loop = 0, FirstFrame = 1, Helicopter = 2, Still = 3, Robot = 4 };

struct DecorClassRow {
    std::string_view class_name;
    std::optional<std::string_view> linked_animation; // "Package.Object" of a MeshAnimation
    DecorMode mode = DecorMode::Still;
    std::string_view sequence_or_note;
};

// The row of a class without one of its own.
inline constexpr DecorClassRow UNKNOWN_CLASS_ROW{"", std::nullopt, DecorMode::Still,
                                                 "class not known: no script animation"};

std::span<const DecorClassRow> decor_class_table();
// The first name of the chain (the class, then its super classes) that has a
// row, ASCII case ignored; UNKNOWN_CLASS_ROW when none has.
DecorClassRow decor_class_row(std::span<const std::string> class_chain);
// The helicopter's sequence for a ChopperAnim / ChopperTriggeredAnim value.
std::optional<std::string_view> chopper_sequence(std::uint64_t value);

// ---- what a decoration plays

struct Loop {
    std::size_t sequence = 0;
};
struct Once {
    std::size_t sequence = 0;
};
struct Hold {
    std::size_t sequence = 0;
    float frame = 0;
};
struct Still {};
using AnimChoice = std::variant<Loop, Once, Hold, Still>;

// "Loop", "Once", "Hold" or "Still".
std::string_view choice_name(const AnimChoice& choice);
std::optional<std::size_t> choice_sequence(const AnimChoice& choice);

// A pose written into a decoration's meshes.
struct PoseKey {
    std::size_t model = 0;
    std::size_t sequence = 0;
    float frame = 0;
    friend bool operator==(const PoseKey& a, const PoseKey& b)
    {
        return a.model == b.model && a.sequence == b.sequence &&
               std::bit_cast<std::uint32_t>(a.frame) == std::bit_cast<std::uint32_t>(b.frame);
    }
};

struct RobotState {
    bool has_sequence = false;
    std::size_t sequence = 0;
};

struct ChopperTrigger {
    std::string tag; // lower case
    std::optional<std::size_t> sequence;
    std::optional<std::string> sequence_name;
    std::uint64_t raw = 0; // ChopperTriggeredAnim as stored
    float t = 0;
    float next_log = 0;
    bool triggered = false;
    bool finished = false;
};

// How mesh points reach the decoration's own frame (served-game units).
struct DecorTransform {
    std::array<glm::vec3, 3> axes{glm::vec3{1, 0, 0}, glm::vec3{0, 1, 0}, glm::vec3{0, 0, 1}};
    glm::vec3 origin{0.0f};
    glm::vec3 scale{1.0f};
    glm::vec3 draw_scale{1.0f};
    glm::vec3 pre_pivot{0.0f};
    friend bool operator==(const DecorTransform&, const DecorTransform&) = default;
};

// On the root entity of each decoration.
struct MeshDecor {
    std::optional<PoseKey> last_pose;
    std::string robot_tag; // lower case
    std::optional<RobotState> robot;
    std::string actor;
    std::string class_name;
    std::vector<core::Handle<render::gpu::Mesh>> meshes; // one per model part
    std::vector<core::Entity> parts;
    std::optional<ChopperTrigger> chopper;
    AnimChoice choice = Still{};
    std::size_t model = 0;
    float frame = 0;
    DecorTransform transform;
    glm::vec3 location{0.0f}; // served-game units
    float cull_distance = 0;  // served-game units, 0 for none
    std::array<std::int32_t, 3> rotation{};
    bool log_flag = false;
};

// Per map: the loaded models, by index.
struct DecorModels {
    std::vector<render::skinned::SkinnedModel> models;
};

// For the life of the program: the cost between two reports.
struct DecorStats {
    std::uint64_t frames = 0;
    std::uint64_t skinning_passes = 0;
    std::uint64_t shared_poses = 0;
    double micros = 0;
    float timer = 0;
};

// ---- geometry

// The served-game axes of a rotator (65536 units a turn).
std::array<glm::vec3, 3> rotator_axes(std::int32_t pitch, std::int32_t yaw, std::int32_t roll);
// A mesh point in the decoration's own frame, served-game units. Inline: it
// places every point of every posed decoration.
inline glm::vec3 decor_mesh_point(const DecorTransform& t, glm::vec3 p)
{
    const glm::vec3 q = (p - t.origin) * t.scale;
    const glm::vec3 r = q.x * t.axes[0] + q.y * t.axes[1] + q.z * t.axes[2];
    return r * t.draw_scale + t.pre_pivot;
}

// `count` object references of an array's bytes; an element that cannot be
// read is left out and reading goes on with the next.
std::vector<pkg_assets::package::ObjectRef> read_ref_list(pkg_assets::reader::ByteReader& reader,
                                                          std::uint64_t count);

// ---- loading

// Whether a served-game point lies inside the level's sky box.
using SkyTest = std::function<bool(glm::vec3)>;

// Spawns the decorations of the level's actors and inserts DecorModels.
void load_decorations(core::Commands& commands, const pkg_assets::class_defaults::ClassIndex& classes,
                      const pkg_assets::package::SharedPackage& level, std::span<const std::size_t> actors,
                      const SkyTest& in_sky, const render::skinned::PartStores& stores);

// Writes the posed points into the decoration's meshes.
void write_decor_pose(const render::skinned::SkinnedModel& model, const MeshDecor& decor,
                      std::span<const glm::vec3> posed, core::Assets<render::gpu::Mesh>& meshes);

// ---- animation

// Frames per second, frame count and last frame of a sequence as the model
// reports them (30, 1 and 0 without animation data).
struct SequenceTiming {
    float rate = 30;
    float frame_count = 1;
    float last_frame = 0;
};
SequenceTiming sequence_timing(const render::skinned::SkinnedModel& model, std::optional<std::size_t> sequence);

// One frame forward: Loop wraps, Once stops at its last frame, Hold and Still stay.
void advance_frame(MeshDecor& decor, const SequenceTiming& timing, float dt);
// The pose the decoration shows now and whether it moves; none for Still.
std::optional<PoseKey> pose_key(const MeshDecor& decor);
bool is_animated(const AnimChoice& choice);
// (frame count - 1, at least 0) / rate, the rate taken as at least 0.001.
float sequence_seconds(const render::skinned::SkinnedModel& model, std::optional<std::size_t> sequence);

// A bone's world position in served-game units, or none.
std::optional<glm::vec3> bone_world_point(const render::skinned::SkinnedModel& model,
                                          std::span<const render::skinned::BonePose> pose, const MeshDecor& decor,
                                          std::string_view bone);
std::string format_optional_number(std::optional<float> value);
std::string format_optional_triple(std::optional<glm::vec3> value);

// Triggers from one map event, for every decoration they concern.
void trigger_choppers(const world::events::MapEventFired& event, std::span<MeshDecor*> decors,
                      const DecorModels& models);
void trigger_robots(const world::events::MapEventFired& event, std::span<MeshDecor*> decors,
                    const DecorModels& models, std::vector<audio::PlaySound>& sounds);

// What one run of the animation sees of the world.
struct DecorView {
    std::optional<glm::vec3> camera; // served-game units
    std::function<bool(const MeshDecor&)> visible;
};
// One frame of animation over the decorations, in their order.
void animate_all(std::span<MeshDecor*> decors, const DecorModels& models, float dt, const DecorView& view,
                 core::Assets<render::gpu::Mesh>& meshes, DecorStats& stats);

void chopper_trigger(core::MessageReader<world::events::MapEventFired> events, core::Res<DecorModels> models,
                     core::Query<MeshDecor&> decors);
void robot_trigger(core::MessageReader<world::events::MapEventFired> events, core::Res<DecorModels> models,
                   core::Query<MeshDecor&> decors, core::MessageWriter<audio::PlaySound> sounds);
void animate_decorations(core::Res<core::Time<>> time, core::Res<DecorModels> models,
                         core::Query<MeshDecor&> decors,
                         core::Query<const core::GlobalTransform&, core::With<engine::camera::FlyCamera>> cameras,
                         core::Query<const render::gpu::ViewVisibility&> visibility,
                         std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                         core::ResMut<DecorStats> stats);

struct MeshDecorPlugin {
    void build(core::App& app) const;
};

} // namespace world::mesh_decor
