#include "weapons/weapon/load.hpp"

#include "pkg_assets/properties.hpp"

#include <algorithm>
#include <variant>

namespace weapons::weapon {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
using pkg_assets::package::PackageObject;

std::optional<std::string> resolve_class_object(const cd::ClassIndex& classes, const PackageObject& cls,
                                                std::string_view property)
{
    if (const auto named = cd::default_property(classes, cls, std::string(property) + "Ref")) {
        const auto* text = std::get_if<props::Str>(&named->value);
        if (text && !text->text.empty())
            return text->text;
    }
    const auto found = cd::default_property(classes, cls, property);
    const auto* object = found ? std::get_if<props::Object>(&found->value) : nullptr;
    if (!object || object->ref.is_null() || !found->found_in.package)
        return std::nullopt;
    const auto& package = *found->found_in.package;
    const std::string path = pkg_assets::package::write_object_path(package, object->ref);
    if (path.empty())
        return std::nullopt;
    return object->ref.is_export() ? package.name + "." + path : path;
}

} // namespace weapons::weapon

namespace weapons::weapon::load {
namespace {

// A byte value, or an integer clamped to 0..255; 0 otherwise.
std::uint8_t byte_default(const cd::ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (!found)
        return 0;
    if (const auto* value = std::get_if<props::Byte>(&found->value))
        return value->value;
    if (const auto* value = std::get_if<props::Int>(&found->value))
        return static_cast<std::uint8_t>(std::clamp(value->value, 0, 255));
    return 0;
}

// A float, or an integer or byte converted; 0 otherwise.
float number_default(const cd::ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    if (!found)
        return 0.0f;
    if (const auto* value = std::get_if<props::Float>(&found->value))
        return value->value;
    if (const auto* value = std::get_if<props::Int>(&found->value))
        return static_cast<float>(value->value);
    if (const auto* value = std::get_if<props::Byte>(&found->value))
        return static_cast<float>(value->value);
    return 0.0f;
}

} // namespace

std::optional<render::actor_light::LightProps> read_light_properties(const cd::ClassIndex& classes,
                                                                     const PackageObject& cls)
{
    render::actor_light::LightProps light;
    light.light_type = byte_default(classes, cls, "LightType");
    light.light_effect = byte_default(classes, cls, "LightEffect");
    light.hue = byte_default(classes, cls, "LightHue");
    light.saturation = byte_default(classes, cls, "LightSaturation");
    light.brightness = number_default(classes, cls, "LightBrightness");
    light.radius = number_default(classes, cls, "LightRadius");
    if (light.light_type == 0 || !(light.brightness > 0.0f))
        return std::nullopt;
    return light;
}

FiringEffects attachment_fires_effects(const cd::ClassIndex& classes, const PackageObject& attachment_class)
{
    const auto is_a = [&](std::string_view name) { return cd::class_is_a(classes, attachment_class, name); };
    FiringEffects effects;
    if (is_a("BHWeaponAttachment")) {
        const auto found = cd::default_property(classes, attachment_class, "bDoFiringEffects");
        const auto* flag = found ? std::get_if<props::Bool>(&found->value) : nullptr;
        if (flag && !flag->value)
            effects.draws_firing_effects = false;
        else
            effects.draws_firing_effects = !is_a("PipeBombAttachment") && !is_a("BlowerThrowerAttachment");
    }
    effects.pistol_shotgun_attachment = is_a("SingleAttachment") || is_a("ShotgunAttachment") ||
                                        is_a("DualiesAttachment") || is_a("NailGunAttachment");
    return effects;
}

} // namespace weapons::weapon::load
