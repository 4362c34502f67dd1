#include "sample_menus.hpp"

#include "game/menus/menu_textures.hpp"
#include "sample_hud.hpp"
#include "sample_weapon_kit.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun::sample {
namespace {

constexpr std::uint32_t SIDE = 32;

// A frame: a light two-texel rim around a dark, slightly translucent middle;
// buttons and boxes are lighter. Texels are stored blue, green, red, alpha.
Texel frame_texel(std::string_view name, std::uint32_t x, std::uint32_t y)
{
    const bool rim = x < 2 || y < 2 || x + 2 >= SIDE || y + 2 >= SIDE;
    const bool light = name.find("utton") != std::string_view::npos || name.find("box") != std::string_view::npos ||
                       name.find("Slider") != std::string_view::npos;
    if (rim)
        return {200, 210, 220, 255};
    const auto shade = static_cast<std::uint8_t>((light ? 150 : 40) + y);
    return {shade, shade, shade, static_cast<std::uint8_t>(name.find("Transparent") != std::string_view::npos ? 200 : 255)};
}

// A disc in one of seven hues on a clear ground.
Texel icon_texel(std::size_t perk, std::uint32_t x, std::uint32_t y)
{
    const int dx = static_cast<int>(x) * 2 - static_cast<int>(SIDE), dy = static_cast<int>(y) * 2 - static_cast<int>(SIDE);
    const bool inside = dx * dx + dy * dy < static_cast<int>(SIDE * SIDE);
    const auto hue = static_cast<std::uint8_t>(perk * 36);
    return {hue, static_cast<std::uint8_t>(255 - hue), 180, static_cast<std::uint8_t>(inside ? 255 : 0)};
}

// A weapon's side view for the trader's page: a long dark barrel and stock
// with a coloured band, on a clear ground (64 x 32).
Texel trader_texel(std::size_t index, std::uint32_t x, std::uint32_t y)
{
    const bool body = y >= 12 && y < 20 && x >= 4 && x < 60;
    const bool grip = x >= 18 && x < 26 && y >= 20 && y < 29;
    const bool band = body && x >= 34 && x < 40;
    const auto hue = static_cast<std::uint8_t>(40 + index * 23);
    if (band)
        return {60, hue, 230, 255};
    if (body || grip)
        return {70, 80, 90, 255};
    return {0, 0, 0, 0};
}

struct Picture {
    std::string group; // empty: at the package's top level
    std::string name;
    std::function<Texel(std::uint32_t, std::uint32_t)> texel;
    std::uint32_t width = SIDE;
    std::uint32_t height = SIDE;
};

void add_picture(std::map<std::string, std::vector<Picture>>& packages, std::string_view path,
                 std::function<Texel(std::uint32_t, std::uint32_t)> texel, std::uint32_t width = SIDE,
                 std::uint32_t height = SIDE)
{
    const std::size_t first = path.find('.');
    const std::size_t last = path.rfind('.');
    const std::string group = last > first ? std::string(path.substr(first + 1, last - first - 1)) : std::string();
    packages[std::string(path.substr(0, first))].push_back(
        {group, std::string(path.substr(last + 1)), std::move(texel), width, height});
}

ByteVec package_of(const std::vector<Picture>& pictures)
{
    t::PackageWriter writer;
    std::map<std::string, std::int32_t> groups;
    for (const Picture& picture : pictures) {
        auto [group, fresh] = groups.try_emplace(picture.group, 0);
        if (fresh && !picture.group.empty())
            group->second = writer.add_export(
                t::ExportSpec{.class_ref = writer.import_class("Core", "Package"), .name = picture.group});
        add_sized_texture(writer, picture.name, picture.width, picture.height, picture.texel, group->second);
    }
    return writer.build();
}

} // namespace

void write_menu_textures(t::InstallWriter& install)
{
    std::map<std::string, std::vector<Picture>> packages;
    for (const std::string_view path : game::menus::gui::MENU_TEXTURES) {
        const std::string name(path.substr(path.rfind('.') + 1));
        add_picture(packages, path, [name](std::uint32_t x, std::uint32_t y) { return frame_texel(name, x, y); });
    }
    for (const std::string_view path : game::menus::gui::CLASSIC_TEXTURES) {
        const std::string name(path.substr(path.rfind('.') + 1));
        add_picture(packages, path, [name](std::uint32_t x, std::uint32_t y) { return frame_texel(name, x, y); });
    }
    for (std::size_t perk = 0; perk < game::menus::gui::PERK_ICONS.size(); ++perk)
        add_picture(packages, game::menus::gui::PERK_ICONS[perk],
                    [perk](std::uint32_t x, std::uint32_t y) { return icon_texel(perk, x, y); });
    add_picture(packages, "InterfaceArt_tex.Menu.changeme_texture",
                [](std::uint32_t x, std::uint32_t y) { return frame_texel("changeme", x, y); });
    const std::vector<std::string> traders = weapon_kit::trader_pictures();
    for (std::size_t i = 0; i < traders.size(); ++i)
        add_picture(
            packages, traders[i], [i](std::uint32_t x, std::uint32_t y) { return trader_texel(i, x, y); }, 64, 32);
    for (HudPicture& picture : hud_pictures())
        add_picture(packages, picture.path, std::move(picture.texel), picture.width, picture.height);
    for (const auto& [package, pictures] : packages)
        install.package("Textures", package + ".utx", package_of(pictures));
}

} // namespace havenrun::sample
