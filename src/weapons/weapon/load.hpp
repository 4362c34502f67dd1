#pragma once
// Readers of weapon-related class defaults that other subsystems share: the
// path of the object a default names, a class's light, and whether an
// attachment class draws firing effects.
#include "pkg_assets/class_defaults.hpp"
#include "render/light_colour.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace weapons::weapon {

// The text default named like the property with "Ref" appended when it is not
// empty, else the dotted path of the object the property names (without
// loading it), else none.
std::optional<std::string> resolve_class_object(const pkg_assets::class_defaults::ClassIndex& classes,
                                                const pkg_assets::package::PackageObject& cls,
                                                std::string_view property);

} // namespace weapons::weapon

namespace weapons::weapon::load {

// The class's light; none unless it has a type and a brightness above 0.
std::optional<render::actor_light::LightProps> read_light_properties(
    const pkg_assets::class_defaults::ClassIndex& classes, const pkg_assets::package::PackageObject& cls);

struct FiringEffects {
    bool draws_firing_effects = false;
    bool pistol_shotgun_attachment = false;
};
FiringEffects attachment_fires_effects(const pkg_assets::class_defaults::ClassIndex& classes,
                                       const pkg_assets::package::PackageObject& attachment_class);

} // namespace weapons::weapon::load
