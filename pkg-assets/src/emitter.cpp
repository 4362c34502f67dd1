/*
 * Turns one particle emitter export into a ParticleEmitterDesc. read_particle_emitter reads the
 * export's property list, resolves its class and bundles both into an EmitterLookup, which the
 * other readers then query by property name. A value set on the object is preferred to a default
 * from its class chain, and a fixed fallback applies when neither gives a usable value. Each value
 * found travels with the package it came from, because names and references inside it are resolved
 * against that package.
 */
#include "pkg_assets/emitter.hpp"

#include "asset_properties.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"

#include <fmt/format.h>

namespace pkg_assets::emitter {
namespace {

using package::ObjectRef;
using package::Package;
using properties::find_property_at;

// Passed to read_properties_at when the export is read. The names are the same seven that this
// code later fetches through read_struct_list, which accepts only a StructArray value, so keep the
// two sets in step when adding an array.
constexpr std::string_view struct_arrays[] = {"ColorScale",   "SizeScale",      "VelocityScale", "RevolutionScale",
                                              "BeamEndPoints", "LFScaleFactors", "HFScaleFactors"};

// Looks only at the properties stored on the object and pairs a copy of the value with the
// object's package. The copy lets read_struct_list move elements out of its result without
// emptying the property list, which later reads still use.
std::optional<LookedUp> own_value(const EmitterLookup& lookup, std::string_view name)
{
    if (!lookup.own)
        return std::nullopt;
    const properties::Property* property = find_property_at(*lookup.own, *lookup.package, name, 0);
    if (!property)
        return std::nullopt;
    return LookedUp{property->value, lookup.package};
}

// Looks only at class defaults and needs both the class object and the index; without either one
// the result is simply empty and callers go on to their fallback.
std::optional<LookedUp> class_value(const EmitterLookup& lookup, std::string_view name)
{
    if (!lookup.class_object || !lookup.index)
        return std::nullopt;
    auto found = class_defaults::default_in_chain(*lookup.index, *lookup.class_object, name, 0);
    if (!found)
        return std::nullopt;
    // The default may sit in a different package from the emitter, so the package of the place
    // where it was found is returned, not lookup.package. Nested members would otherwise be looked
    // up against the wrong package.
    return LookedUp{std::move(found->value), found->found_in.package};
}

// A member of a nested struct as a float: Float as is, Int converted, else none.
std::optional<float> member_float(const PropertyList& list, const Package& package, std::string_view name)
{
    const properties::Property* member = find_property_at(list, package, name, 0);
    if (!member)
        return std::nullopt;
    if (const auto* f = std::get_if<properties::Float>(&member->value))
        return f->value;
    if (const auto* i = std::get_if<properties::Int>(&member->value))
        return static_cast<float>(i->value);
    // A Byte member ends up here as well, although read_float accepts one at the top level. Most
    // callers turn the empty result into 0.
    return std::nullopt;
}

// The returned pointer refers into the value passed in, so that value must outlive it. Null means
// the value is some other kind, including a plain Vector.
const PropertyList* nested(const PropertyValue& value)
{
    const auto* s = std::get_if<properties::StructProps>(&value);
    return s ? &s->list : nullptr;
}

// Goes one struct level down. Null covers both a missing member and one that is not a nested
// struct, so callers cannot tell the two apart.
const PropertyList* nested_member(const PropertyList& list, const Package& package, std::string_view name)
{
    const properties::Property* member = find_property_at(list, package, name, 0);
    return member ? nested(member->value) : nullptr;
}

// A missing bound becomes 0 and does not take the caller's fallback. A LifetimeRange that stores
// only Max = 2 therefore reads as 0 to 2, even though read_emitter_properties passes 4 to 4 as its
// fallback.
MinMax min_max_of(const PropertyList& list, const Package& package)
{
    return {member_float(list, package, "Min").value_or(0), member_float(list, package, "Max").value_or(0)};
}

// Accepts only a Vector value. A member stored as a nested struct with X, Y and Z gives nothing
// here, whereas read_vector handles both forms.
std::optional<Vec3> vector_member(const PropertyList& list, const Package& package, std::string_view name)
{
    const properties::Property* member = find_property_at(list, package, name, 0);
    if (!member)
        return std::nullopt;
    const auto* v = std::get_if<properties::Vector>(&member->value);
    return v ? std::optional(Vec3{v->x, v->y, v->z}) : std::nullopt;
}

using AxisRanges = std::array<std::optional<MinMax>, 3>;

// Leaves an axis empty when it is not stored, so that read_range_vector can fill each gap from the
// next source. An absent value and one that is not a struct both give three empty axes.
AxisRanges axis_ranges(const std::optional<LookedUp>& value)
{
    AxisRanges axes;
    const PropertyList* list = value ? nested(value->value) : nullptr;
    if (!list)
        return axes;
    constexpr std::string_view names[] = {"X", "Y", "Z"};
    for (std::size_t i = 0; i < 3; ++i)
        if (const PropertyList* axis = nested_member(*list, *value->package, names[i]))
            axes[i] = min_max_of(*axis, *value->package);
    return axes;
}

// Unlike axis_ranges, this has no second source to merge with, so an axis that is not stored stays
// at 0 to 0.
MinMax3 offset_ranges(const PropertyList& element, const Package& package)
{
    MinMax3 out{};
    const PropertyList* offset = nested_member(element, package, "offset");
    if (!offset)
        return out;
    constexpr std::string_view names[] = {"X", "Y", "Z"};
    for (std::size_t i = 0; i < 3; ++i)
        if (const PropertyList* axis = nested_member(*offset, package, names[i]))
            out[i] = min_max_of(*axis, package);
    return out;
}

// Gives the tag in lower case, so code comparing against it must use lower case too. An empty
// string stands for a missing member, a member that is not a Name, and the name None.
std::string end_point_tag(const PropertyList& element, const Package& package)
{
    const properties::Property* member = find_property_at(element, package, "actortag", 0);
    const auto* name = member ? std::get_if<properties::Name>(&member->value) : nullptr;
    if (!name)
        return {};
    const std::string tag = properties::lower_ascii(package::name_text(package, name->index));
    // The comparison runs after lowering, so None and NONE both become the empty string.
    return tag == "none" ? std::string() : tag;
}

// Shared loop behind the key readers: it converts each element in stored order, handing over the
// package that the list came from. A missing array and an empty one both give an empty vector.
template <typename Key, typename Convert>
std::vector<Key> keys_of(const std::optional<StructList>& list, Convert convert)
{
    std::vector<Key> keys;
    if (!list)
        return keys;
    for (const PropertyList& element : list->elements)
        keys.push_back(convert(element, *list->package));
    return keys;
}

std::optional<std::string> export_path(const std::optional<PackageObject>& object)
{
    return object ? std::optional(package::object_path(*object)) : std::nullopt;
}

// The match is exact and case-sensitive, and it looks at the class's own name without walking its
// parents. A class derived from SpriteEmitter under another name is thus Other, and
// read_particle_emitter then keeps that name in other_class.
ParticleEmitterKind kind_of(std::string_view class_name)
{
    if (class_name == "SpriteEmitter")
        return ParticleEmitterKind::Sprite;
    if (class_name == "MeshEmitter")
        return ParticleEmitterKind::Mesh;
    if (class_name == "SparkEmitter")
        return ParticleEmitterKind::Spark;
    if (class_name == "BeamEmitter")
        return ParticleEmitterKind::Beam;
    if (class_name == "TrailEmitter")
        return ParticleEmitterKind::Trail;
    return ParticleEmitterKind::Other;
}

// The last argument of each reader that takes one is used only when no usable value is found: an
// emitter with no MaxParticles on itself or in its class chain gets 10. Readers without that
// argument have a built-in result, such as false for read_bool and 0 for read_enum_byte.
void read_emitter_properties(const EmitterLookup& lookup, ParticleEmitterDesc& desc)
{
    desc.max_particles = read_int(lookup, "MaxParticles", 10);
    desc.respawn_dead_particles = read_bool(lookup, "RespawnDeadParticles");
    desc.automatic_initial_spawning = read_bool(lookup, "AutomaticInitialSpawning");
    desc.initial_particles_per_second = read_float(lookup, "InitialParticlesPerSecond", 0.0f);
    desc.particles_per_second = read_float(lookup, "ParticlesPerSecond", 0.0f);
    desc.lifetime_range = read_range(lookup, "LifetimeRange", MinMax{4.0f, 4.0f});
    desc.initial_delay_range = read_range(lookup, "InitialDelayRange", MinMax{0.0f, 0.0f});
    desc.seconds_before_inactive = read_float(lookup, "SecondsBeforeInactive", 1.0f);
    desc.reset_after_change = read_bool(lookup, "ResetAfterChange");
    desc.start_location_offset = read_vector(lookup, "StartLocationOffset", Vec3{0.0f, 0.0f, 0.0f});
    desc.start_location_range = read_range_vector(lookup, "StartLocationRange", MinMax{0.0f, 0.0f});
    desc.start_location_shape = read_enum_byte(lookup, "StartLocationShape");
    desc.sphere_radius_range = read_range(lookup, "SphereRadiusRange", MinMax{0.0f, 0.0f});
    desc.start_location_polar_range = read_range_vector(lookup, "StartLocationPolarRange", MinMax{0.0f, 0.0f});
    desc.add_location_from_other_emitter = read_int(lookup, "AddLocationFromOtherEmitter", -1);
    desc.coordinate_system = read_enum_byte(lookup, "CoordinateSystem");
    desc.start_velocity_range = read_range_vector(lookup, "StartVelocityRange", MinMax{0.0f, 0.0f});
    desc.get_velocity_direction_from = read_enum_byte(lookup, "GetVelocityDirectionFrom");
    desc.start_velocity_radial_range = read_range(lookup, "StartVelocityRadialRange", MinMax{0.0f, 0.0f});
    desc.velocity_loss_range = read_range_vector(lookup, "VelocityLossRange", MinMax{0.0f, 0.0f});
    desc.max_abs_velocity = read_vector(lookup, "MaxAbsVelocity", Vec3{0.0f, 0.0f, 0.0f});
    desc.acceleration = read_vector(lookup, "Acceleration", Vec3{0.0f, 0.0f, 0.0f});
    desc.use_collision = read_bool(lookup, "UseCollision");
    desc.damping_factor_range = read_range_vector(lookup, "DampingFactorRange", MinMax{1.0f, 1.0f});
    desc.use_velocity_scale = read_bool(lookup, "UseVelocityScale");
    desc.velocity_scale_repeats = read_float(lookup, "VelocityScaleRepeats", 0.0f);
    desc.use_revolution = read_bool(lookup, "UseRevolution");
    desc.revolution_center_offset_range = read_range_vector(lookup, "RevolutionCenterOffsetRange", MinMax{0.0f, 0.0f});
    desc.revolutions_per_second_range = read_range_vector(lookup, "RevolutionsPerSecondRange", MinMax{0.0f, 0.0f});
    desc.use_revolution_scale = read_bool(lookup, "UseRevolutionScale");
    desc.revolution_scale_repeats = read_float(lookup, "RevolutionScaleRepeats", 0.0f);
    desc.start_size_range = read_range_vector(lookup, "StartSizeRange", MinMax{100.0f, 100.0f});
    desc.uniform_size = read_bool(lookup, "UniformSize");
    desc.use_size_scale = read_bool(lookup, "UseSizeScale");
    desc.use_regular_size_scale = read_bool(lookup, "UseRegularSizeScale");
    desc.scale_size_by_velocity_multiplier = read_vector(lookup, "ScaleSizeByVelocityMultiplier", Vec3{1.0f, 1.0f, 1.0f});
    desc.scale_size_by_velocity_max = read_float(lookup, "ScaleSizeByVelocityMax", 10000000.0f);
    desc.scale_size_x_by_velocity = read_bool(lookup, "ScaleSizeXByVelocity");
    desc.scale_size_y_by_velocity = read_bool(lookup, "ScaleSizeYByVelocity");
    desc.scale_size_z_by_velocity = read_bool(lookup, "ScaleSizeZByVelocity");
    desc.use_color_scale = read_bool(lookup, "UseColorScale");
    desc.color_multiplier_range = read_range_vector(lookup, "ColorMultiplierRange", MinMax{1.0f, 1.0f});
    desc.opacity = read_float(lookup, "Opacity", 1.0f);
    // read_plane takes no fallback; each component that is stored nowhere becomes 1.
    desc.fade_out_factor = read_plane(lookup, "FadeOutFactor");
    desc.fade_in_factor = read_plane(lookup, "FadeInFactor");
    desc.fade_in = read_bool(lookup, "FadeIn");
    desc.fade_in_end_time = read_float(lookup, "FadeInEndTime", 0.0f);
    desc.fade_out = read_bool(lookup, "FadeOut");
    desc.fade_out_start_time = read_float(lookup, "FadeOutStartTime", 0.0f);
    desc.spin_particles = read_bool(lookup, "SpinParticles");
    desc.start_spin_range = read_range_vector(lookup, "StartSpinRange", MinMax{0.0f, 0.0f});
    desc.spins_per_second_range = read_range_vector(lookup, "SpinsPerSecondRange", MinMax{0.0f, 0.0f});
    desc.damp_rotation = read_bool(lookup, "DampRotation");
    desc.use_rotation_from = read_enum_byte(lookup, "UseRotationFrom");
    desc.rotation_offset = read_rotator(lookup, "RotationOffset");
    desc.rotation_normal = read_vector(lookup, "RotationNormal", Vec3{0.0f, 0.0f, 0.0f});
    desc.effect_axis = read_enum_byte(lookup, "EffectAxis");
    desc.rotate_velocity_loss_range = read_bool(lookup, "RotateVelocityLossRange");
    desc.draw_style = read_enum_byte(lookup, "DrawStyle");
    desc.use_direction_as = read_enum_byte(lookup, "UseDirectionAs");
    desc.projection_normal = read_vector(lookup, "ProjectionNormal", Vec3{0.0f, 0.0f, 1.0f});
    desc.texture_u_subdivisions = read_int(lookup, "TextureUSubdivisions", 0);
    desc.texture_v_subdivisions = read_int(lookup, "TextureVSubdivisions", 0);
    desc.blend_between_subdivisions = read_bool(lookup, "BlendBetweenSubdivisions");
    desc.use_random_subdivision = read_bool(lookup, "UseRandomSubdivision");
    desc.disabled = read_bool(lookup, "Disabled");
    desc.trigger_disabled = read_bool(lookup, "TriggerDisabled");
    desc.reset_on_trigger = read_bool(lookup, "ResetOnTrigger");
    desc.spawn_on_trigger_range = read_range(lookup, "SpawnOnTriggerRange", MinMax{0.0f, 0.0f});
    desc.spawn_on_trigger_pps = read_float(lookup, "SpawnOnTriggerPPS", 0.0f);
    desc.auto_reset = read_bool(lookup, "AutoReset");
    desc.auto_reset_time_range = read_range(lookup, "AutoResetTimeRange", MinMax{0.0f, 0.0f});
    desc.auto_destroy = read_bool(lookup, "AutoDestroy");
    desc.warmup_ticks_per_second = read_float(lookup, "WarmupTicksPerSecond", 0.0f);
    desc.relative_warmup_time = read_float(lookup, "RelativeWarmupTime", 0.0f);
}

} // namespace

// The object's value wins as soon as it exists, whatever its type. If that type does not suit the
// reader, the reader returns its fallback and the class default is not tried.
std::optional<LookedUp> look_up(const EmitterLookup& lookup, std::string_view name)
{
    if (auto own = own_value(lookup, name))
        return own;
    return class_value(lookup, name);
}

// Accepts Float, Int and Byte, so a property stored as Int 3 reads as 3.0. An Int beyond 2^24 in
// magnitude can lose precision in the conversion.
float read_float(const EmitterLookup& lookup, std::string_view name, float fallback)
{
    const auto found = look_up(lookup, name);
    if (!found)
        return fallback;
    if (const auto* f = std::get_if<properties::Float>(&found->value))
        return f->value;
    if (const auto* i = std::get_if<properties::Int>(&found->value))
        return static_cast<float>(i->value);
    if (const auto* b = std::get_if<properties::Byte>(&found->value))
        return static_cast<float>(b->value);
    return fallback;
}

// Byte is widened, but a Float is not truncated: a property stored as 2.5 gives the fallback, not
// 2.
std::int32_t read_int(const EmitterLookup& lookup, std::string_view name, std::int32_t fallback)
{
    const auto found = look_up(lookup, name);
    if (!found)
        return fallback;
    if (const auto* i = std::get_if<properties::Int>(&found->value))
        return i->value;
    if (const auto* b = std::get_if<properties::Byte>(&found->value))
        return b->value;
    return fallback;
}

// Only a Byte counts; an Int gives 0. A result of 0 can therefore mean a stored 0, a missing
// property or one of another type.
std::uint8_t read_enum_byte(const EmitterLookup& lookup, std::string_view name)
{
    const auto found = look_up(lookup, name);
    const auto* b = found ? std::get_if<properties::Byte>(&found->value) : nullptr;
    return b ? b->value : 0;
}

bool read_bool(const EmitterLookup& lookup, std::string_view name)
{
    const auto found = look_up(lookup, name);
    const auto* b = found ? std::get_if<properties::Bool>(&found->value) : nullptr;
    return b ? b->value : false;
}

// Handles both ways a vector can be held: a Vector value or a nested struct with X, Y and Z
// members. In the struct form a missing component becomes 0, not the fallback's component: a
// ProjectionNormal struct holding only X = 1 reads as (1, 0, 0), although its fallback is (0, 0,
// 1).
Vec3 read_vector(const EmitterLookup& lookup, std::string_view name, Vec3 fallback)
{
    const auto found = look_up(lookup, name);
    if (!found)
        return fallback;
    if (const auto* v = std::get_if<properties::Vector>(&found->value))
        return {v->x, v->y, v->z};
    if (const PropertyList* list = nested(found->value)) {
        const Package& package = *found->package;
        return {member_float(*list, package, "X").value_or(0), member_float(*list, package, "Y").value_or(0),
                member_float(*list, package, "Z").value_or(0)};
    }
    return fallback;
}

// The range is taken whole from one source. If the object stores only Max, Min becomes 0 even when
// the class default has a Min. The fallback applies only when there is no nested struct to read.
MinMax read_range(const EmitterLookup& lookup, std::string_view name, MinMax fallback)
{
    const auto found = look_up(lookup, name);
    const PropertyList* list = found ? nested(found->value) : nullptr;
    return list ? min_max_of(*list, *found->package) : fallback;
}

// Queries both sources directly instead of going through look_up, because an object may store just
// some axes and the others must still come from the class default.
MinMax3 read_range_vector(const EmitterLookup& lookup, std::string_view name, MinMax fallback)
{
    const AxisRanges own = axis_ranges(own_value(lookup, name));
    const AxisRanges inherited = axis_ranges(class_value(lookup, name));
    MinMax3 out{};
    // With StartSizeRange and its fallback of 100 to 100, an object that stores X as 10 to 20 and
    // a class that stores Y as 5 to 5 give X 10 to 20, Y 5 to 5 and Z 100 to 100. The merge is per
    // axis, not per bound, so an object's axis with only Max still gets Min = 0.
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = own[i] ? *own[i] : inherited[i] ? *inherited[i] : fallback;
    return out;
}

// Finds a single component, so the four parts of a plane may come from different sources. If the
// object stores X = 0.5 and the class stores Y = 0.2, read_plane returns (0.5, 0.2, 1, 1).
float plane_component(const EmitterLookup& lookup, std::string_view name, std::string_view component)
{
    // The order of the list sets the priority, with the object ahead of its class. Both lookups
    // run before the loop starts, even when the first one has the component.
    for (const auto& found : {own_value(lookup, name), class_value(lookup, name)}) {
        const PropertyList* list = found ? nested(found->value) : nullptr;
        // A source without a nested struct is passed over rather than ending the search, so here
        // an object's value of an unsuitable type does not hide the class default, as it would
        // through look_up.
        if (!list)
            continue;
        if (const auto value = member_float(*list, *found->package, component))
            return *value;
    }
    return 1.0f;
}

Plane read_plane(const EmitterLookup& lookup, std::string_view name)
{
    return {plane_component(lookup, name, "X"), plane_component(lookup, name, "Y"), plane_component(lookup, name, "Z"),
            plane_component(lookup, name, "W")};
}

// Only a Rotator value counts. A nested struct is not unpacked, unlike in read_vector, and gives a
// default RotatorValue.
RotatorValue read_rotator(const EmitterLookup& lookup, std::string_view name)
{
    const auto found = look_up(lookup, name);
    const auto* r = found ? std::get_if<properties::Rotator>(&found->value) : nullptr;
    return r ? RotatorValue{r->pitch, r->yaw, r->roll} : RotatorValue{};
}

// A null reference stored on the object still counts as found, so it hides a class default and the
// result is empty. An absent package set also gives an empty result, since the reference could not
// be resolved.
std::optional<PackageObject> read_object(const EmitterLookup& lookup, std::string_view name)
{
    const auto found = look_up(lookup, name);
    const auto* object = found ? std::get_if<properties::Object>(&found->value) : nullptr;
    if (!object || object->ref.is_null() || !lookup.set)
        return std::nullopt;
    // The reference is resolved from the package where the value was found, which for a class
    // default need not be the emitter's own.
    return package_set::resolve_object(*lookup.set, found->package, object->ref);
}

// The array comes whole from one source: an array on the object replaces the class default and is
// not merged with it element by element.
std::optional<StructList> read_struct_list(const EmitterLookup& lookup, std::string_view name)
{
    // Not const, so that the elements can be moved out below; the value is a local copy that
    // nothing else uses.
    auto found = look_up(lookup, name);
    auto* array = found ? std::get_if<properties::StructArray>(&found->value) : nullptr;
    if (!array)
        return std::nullopt;
    return StructList{std::move(array->elements), found->package};
}

// The vector's member name is a parameter because the two users store it differently:
// RelativeVelocity in VelocityScale and RelativeRevolution in RevolutionScale. A key with a
// missing member is kept, with 0 for its time or a default Vec3 for its vector, so the key count
// matches the stored array.
std::vector<VectorScaleKey> read_vector_scale_keys(const EmitterLookup& lookup, std::string_view name,
                                                   std::string_view vector_member_name)
{
    return keys_of<VectorScaleKey>(read_struct_list(lookup, name), [&](const PropertyList& e, const Package& p) {
        return VectorScaleKey{member_float(e, p, "RelativeTime").value_or(0),
                              vector_member(e, p, vector_member_name).value_or(Vec3{})};
    });
}

std::vector<BeamNoiseScaleKey> read_noise_scale_keys(const EmitterLookup& lookup, std::string_view name)
{
    return keys_of<BeamNoiseScaleKey>(read_struct_list(lookup, name), [](const PropertyList& e, const Package& p) {
        return BeamNoiseScaleKey{member_float(e, p, "RelativeLength").value_or(0),
                                 vector_member(e, p, "FrequencyScale").value_or(Vec3{})};
    });
}

// An element without a Color value still produces a key, holding a default ColorBytes, so
// positions stay aligned with the stored array.
std::vector<ColorScaleKey> read_color_scale_keys(const EmitterLookup& lookup, std::string_view name)
{
    return keys_of<ColorScaleKey>(read_struct_list(lookup, name), [](const PropertyList& e, const Package& p) {
        const auto* color = asset_properties::property_as<properties::Color>(e, p, "Color");
        return ColorScaleKey{member_float(e, p, "RelativeTime").value_or(0),
                             color ? material::ColorBytes{color->r, color->g, color->b, color->a}
                                   : material::ColorBytes{}};
    });
}

// A missing RelativeSize reads as 0, not 1, so an element that leaves it out yields a key with
// zero size.
std::vector<SizeScaleKey> read_size_scale_keys(const EmitterLookup& lookup, std::string_view name)
{
    return keys_of<SizeScaleKey>(read_struct_list(lookup, name), [](const PropertyList& e, const Package& p) {
        return SizeScaleKey{member_float(e, p, "RelativeTime").value_or(0),
                            member_float(e, p, "RelativeSize").value_or(0)};
    });
}

// An element lacking all three members still becomes an end point, with an empty tag, offsets of 0
// to 0 and weight 0.
std::vector<BeamEndPointDesc> beam_end_points(const EmitterLookup& lookup, std::string_view name)
{
    return keys_of<BeamEndPointDesc>(read_struct_list(lookup, name), [](const PropertyList& e, const Package& p) {
        return BeamEndPointDesc{end_point_tag(e, p), offset_ranges(e, p), member_float(e, p, "weight").value_or(0)};
    });
}

// Uses the same lookup as the general properties, so beam values can be inherited from the class
// as well. read_particle_emitter calls it just for the Beam kind.
BeamSettings read_beam_settings(const EmitterLookup& lookup)
{
    BeamSettings beam;
    beam.beam_distance_range = read_range(lookup, "BeamDistanceRange", MinMax{0.0f, 0.0f});
    beam.beam_end_points = beam_end_points(lookup, "BeamEndPoints");
    beam.determine_end_point_by = read_enum_byte(lookup, "DetermineEndPointBy");
    beam.beam_texture_u_scale = read_float(lookup, "BeamTextureUScale", 1.0f);
    beam.beam_texture_v_scale = read_float(lookup, "BeamTextureVScale", 1.0f);
    beam.rotating_sheets = read_int(lookup, "RotatingSheets", 0);
    beam.trigger_endpoint = read_bool(lookup, "TriggerEndpoint");
    beam.low_frequency_noise_range = read_range_vector(lookup, "LowFrequencyNoiseRange", MinMax{0.0f, 0.0f});
    beam.low_frequency_points = read_int(lookup, "LowFrequencyPoints", 3);
    beam.high_frequency_noise_range = read_range_vector(lookup, "HighFrequencyNoiseRange", MinMax{0.0f, 0.0f});
    beam.high_frequency_points = read_int(lookup, "HighFrequencyPoints", 10);
    beam.lf_scale_factors = read_noise_scale_keys(lookup, "LFScaleFactors");
    beam.hf_scale_factors = read_noise_scale_keys(lookup, "HFScaleFactors");
    beam.lf_scale_repeats = read_float(lookup, "LFScaleRepeats", 0.0f);
    beam.hf_scale_repeats = read_float(lookup, "HFScaleRepeats", 0.0f);
    beam.use_high_frequency_scale = read_bool(lookup, "UseHighFrequencyScale");
    beam.use_low_frequency_scale = read_bool(lookup, "UseLowFrequencyScale");
    beam.noise_determines_end_point = read_bool(lookup, "NoiseDeterminesEndPoint");
    beam.dynamic_hf_noise_range = read_range_vector(lookup, "DynamicHFNoiseRange", MinMax{0.0f, 0.0f});
    beam.dynamic_hf_noise_points_range = read_range(lookup, "DynamicHFNoisePointsRange", MinMax{0.0f, 0.0f});
    beam.dynamic_time_between_noise_range = read_range(lookup, "DynamicTimeBetweenNoiseRange", MinMax{0.0f, 0.0f});
    beam.use_branching = read_bool(lookup, "UseBranching");
    beam.branch_probability = read_range(lookup, "BranchProbability", MinMax{0.0f, 0.0f});
    // The only beam range here whose fallback is not 0 to 0. It applies only when no nested struct
    // is found; a struct with Min alone gets Max = 0, not 1000.
    beam.branch_hf_points_range = read_range(lookup, "BranchHFPointsRange", MinMax{0.0f, 1000.0f});
    beam.branch_emitter = read_int(lookup, "BranchEmitter", -1);
    beam.branch_spawn_amount_range = read_range(lookup, "BranchSpawnAmountRange", MinMax{0.0f, 0.0f});
    beam.linkup_lifetime = read_bool(lookup, "LinkupLifetime");
    return beam;
}

// Fails with a message when the export index is out of range, the property list cannot be read or
// the class cannot be resolved. Missing or mistyped single properties are not errors; they take
// their fallbacks. The caller must pass an object whose package is not null, as it is dereferenced
// at once.
std::expected<ParticleEmitterDesc, std::string> read_particle_emitter(const package_set::PackageSet& set,
                                                                      const class_defaults::ClassIndex& index,
                                                                      const PackageObject& object)
{
    const Package& package = *object.package;
    // Must stay ahead of the exports lookup for class_ref, which indexes without a check of its
    // own. With 5 exports, index 4 is the last one accepted.
    if (object.index >= package.exports.size())
        return std::unexpected(fmt::format("export {} out of range", object.index));
    const auto list = properties::read_properties_at(package, object.index, struct_arrays);
    if (!list)
        return std::unexpected(reader::format_read_error(list.error()));
    const ObjectRef class_ref = package.exports[object.index].class_ref;
    // The class is resolved through the whole set because it may live in another package. Going on
    // without it would quietly replace inherited values with the fixed fallbacks, so this is an
    // error.
    const auto class_object = package_set::resolve_object(set, object.package, class_ref);
    if (!class_object)
        return std::unexpected(std::string("emitter class not found"));
    // The lookup borrows the local property list, the set and the index through pointers, so it
    // must not be kept after this function returns.
    const EmitterLookup lookup{&*list, object.package, &set, &index, class_object};

    ParticleEmitterDesc desc;
    desc.name = std::string(package::export_name(package, object.index));
    // The name comes from the reference in the emitter's own package. It is only a view, hence the
    // copy into a std::string when it is stored in other_class.
    const std::string_view class_name = package::name(package, class_ref);
    desc.kind = kind_of(class_name);
    if (desc.kind == ParticleEmitterKind::Other)
        desc.other_class = std::string(class_name);
    desc.size_scale = read_size_scale_keys(lookup, "SizeScale");
    desc.color_scale = read_color_scale_keys(lookup, "ColorScale");
    desc.velocity_scale = read_vector_scale_keys(lookup, "VelocityScale", "RelativeVelocity");
    desc.revolution_scale = read_vector_scale_keys(lookup, "RevolutionScale", "RelativeRevolution");
    desc.texture = read_object(lookup, "Texture");
    // The path is derived from the resolved object, so it is present exactly when the texture is;
    // a reference that does not resolve leaves both empty. The static mesh pair works the same
    // way.
    desc.texture_path = export_path(desc.texture);
    desc.static_mesh = read_object(lookup, "StaticMesh");
    desc.static_mesh_path = export_path(desc.static_mesh);
    read_emitter_properties(lookup, desc);
    // For the other kinds desc.beam keeps its initial state, so beam properties stored on such an
    // emitter are not read.
    if (desc.kind == ParticleEmitterKind::Beam)
        desc.beam = read_beam_settings(lookup);
    return desc;
}

} // namespace pkg_assets::emitter
