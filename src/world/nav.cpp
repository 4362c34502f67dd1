#include "world/nav.hpp"

#include "pkg_assets/properties.hpp"

namespace world::nav {

NavNetwork log_nav_loaded(const pkg_assets::nav::NavData&)
{
    return {};
}

NavNetwork load_jump_pads(NavNetwork network, const pkg_assets::package::Package&)
{
    return network;
}

std::optional<EmitSound> level_emit_sound(const pkg_assets::package::Package& level,
                                          const pkg_assets::properties::PropertyList& element)
{
    namespace properties = pkg_assets::properties;
    const auto* sound = properties::find_property(element, level, "EmitSound");
    const auto* ref = sound ? std::get_if<properties::Object>(&sound->value) : nullptr;
    if (!ref || !ref->ref.is_import())
        return std::nullopt;
    std::string path = pkg_assets::package::write_object_path(level, ref->ref);
    if (path.empty())
        return std::nullopt;
    const auto real = [&](std::string_view name) {
        const auto* found = properties::find_property(element, level, name);
        const auto* value = found ? std::get_if<properties::Float>(&found->value) : nullptr;
        return value ? value->value : 0.0f;
    };
    return EmitSound{std::move(path), real("EmitInterval"), real("EmitVariance")};
}

bool level_vision_overlay(const pkg_assets::package::Package& level, std::size_t export_index)
{
    if (pkg_assets::package::export_class_name(level, export_index) != "BHSPLevelInfo")
        return false;
    const auto list = pkg_assets::properties::export_properties(level, export_index);
    if (!list)
        return false;
    const auto* found = pkg_assets::properties::find_property(*list, level, "bUseVisionOverlay");
    const auto* value = found ? std::get_if<pkg_assets::properties::Bool>(&found->value) : nullptr;
    return value && !value->value;
}

} // namespace world::nav
