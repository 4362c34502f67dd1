#include "zeds/zed.hpp"

#include "zeds/zed/load.hpp"

namespace zeds::zed {

std::string_view damage_type_name(ZedDamageType type)
{
    switch (type) {
    case ZedDamageType::ZombieMelee:
        return "ZombieMelee";
    case ZedDamageType::Slashing:
        return "Slashing";
    case ZedDamageType::Vomit:
        return "Vomit";
    case ZedDamageType::SirenScream:
        return "SirenScream";
    default:
        return "Other";
    }
}

std::optional<std::size_t> class_slot(const ZedClasses& classes, ZedKind kind)
{
    for (std::size_t i = 0; i < classes.list.size(); ++i)
        if (classes.list[i].kind == kind)
            return i;
    return std::nullopt;
}

void ZedPlugin::build(core::App& app) const
{
    app.add_systems(core::PostStartup, load::load_zed_classes);
}

} // namespace zeds::zed
