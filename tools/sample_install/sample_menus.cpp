#include "sample_menus.hpp"

#include "game/menus/menu_textures.hpp"
#include "sample_hud.hpp"
#include "sample_pictogram.hpp"
#include "sample_weapon_kit.hpp"

#include <cmath>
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
    // A slightly clear frame keeps its captions readable over a bright world behind it.
    const bool slight = name.find("SlightTransparent") != std::string_view::npos;
    const bool clear = name.find("Transparent") != std::string_view::npos;
    return {shade, shade, shade, static_cast<std::uint8_t>(slight ? 235 : clear ? 200 : 255)};
}

using Shape = std::function<bool(float, float)>;

// The shape grown by `by` on every side: a rim that keeps an icon apart from any ground.
Shape grown(Shape shape, float by)
{
    return [shape = std::move(shape), by](float x, float y) {
        for (const float dy : {-by, 0.0f, by})
            for (const float dx : {-by, 0.0f, by})
                if (shape(x + dx, y + dy))
                    return true;
        return false;
    };
}

// A flame standing on (cx, cy + size): a round foot narrowing to a point
// that leans right as it rises.
bool in_flame(float x, float y, float cx, float cy, float size)
{
    const float u = (x - cx) / size, v = (y - cy) / size;
    if (in_disc(u, v, 0, 0.45f, 0.5f))
        return true;
    if (v < -1.0f || v > 0.45f)
        return false;
    const float rise = (0.45f - v) / 1.45f; // 0 at the foot's middle, 1 at the tip
    const float middle = 0.25f * std::sin(rise * 3.0f) * rise;
    return std::abs(u - middle) <= 0.5f * std::pow(1.0f - rise, 0.8f);
}

// Each perk's picture: the medic's red cross, the support's wrench, the
// sharpshooter's scoped rifle, the commando's chevrons, the berserker's axe,
// the firebug's flame and the demolitions' bomb; light-rimmed on a clear
// ground (Texels are stored blue, green, red, alpha).
std::vector<Layer> perk_layers(std::size_t perk)
{
    constexpr Texel rim{225, 225, 225, 255}, steel{105, 100, 98, 255}, dark{40, 38, 36, 255}, wood{40, 85, 140, 255};
    std::vector<Shape> shapes;
    std::vector<Texel> colours;
    const auto add = [&](Shape shape, Texel colour) {
        shapes.push_back(std::move(shape));
        colours.push_back(colour);
    };
    switch (perk) {
    case 0:
        add([](float x, float y) { return in_cross(x, y, 0.3f, 0.86f); }, {40, 40, 215, 255});
        break;
    case 1: { // a spanner lying corner to corner, its open jaw up to the right
        const auto at = [](float x, float y) { return turned(x, y, -0.785f); };
        add([=](float x, float y) {
                const auto [u, v] = at(x, y);
                const bool handle = in_box(u, v, -0.8f, -0.12f, 0.5f, 0.12f);
                const bool head = in_disc(u, v, 0.62f, 0, 0.34f) && !in_box(u, v, 0.6f, -0.13f, 1.2f, 0.13f);
                const bool ring = in_disc(u, v, -0.8f, 0, 0.24f) && !in_disc(u, v, -0.8f, 0, 0.11f);
                return handle || head || ring;
            },
            steel);
        break;
    }
    case 2: // a rifle with its scope, lying along, muzzle to the right
        add([](float x, float y) {
                const bool stock = x >= -0.97f && x <= -0.4f && y >= -0.1f && y <= 0.12f + 0.6f * (-0.4f - x);
                const bool grip = in_box(x + 0.3f * (y - 0.1f), y, -0.42f, 0.08f, -0.22f, 0.46f);
                return stock || grip;
            },
            wood);
        add([](float x, float y) {
                return in_box(x, y, -0.45f, -0.13f, 0.28f, 0.12f) || in_box(x, y, 0.2f, -0.08f, 0.98f, 0.03f) ||
                       in_box(x, y, -0.32f, -0.52f, 0.14f, -0.3f) || in_box(x, y, -0.42f, -0.58f, -0.3f, -0.24f) ||
                       in_box(x, y, 0.12f, -0.58f, 0.26f, -0.24f) || in_box(x, y, -0.2f, -0.32f, -0.1f, -0.12f) ||
                       in_box(x, y, 0.0f, -0.32f, 0.08f, -0.12f);
            },
            dark);
        break;
    case 3: // three rank chevrons, pointing up
        add([](float x, float y) {
                if (std::abs(x) > 0.82f)
                    return false;
                for (const float top : {-0.78f, -0.3f, 0.18f}) {
                    const float d = y - (top + 0.55f * std::abs(x));
                    if (d >= 0.0f && d <= 0.28f)
                        return true;
                }
                return false;
            },
            {40, 175, 230, 255});
        break;
    case 4: { // an axe, its handle from the lower left, the blade up to the right
        const auto at = [](float x, float y) { return turned(x, y, -0.9f); };
        add([=](float x, float y) {
                const auto [u, v] = at(x, y);
                return in_box(u, v, -1.0f, -0.08f, 0.78f, 0.08f);
            },
            wood);
        add([=](float x, float y) {
                const auto [u, v] = at(x, y);
                if (v > 0.12f || v < -0.85f)
                    return false;
                const float half = 0.14f + 0.3f * (-v) / 0.85f;
                return std::abs(u - 0.45f) <= half && in_ellipse(u, v, 0.45f, -0.15f, 0.55f, 0.72f);
            },
            steel);
        break;
    }
    case 5: // a flame with two smaller tongues
        add([](float x, float y) {
                return in_flame(x, y, 0, 0.0f, 0.9f) || in_flame(x, y, -0.45f, 0.3f, 0.45f) ||
                       in_flame(x, y, 0.45f, 0.32f, 0.42f);
            },
            {20, 100, 245, 255});
        add([](float x, float y) { return in_flame(x, y, 0, 0.25f, 0.58f); }, {40, 190, 255, 255});
        add([](float x, float y) { return in_flame(x, y, 0, 0.5f, 0.3f); }, {190, 245, 255, 255});
        break;
    default: // a round bomb with a lit fuse
        add([](float x, float y) {
                return in_disc(x, y, -0.1f, 0.22f, 0.64f) || in_box(x - 0.6f * y, y, 0.06f, -0.6f, 0.44f, -0.32f);
            },
            dark);
        add([](float x, float y) { return in_disc(x, y, -0.32f, 0.0f, 0.14f); }, {120, 115, 110, 255});
        add([](float x, float y) {
                return x > 0.42f && x < 0.72f && std::abs(y + 0.62f - 0.9f * (x - 0.5f) * (x - 0.5f)) < 0.05f;
            },
            {80, 140, 180, 255});
        add([](float x, float y) {
                const auto [u, v] = turned(x - 0.76f, y + 0.7f, 0.4f);
                return in_cross(u, v, 0.06f, 0.24f);
            },
            {60, 220, 255, 255});
        break;
    }
    std::vector<Layer> layers;
    for (const Shape& shape : shapes)
        layers.push_back({grown(shape, 0.07f), rim});
    for (std::size_t i = 0; i < shapes.size(); ++i)
        layers.push_back({shapes[i], colours[i]});
    return layers;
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

std::function<Texel(std::uint32_t, std::uint32_t)> perk_icon_texels(std::size_t perk, bool gold)
{
    std::vector<Layer> layers = perk_layers(perk);
    if (gold)
        for (Layer& layer : layers) {
            const float light = (layer.colour[0] * 0.11f + layer.colour[1] * 0.59f + layer.colour[2] * 0.3f) / 255.0f;
            const float shade = 0.45f + 0.55f * light;
            layer.colour = {static_cast<std::uint8_t>(40 * shade), static_cast<std::uint8_t>(200 * shade),
                            static_cast<std::uint8_t>(255 * shade), layer.colour[3]};
        }
    return [layers = std::move(layers)](std::uint32_t x, std::uint32_t y) {
        return layered_texel(layers, x, y, PERK_ICON_SIDE, PERK_ICON_SIDE);
    };
}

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
        add_picture(
            packages, game::menus::gui::PERK_ICONS[perk], perk_icon_texels(perk, false), PERK_ICON_SIDE, PERK_ICON_SIDE);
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
