/*
 * Turns the stored properties of emitter objects into plain records. An EmitterLookup says where
 * to search, look_up finds one value together with its package, and the typed readers convert that
 * value or use a fallback. The record builders sit on top, giving one ParticleEmitterDesc per
 * particle emitter, with optional beam settings, and an EmitterDesc for the actor that holds them.
 * The package travels with each looked-up value because a class default may come from another
 * package than the object itself. Failures of the record builders come back as text in
 * std::expected.
 */
#pragma once
// Emitter property lookup through the class chain, typed value readers, and
// the particle emitter, beam and emitter actor records built with them.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/tex_modifier.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace pkg_assets::emitter {

using package::PackageObject;
using package::SharedPackage;
using properties::PropertyList;
using properties::PropertyValue;
using Vec3 = glm::vec3;
using Plane = std::array<float, 4>;
using RotatorValue = std::array<std::int32_t, 3>;

// Nothing keeps min at or below max, so code that draws from the range must cope with either
// order. Equality compares both floats exactly, without a tolerance.
struct MinMax {
    float min = 0;
    float max = 0;
    friend bool operator==(const MinMax&, const MinMax&) = default;
};
using MinMax3 = std::array<MinMax, 3>; // X, Y, Z

struct ColorScaleKey {
    float relative_time = 0;
    material::ColorBytes color{};
};
struct SizeScaleKey {
    float relative_time = 0;
    float relative_size = 0;
};
struct VectorScaleKey {
    float relative_time = 0;
    Vec3 vector{};
};
struct BeamNoiseScaleKey {
    float relative_length = 0;
    Vec3 frequency_scale{};
};
struct BeamEndPointDesc {
    std::string tag; // lower case, empty for "None"
    MinMax3 offset{};
    float weight = 0;
};

// Where an emitter's properties are looked up: its own list, then its class chain.
struct EmitterLookup {
    // The three raw pointers are borrowed: the property list, the set and the index must outlive
    // the lookup. They start as null and have to be filled in before a read.
    const PropertyList* own = nullptr;
    SharedPackage package;
    const package_set::PackageSet* set = nullptr;
    const class_defaults::ClassIndex* index = nullptr;
    std::optional<PackageObject> class_object;
};

// A value with the package whose tables its names and references use.
struct LookedUp {
    PropertyValue value;
    // Can differ from the package in EmitterLookup when the value came from a class default.
    // Resolve names and references against this one, since the same index means something else in
    // another package's tables.
    SharedPackage package;
};

// The own value (array index 0) when the object holds the name, else the class chain's.
std::optional<LookedUp> look_up(const EmitterLookup& lookup, std::string_view name);

float read_float(const EmitterLookup& lookup, std::string_view name, float fallback);
std::int32_t read_int(const EmitterLookup& lookup, std::string_view name, std::int32_t fallback);
std::uint8_t read_enum_byte(const EmitterLookup& lookup, std::string_view name);
// With neither a fallback parameter nor an optional result, a plain false can't be told from a
// missing property. A caller that needs the difference has to use look_up.
bool read_bool(const EmitterLookup& lookup, std::string_view name);
Vec3 read_vector(const EmitterLookup& lookup, std::string_view name, Vec3 fallback);
MinMax read_range(const EmitterLookup& lookup, std::string_view name, MinMax fallback);
// A single fallback pair serves all three axes: a fallback of {1, 1} stands for 1 to 1 on X, Y and
// Z alike.
MinMax3 read_range_vector(const EmitterLookup& lookup, std::string_view name, MinMax fallback);
// One of "X", "Y", "Z", "W" of a four-float plane; 1.0 when neither the object nor its class has it.
float plane_component(const EmitterLookup& lookup, std::string_view name, std::string_view component);
Plane read_plane(const EmitterLookup& lookup, std::string_view name);
RotatorValue read_rotator(const EmitterLookup& lookup, std::string_view name);
std::optional<PackageObject> read_object(const EmitterLookup& lookup, std::string_view name);

// The elements are bare property lists without a package of their own, so keep this struct
// together while reading names or references from them. One package covers the whole list.
struct StructList {
    std::vector<PropertyList> elements;
    SharedPackage package;
};
// The optional separates an array that wasn't found from one that was found with no elements.
std::optional<StructList> read_struct_list(const EmitterLookup& lookup, std::string_view name);
// Velocity and revolution scales share the VectorScaleKey record, so the caller passes the name of
// the struct member that fills its vector.
std::vector<VectorScaleKey> read_vector_scale_keys(const EmitterLookup& lookup, std::string_view name,
                                                   std::string_view vector_member);
std::vector<BeamNoiseScaleKey> read_noise_scale_keys(const EmitterLookup& lookup, std::string_view name);
std::vector<ColorScaleKey> read_color_scale_keys(const EmitterLookup& lookup, std::string_view name);
std::vector<SizeScaleKey> read_size_scale_keys(const EmitterLookup& lookup, std::string_view name);
// Returns a plain vector, as the key readers above do, so an absent list and an empty one look the
// same to the caller.
std::vector<BeamEndPointDesc> beam_end_points(const EmitterLookup& lookup, std::string_view name);

// ---- records ----

struct BeamSettings {
    // The {} initialisers give zeros, false and empty lists, not class defaults. Those come in
    // only through read_beam_settings.
    MinMax beam_distance_range{};
    std::vector<BeamEndPointDesc> beam_end_points{};
    // Kept as the raw enum byte with no named values here, so a switch on it needs a default case.
    std::uint8_t determine_end_point_by{};
    float beam_texture_u_scale{};
    float beam_texture_v_scale{};
    std::int32_t rotating_sheets{};
    bool trigger_endpoint{};
    MinMax3 low_frequency_noise_range{};
    std::int32_t low_frequency_points{};
    MinMax3 high_frequency_noise_range{};
    std::int32_t high_frequency_points{};
    std::vector<BeamNoiseScaleKey> lf_scale_factors{};
    std::vector<BeamNoiseScaleKey> hf_scale_factors{};
    float lf_scale_repeats{};
    float hf_scale_repeats{};
    bool use_high_frequency_scale{};
    bool use_low_frequency_scale{};
    bool noise_determines_end_point{};
    MinMax3 dynamic_hf_noise_range{};
    MinMax dynamic_hf_noise_points_range{};
    MinMax dynamic_time_between_noise_range{};
    bool use_branching{};
    MinMax branch_probability{};
    MinMax branch_hf_points_range{};
    std::int32_t branch_emitter{};
    MinMax branch_spawn_amount_range{};
    bool linkup_lifetime{};
};

// Sprite is the zero value, so a value-initialised kind would read as Sprite. That is why the
// record below names Other as its starting kind.
enum class ParticleEmitterKind : std::uint8_t { Sprite, Mesh, Spark, Beam, Trail, Other };

struct ParticleEmitterDesc {
    std::string name;
    ParticleEmitterKind kind = ParticleEmitterKind::Other;
    std::string other_class; // the class name when the kind is Other
    // The object and its path are separate optionals, for the texture and the mesh alike. Test the
    // one you're about to use, as the types don't promise that both are set.
    std::optional<PackageObject> texture;
    std::optional<std::string> texture_path;
    std::optional<PackageObject> static_mesh;
    std::optional<std::string> static_mesh_path;
    // The scale lists are stored apart from their use_ flags further down. A list with keys in it
    // doesn't mean that the scale is switched on, so check the flag as well.
    std::vector<SizeScaleKey> size_scale;
    std::vector<ColorScaleKey> color_scale;
    std::vector<VectorScaleKey> velocity_scale;
    std::vector<VectorScaleKey> revolution_scale;
    std::int32_t max_particles{};
    bool respawn_dead_particles{};
    bool automatic_initial_spawning{};
    float initial_particles_per_second{};
    float particles_per_second{};
    MinMax lifetime_range{};
    MinMax initial_delay_range{};
    float seconds_before_inactive{};
    bool reset_after_change{};
    Vec3 start_location_offset{};
    MinMax3 start_location_range{};
    std::uint8_t start_location_shape{};
    MinMax sphere_radius_range{};
    MinMax3 start_location_polar_range{};
    std::int32_t add_location_from_other_emitter{};
    std::uint8_t coordinate_system{};
    MinMax3 start_velocity_range{};
    std::uint8_t get_velocity_direction_from{};
    MinMax start_velocity_radial_range{};
    MinMax3 velocity_loss_range{};
    Vec3 max_abs_velocity{};
    Vec3 acceleration{};
    bool use_collision{};
    MinMax3 damping_factor_range{};
    bool use_velocity_scale{};
    float velocity_scale_repeats{};
    bool use_revolution{};
    MinMax3 revolution_center_offset_range{};
    MinMax3 revolutions_per_second_range{};
    bool use_revolution_scale{};
    float revolution_scale_repeats{};
    MinMax3 start_size_range{};
    bool uniform_size{};
    bool use_size_scale{};
    bool use_regular_size_scale{};
    Vec3 scale_size_by_velocity_multiplier{};
    float scale_size_by_velocity_max{};
    bool scale_size_x_by_velocity{};
    bool scale_size_y_by_velocity{};
    bool scale_size_z_by_velocity{};
    bool use_color_scale{};
    // Uses the X, Y, Z slots of MinMax3 for three colour channels. There is no fourth slot for
    // alpha, and opacity is a field of its own.
    MinMax3 color_multiplier_range{};
    float opacity{};
    // Starts as four zeros, unlike plane_component, which gives 1.0 for a component that is
    // missing from both object and class.
    Plane fade_out_factor{};
    Plane fade_in_factor{};
    bool fade_in{};
    float fade_in_end_time{};
    bool fade_out{};
    float fade_out_start_time{};
    bool spin_particles{};
    MinMax3 start_spin_range{};
    MinMax3 spins_per_second_range{};
    bool damp_rotation{};
    std::uint8_t use_rotation_from{};
    RotatorValue rotation_offset{};
    Vec3 rotation_normal{};
    std::uint8_t effect_axis{};
    bool rotate_velocity_loss_range{};
    std::uint8_t draw_style{};
    std::uint8_t use_direction_as{};
    Vec3 projection_normal{};
    // Starts at 0 and the type allows 0 or less, so test both subdivision counts before dividing
    // by them.
    std::int32_t texture_u_subdivisions{};
    std::int32_t texture_v_subdivisions{};
    bool blend_between_subdivisions{};
    bool use_random_subdivision{};
    bool disabled{};
    bool trigger_disabled{};
    bool reset_on_trigger{};
    MinMax spawn_on_trigger_range{};
    float spawn_on_trigger_pps{};
    bool auto_reset{};
    MinMax auto_reset_time_range{};
    bool auto_destroy{};
    float warmup_ticks_per_second{};
    float relative_warmup_time{};
    // Test this optional itself before reading beam fields, as nothing in the type ties it to
    // kind.
    std::optional<BeamSettings> beam;
};

struct EmitterDesc {
    std::string name;
    std::vector<ParticleEmitterDesc> emitters;
    float life_span = 0;
    float cull_distance = 0;
    // Belongs to the actor. Each ParticleEmitterDesc has its own auto_destroy and auto_reset, and
    // the two levels are stored independently.
    bool auto_destroy = false;
    bool auto_reset = false;
};

// The index should be built over the same set that is passed here: ClassIndex keeps a pointer to
// its own set, and with two different sets the lookups would mix their packages.
std::expected<ParticleEmitterDesc, std::string> read_particle_emitter(const package_set::PackageSet& set,
                                                                      const class_defaults::ClassIndex& index,
                                                                      const PackageObject& object);
// Takes the same kind of lookup as the single-value readers and returns a plain record, so it has
// no way to report an error to the caller.
BeamSettings read_beam_settings(const EmitterLookup& lookup);

// An emitter actor class by "Package.Class" path, from its class chain's defaults.
std::expected<EmitterDesc, std::string> emitter_class_defaults_full(const package_set::PackageSet& set,
                                                                    const class_defaults::ClassIndex& index,
                                                                    std::string_view class_path);
// One emitter actor object: its own properties, then its class chain's defaults.
std::expected<EmitterDesc, std::string> emitter_class_defaults(const package_set::PackageSet& set,
                                                               const class_defaults::ClassIndex& index,
                                                               const SharedPackage& package, std::size_t export_index);

// The references of an Emitters array value; unreadable elements are left out.
std::vector<package::ObjectRef> emitter_refs(const PropertyValue& value);
// Joins a particle emitter's position in its list with its error text, so that a failure in an
// actor with several emitters can be traced to one of them.
std::string indexed_emitter_error(std::size_t index, std::string_view error);

} // namespace pkg_assets::emitter
