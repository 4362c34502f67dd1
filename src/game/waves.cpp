#include "game/waves.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace game::waves {

GameData read_game_data(const pkg_assets::package_set::PackageSet& set,
                        const pkg_assets::class_defaults::ClassIndex& classes,
                        const pkg_assets::package::SharedPackage& level, std::uint8_t)
{
    GameData data;
    // The zed classes come from the game type, which is not read yet.
    const std::vector<std::string> zed_classes;
    data.zed_volumes = world::zvolume::load_zvolumes(set, classes, level, zed_classes);
    return data;
}

Squad expand_squad(const std::vector<std::string>& classes, const std::vector<std::int32_t>& counts)
{
    Squad squad;
    const std::size_t pairs = std::min(classes.size(), counts.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        if (classes[i].empty())
            continue;
        for (std::int32_t n = 0; n < counts[i]; ++n)
            squad.push_back(classes[i]);
    }
    return squad;
}

std::string squad_text(const Squad& squad)
{
    std::vector<std::string> names;
    for (const std::string& name : squad) {
        const std::size_t dot = name.rfind('.');
        std::string shown = dot == std::string::npos ? name : name.substr(dot + 1);
        if (shown.ends_with("_STANDARD"))
            shown.resize(shown.size() - std::string_view("_STANDARD").size());
        names.push_back(std::move(shown));
    }
    return fmt::format("{}", fmt::join(names, " "));
}

} // namespace game::waves
