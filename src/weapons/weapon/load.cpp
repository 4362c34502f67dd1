// How class default values become field values, and the small readers of
// object-valued properties shared with the bodies, zeds and pickups.
#include "weapons/weapon/load.hpp"

#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_read.hpp"

#include <algorithm>

namespace weapons::weapon {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace pkg = pkg_assets::package;

// A text property named with "Ref" at the end wins over the object property itself: for
// "PickupSound", a non-empty "PickupSoundRef" is returned as it stands. Empty or missing text
// falls through to the object reference, and with neither the result is empty.
std::optional<std::string> resolve_class_object(const ClassIndex& classes, const PackageObject& cls,
                                                std::string_view property)
{
    const std::string ref_name = std::string(property) + "Ref";
    if (const auto text = load::text_value(classes, cls, ref_name); text && !text->empty())
        return text;
    return load::reference_path(classes, cls, property);
}

} // namespace weapons::weapon

namespace weapons::weapon::load {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace pkg = pkg_assets::package;
namespace text = pkg_assets::text;

namespace {

// The pointer leads into the caller's optional, so that must be kept in a local for as long as the
// value is read; passing a temporary would leave it dangling.
const props::PropertyValue* value_of(const std::optional<cd::FoundDefault>& found)
{
    return found ? &found->value : nullptr;
}

// Null both for a missing property and for one stored as another type, so the readers below treat
// a wrong type as absent.
template <class T>
const T* get(const std::optional<cd::FoundDefault>& found)
{
    const props::PropertyValue* value = value_of(found);
    return value ? std::get_if<T>(value) : nullptr;
}

} // namespace

// Strict about the type: an Int default gives no value here, where number_value would convert it.
std::optional<float> float_value(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* f = get<props::Float>(found))
        return f->value;
    return std::nullopt;
}

// Takes a whole number as well, so a default stored as Int 3 reads as 3.0.
std::optional<float> number_value(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* f = get<props::Float>(found))
        return f->value;
    if (const auto* i = get<props::Int>(found))
        return static_cast<float>(i->value);
    return std::nullopt;
}

// Accepts a Byte on top of what number_value takes; the light reader relies on this for brightness
// and radius.
std::optional<float> projectile_number(const ClassIndex& classes, const PackageObject& cls,
                                       std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* f = get<props::Float>(found))
        return f->value;
    if (const auto* i = get<props::Int>(found))
        return static_cast<float>(i->value);
    if (const auto* b = get<props::Byte>(found))
        return static_cast<float>(b->value);
    return std::nullopt;
}

// A negative count becomes 0 before the cast, which would otherwise wrap -1 to 4294967295. A
// missing property stays empty, so a caller can tell it from a real 0.
std::optional<std::uint32_t> count_value(const ClassIndex& classes, const PackageObject& cls,
                                         std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* i = get<props::Int>(found))
        return static_cast<std::uint32_t>(std::max(i->value, 0));
    return std::nullopt;
}

// An Int goes through saturating_cast because a plain cast would wrap 300 to 44. A Float default
// gives no value.
std::optional<std::uint8_t> byte_value(const ClassIndex& classes, const PackageObject& cls,
                                       std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* i = get<props::Int>(found))
        return pkg_assets::saturating_cast<std::uint8_t>(i->value);
    if (const auto* b = get<props::Byte>(found))
        return b->value;
    return std::nullopt;
}

// Keeps the sign, unlike count_value, and widens a Byte without loss. A Float is not rounded but
// treated as absent.
std::optional<std::int32_t> integer_value(const ClassIndex& classes, const PackageObject& cls,
                                          std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* i = get<props::Int>(found))
        return i->value;
    if (const auto* b = get<props::Byte>(found))
        return b->value;
    return std::nullopt;
}

// Stops at the first class that matches; an empty list gives false.
bool is_any_class(const ClassIndex& classes, const PackageObject& cls, std::initializer_list<std::string_view> names)
{
    return std::ranges::any_of(names, [&](std::string_view name) { return cd::class_is_a(classes, cls, name); });
}

// Missing, not a Bool and false all read as false. A caller that must tell unset from false has to
// look up the property itself, as attachment_fires_effects does.
bool flag_value(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    const auto* b = get<props::Bool>(found);
    return b && b->value;
}

// A Name is stored as an index, which has meaning only in the package the default was found in.
// That package is therefore used for the lookup, not the one cls belongs to.
std::optional<std::string> name_value(const ClassIndex& classes, const PackageObject& cls,
                                      std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* n = get<props::Name>(found))
        return std::string(pkg::name_text(*found->found_in.package, n->index));
    return std::nullopt;
}

// An empty string comes back as a present value, so callers that need real text must test for it,
// as resolve_class_object does.
std::optional<std::string> text_value(const ClassIndex& classes, const PackageObject& cls,
                                      std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* s = get<props::Str>(found))
        return s->text;
    return std::nullopt;
}

std::optional<std::array<float, 3>> vector_value(const ClassIndex& classes, const PackageObject& cls,
                                                 std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (const auto* v = get<props::Vector>(found))
        return std::array<float, 3>{v->x, v->y, v->z};
    return std::nullopt;
}

// Reads one element of an array property. A missing element, a value that is not an object and a
// null reference all give an empty result.
std::optional<PackageObject> object_value(const PackageSet& set, const ClassIndex& classes, const PackageObject& cls,
                                          std::string_view property, std::uint32_t array_index)
{
    const auto found = cd::default_property_at(classes, cls, property, array_index);
    const auto* object = get<props::Object>(found);
    if (!object || object->ref.is_null())
        return std::nullopt;
    // The reference is relative to the package that holds the default, so resolving starts there.
    return pkg_assets::package_set::resolve_object(set, found->found_in.package, object->ref);
}

// Builds the path from the reference alone, without resolving the object, which is why it needs no
// package set.
std::optional<std::string> reference_path(const ClassIndex& classes, const PackageObject& cls,
                                          std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    const auto* object = get<props::Object>(found);
    if (!object || object->ref.is_null() || !found->found_in.package)
        return std::nullopt;
    const pkg::LoadedPackage& owner = *found->found_in.package;
    // The range test must come before the path is written, since the reference comes from package
    // data and may point outside its tables.
    if (!pkg::ref_in_range(owner, object->ref))
        return std::nullopt;
    const std::string path = pkg::write_object_path(owner, object->ref);
    if (path.empty())
        return std::nullopt;
    // An export's path lacks its package's name, so it is put in front: package "Guns" and path
    // "Sounds.Fire" give "Guns.Sounds.Fire". An import's path is returned as written.
    if (object->ref.is_export())
        return owner.name + "." + path;
    return path;
}

// Lowered so that callers can compare class names without regard to case; the order of the chain
// is kept.
std::vector<std::string> lower_chain(const ClassIndex& classes, const PackageObject& cls)
{
    std::vector<std::string> names = cd::class_chain_names(classes, cls);
    for (std::string& name : names)
        name = text::ascii_lower(name);
    return names;
}

// Unlike reference_path, this resolves the object first, so a reference that cannot be resolved
// gives no path.
std::optional<std::string> object_property_path(const ClassIndex& classes, const PackageObject& cls,
                                                const PackageSet& set, std::string_view property)
{
    const auto object = object_value(set, classes, cls, property);
    if (!object)
        return std::nullopt;
    return pkg::object_path(*object);
}

// Absent properties read as 0, so a class that sets no light type or no brightness yields no light
// at all.
std::optional<LightProps> read_light_properties(const ClassIndex& classes, const PackageObject& cls)
{
    const auto light_number = [&](std::string_view property) {
        return projectile_number(classes, cls, property).value_or(0.0f);
    };
    LightProps light;
    light.light_type = byte_value(classes, cls, "LightType").value_or(0);
    light.light_effect = byte_value(classes, cls, "LightEffect").value_or(0);
    light.hue = byte_value(classes, cls, "LightHue").value_or(0);
    light.saturation = byte_value(classes, cls, "LightSaturation").value_or(0);
    light.brightness = light_number("LightBrightness");
    light.radius = light_number("LightRadius");
    // Written as a negated comparison so that a NaN brightness is turned away too, which a test
    // for zero or less would let through.
    if (light.light_type == 0 || !(light.brightness > 0.0f))
        return std::nullopt;
    return light;
}

// An attachment outside BHWeaponAttachment keeps the default for drawing effects; the pistol and
// shotgun flag is worked out for both.
FiringEffects attachment_fires_effects(const ClassIndex& classes, const PackageObject& attachment)
{
    const auto is_a = [&](std::string_view name) { return cd::class_is_a(classes, attachment, name); };
    FiringEffects flags;
    if (is_a("BHWeaponAttachment")) {
        // Read directly rather than through flag_value, because only an explicit false switches
        // the effects off here. Unset and true both go on to the class test, so a
        // PipeBombAttachment draws none even when the property is true.
        const auto found = cd::default_property(classes, attachment, "bDoFiringEffects");
        const auto* b = get<props::Bool>(found);
        if (b && !b->value)
            flags.draws_firing_effects = false;
        else
            flags.draws_firing_effects = !is_a("PipeBombAttachment") && !is_a("BlowerThrowerAttachment");
    }
    flags.pistol_shotgun_attachment = std::ranges::any_of(
        std::array<std::string_view, 4>{"SingleAttachment", "ShotgunAttachment", "DualiesAttachment",
                                        "NailGunAttachment"},
        is_a);
    return flags;
}

// Without a sound there is nothing to play and the other properties are not read.
std::optional<audio::AmbientSound> attachment_ambient_sound(const ClassIndex& classes,
                                                            const PackageObject& attachment)
{
    auto sound = resolve_class_object(classes, attachment, "AmbientSound");
    if (!sound)
        return std::nullopt;
    const auto found = cd::default_property(classes, attachment, "SoundVolume");
    const auto* volume = get<props::Byte>(found);
    audio::AmbientSound ambient;
    ambient.sound = std::move(*sound);
    // Only a Byte default counts; a volume stored as another type falls back to 128, as a missing
    // one does.
    ambient.volume = volume ? volume->value : 128;
    ambient.radius = float_value(classes, attachment, "SoundRadius").value_or(64.0f);
    ambient.pitch = 64;
    ambient.rule = audio::VolumeRule::Actor; // heard at the weapon, like the served game's own sound actors
    return ambient;
}

std::optional<std::string> pickup_sound(const ClassIndex& classes, const PackageObject& pickup)
{
    return resolve_class_object(classes, pickup, "PickupSound");
}

// Empty means that the class is not BHAmmunition, does not set bAcceptsAmmoPickups to true, or has
// no Int amount. An amount of 0 or less is still a value and reads as 0.
std::optional<std::uint32_t> ammo_pickup_amount(const ClassIndex& classes, const PackageObject& ammo)
{
    if (!cd::class_is_a(classes, ammo, "BHAmmunition") || !flag_value(classes, ammo, "bAcceptsAmmoPickups"))
        return std::nullopt;
    return count_value(classes, ammo, "AmmoPickupAmount");
}

} // namespace weapons::weapon::load
