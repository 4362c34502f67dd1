#include "player/body/load.hpp"

#include "pkg_assets/properties.hpp"

namespace player::body::load {

std::optional<std::size_t> find_bone(const render::skinned::SkinnedModel& model, std::string_view name)
{
    const auto& bones = model.mesh.bones;
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (pkg_assets::properties::eq_ignore_case(bones[i].name, name))
            return i;
    return std::nullopt;
}

} // namespace player::body::load
