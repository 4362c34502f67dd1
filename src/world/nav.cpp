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
