#pragma once
// Typed records of the level actors, made in one pass over a map package's
// actor list: static meshes (with mover, glass and smashable parts), use
// triggers, lights, projectors, fluid surfaces, pickups, player starts, path
// nodes and blocking brushes. Values stay in the package's units: positions in
// served-game units, rotators as (pitch, yaw, roll) of 65536 per turn.
#include "pkg_assets/package.hpp"
#include "pkg_assets/properties.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pkg_assets::class_defaults {
struct ClassIndex;
}

namespace pkg_assets::level {

using package::ObjectRef;
using package::Package;
using Rotation = properties::Rotator;

struct CollisionFlags {
    bool collide_actors = false;
    bool block_actors = false;
    bool block_zero_extent = false;
    bool block_non_zero_extent = false;
    bool projectile_target = false;
    bool world_geometry = false;
    bool use_cylinder = false;
    bool is_mover = false;
    friend bool operator==(const CollisionFlags&, const CollisionFlags&) = default;
};

struct MoverInfo {
    bool plain_mover = true;
    bool trader_door = false;
    std::string object_name;
    std::string class_name;
    std::string tag;
    std::string event;
    std::string opening_event;
    std::string opened_event;
    std::string closing_event;
    std::string closed_event;
    bool trigger_once_only = false;
    glm::vec3 base_position{};
    Rotation base_rotation{};
    std::array<glm::vec3, 24> key_positions{};
    std::array<Rotation, 24> key_rotations{};
    std::uint8_t key_number = 0;
    std::uint8_t number_of_keys = 2;
    float move_time = 1.0f;
    float delay_time = 0.0f;
    float stay_open_time = 4.0f;
    std::uint8_t glide_type = 1;
    std::string initial_state;
    std::uint8_t bump_type = 0;
    std::int32_t encroach_damage = 0;
    bool damage_triggered = false;
    float damage_threshold = 0.0f;
    float collision_radius = 0.0f;
    bool start_sealed = false;
    float start_sealed_weld_percent = 0.0f;
    bool disallow_weld = false;
    bool key_locked = false;
    bool no_seal = false;
    bool small_arms_damage = false;
    bool zombies_ignore = false;
    bool block_damaging_of_weld = false;
    std::uint8_t surface_type = 0;
    bool is_leader = false;
    std::string return_group;
    std::uint8_t encroach_type = 1;
    bool block_zero_extent = false;
    std::optional<std::string> opening_sound;
    std::optional<std::string> opened_sound;
    std::optional<std::string> closing_sound;
    std::optional<std::string> closed_sound;
    std::optional<std::string> move_ambient_sound;
    std::uint8_t sound_volume = 228;
    float sound_radius = 64.0f;
    std::uint8_t sound_pitch = 64;
    bool full_volume = false;
    bool oscillating_loop = false;
    std::string loop_event;
    bool no_ai_relevance = false;
    bool hidden = false;
    Rotation rotation_rate{};
    std::uint8_t physics = 0;
    bool fixed_rotation_direction = false;
    bool rotate_to_desired = false;
};

struct GlassInfo {
    std::string object_name;
    std::string tag;
    std::string event;
    std::int32_t health = 50;
};

struct SmashableInfo {
    std::string object_name;
    std::string class_name;
    bool gnome = false;
    std::string event;
    std::optional<std::string> effect_when_destroyed;
    std::optional<std::string> destroyed_contents;
    std::optional<std::string> death_sound;
    std::int32_t health = 0;
    float respawn_time = 0.0f;
    float death_sound_volume = 0.0f;
    float death_sound_radius = 0.0f;
    float collision_radius = 22.0f;
    bool needs_single_shot = false;
    bool explosive = false;
    std::uint8_t sound_pitch = 64;
};

struct Cylinder {
    float radius = 0.0f;
    float height = 0.0f;
};

struct MeshActor {
    ObjectRef static_mesh;
    package::SharedPackage mesh_package;  // set when the mesh came from a class default
    std::string mesh_class;               // then the name of the class whose default it is
    std::string class_name;
    std::size_t export_index = 0;
    glm::vec3 location{};
    Rotation rotation{};
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
    glm::vec3 pre_pivot{};
    std::vector<ObjectRef> skins;
    package::SharedPackage skins_package;  // set when the skins came from a class default
    CollisionFlags collision;
    bool pawn_blocking = false;
    std::optional<Cylinder> cylinder;
    std::uint8_t physics = 0;
    Rotation rotation_rate{};
    bool fixed_rotation_direction = false;
    bool rotate_to_desired = false;
    std::string tag;
    std::string attach_tag;
    bool hard_attach = false;
    bool unlit = false;
    bool shadow_cast = false;
    bool accepts_projectors = true;
    std::uint8_t surface_type = 0;
    std::optional<std::size_t> instance;
    float cull_distance = 0.0f;
    std::optional<MoverInfo> mover;
    std::optional<GlassInfo> glass;
    std::optional<SmashableInfo> smashable;
};

struct UseTriggerActor {
    std::string object_name;
    std::string event;
    std::string message;
    glm::vec3 location{};
    Rotation rotation{};
    float collision_radius = 0.0f;
    float collision_height = 0.0f;
    std::int32_t refire_delay = 0;
    float max_weld_strength = 0.0f;
    float combat_seal_reduction = 1.0f;
    bool directional_open = false;
    bool always_show_message = false;
};

struct TriggerLightInfo {
    std::string tag;
    std::string initial_state;
    float change_time = 0.0f;
    float remain_on_time = 0.0f;
    bool delay_full_on = false;
};

struct LightActor {
    std::string object_name;
    std::string class_name;
    std::optional<TriggerLightInfo> trigger_light;
    glm::vec3 location{};
    Rotation rotation{};
    float brightness = 0.0f;
    float radius = 0.0f;
    bool dynamic_light = false;
    bool is_static = false;
    bool special_lit = false;
    std::optional<bool> initially_on;
    std::uint8_t light_type = 1;
    std::uint8_t light_effect = 0;
    std::uint8_t hue = 0;
    std::uint8_t saturation = 0;
    std::uint8_t cone = 0;
    std::uint8_t period = 0;
    std::uint8_t phase = 0;
};

struct ProjectorActor {
    std::optional<ObjectRef> texture;
    std::string object_name;
    std::string class_name;
    glm::vec3 location{};
    Rotation rotation{};
    float draw_scale = 1.0f;
    glm::vec3 draw_scale_3d{1.0f, 1.0f, 1.0f};
    std::int32_t field_of_view = 0;
    std::int32_t max_trace_distance = 1000;
    float cull_distance = 0.0f;
    bool gradient = false;
    bool project_bsp = false;
    bool project_static_mesh = false;
    bool project_terrain = false;
    bool project_on_backfaces = false;
    bool project_on_unlit = false;
    bool project_on_alpha = false;
    bool project_actor = false;
    std::uint8_t material_blending = 0;
    std::uint8_t frame_buffer_blending = 1;
};

struct FluidSurfaceActor {
    std::optional<ObjectRef> first_skin;
    std::string object_name;
    std::size_t export_index = 0;
    std::vector<std::uint32_t> clamp_bitmap;
    float noise_min = -70.0f;
    float noise_max = 70.0f;
    glm::vec3 location{};
    Rotation rotation{};
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
    float grid_spacing = 24.0f;
    std::int32_t size_x = 48;
    std::int32_t size_y = 48;
    float height_scale = 1.0f;
    float speed = 170.0f;
    float time_scale = 1.0f;
    float damping = 0.5f;
    float noise_frequency = 60.0f;
    float u_tiles = 1.0f;
    float u_offset = 0.0f;
    float v_tiles = 1.0f;
    float v_offset = 0.0f;
    float alpha_curve_scale = 0.0f;
    float alpha_height_scale = 10.0f;
    float warm_up_time = 2.0f;
    float update_rate = 50.0f;
    std::array<std::uint8_t, 4> colour{};
    float cull_distance = 0.0f;
    float no_render_z = 0.0f;
    bool unlit = false;
    bool use_no_render_z = false;
    bool hidden = false;
    std::uint8_t grid_type = 1;
    std::uint8_t alpha_max = 128;
};

struct PickupActor {
    std::string object_name;
    std::string class_path;
    std::size_t export_index = 0;
    glm::vec3 location{};
    Rotation rotation{};
};

struct PlayerStartActor {
    std::string object_name;
    std::string event;
    glm::vec3 location{};
    Rotation rotation{};
    bool enabled = true;
    bool primary_start = true;
};

struct BlockingBrush {
    ObjectRef brush;
    std::string class_name;
    std::optional<std::vector<std::string>> blocked_classes;
    std::size_t export_index = 0;
    glm::vec3 location{};
    Rotation rotation{};
    glm::vec3 pre_pivot{};
    bool block_zero_extent = false;
};

struct ExtractedActors {
    std::optional<std::size_t> bsp_model;
    std::vector<MeshActor> mesh_actors;
    std::vector<PlayerStartActor> player_starts;
    std::vector<MeshActor> undrawn_mesh_actors;
    std::vector<BlockingBrush> blocking_brushes;
    std::vector<glm::vec3> path_nodes;
    std::vector<UseTriggerActor> use_triggers;
    std::vector<ProjectorActor> projectors;
    std::vector<PickupActor> pickups;
    std::vector<LightActor> lights;
    std::vector<FluidSurfaceActor> fluid_surfaces;
    std::uint32_t unreferenced_models = 0;
    std::map<std::string, std::uint32_t> skipped;
    std::map<std::string, std::uint32_t> undrawn_kept;
    std::uint32_t property_failures = 0;
};

// A property value found for an actor, with the package whose name and object
// tables its indices refer to (the map package for the actor's own properties).
struct ActorValue {
    properties::PropertyValue value;
    package::SharedPackage holder;
};

// One actor with what every lookup needs.
struct ActorContext {
    const package::SharedPackage& package;
    const class_defaults::ClassIndex& classes;
    std::size_t export_index;
    const properties::PropertyList& list;
    std::optional<package::PackageObject> cls;  // the resolved class, when it resolves
};

// Typed records of every level actor of the map, in one pass. Never fails.
ExtractedActors read_level_actors(const package::SharedPackage& package, const class_defaults::ClassIndex& classes);

// The actor's own property (array index 0), else its class default along the chain.
std::optional<ActorValue> actor_value(const ActorContext& actor, std::string_view name);
bool actor_bool(const ActorContext& actor, std::string_view name);
// Text of a Name value; empty when absent or of another kind.
std::string actor_name(const ActorContext& actor, std::string_view name);
// Dotted path of a non-null Object value; an export's path starts with its package's name.
std::optional<std::string> actor_object_path(const ActorContext& actor, std::string_view name);

// Object references of an Array value's element bytes; stops at the first unreadable one.
std::vector<ObjectRef> array_object_refs(std::span<const std::uint8_t> bytes, std::uint32_t count);
// Object names of references of `package` ("None" for null).
std::vector<std::string> ref_names(std::span<const ObjectRef> refs, const Package& package);

// Own "KeyPos" / "KeyRot" at array indices 0 to 23; zero where none is stored.
std::array<glm::vec3, 24> key_positions(const properties::PropertyList& list, const Package& package);
std::array<Rotation, 24> key_rotations(const properties::PropertyList& list, const Package& package);

// The BSP model fallback: Model exports that no actor names as its "Brush".
bool is_unreferenced_model(const Package& package, std::size_t export_index,
                           const std::unordered_set<std::size_t>& brush_models);
std::vector<std::size_t> unreferenced_models(const Package& package,
                                             const std::unordered_set<std::size_t>& brush_models);
// The export with the largest serial data; the later one wins a tie.
std::optional<std::size_t> largest_export(const Package& package, std::span<const std::size_t> exports);

} // namespace pkg_assets::level
