/*
 * Builds a HUD and a painter by hand and reduces what was painted to labels that a test can
 * compare. hud() fills textures by position, and the widgets, icons and weapons refer to them
 * through the picture constants of the header, so the two must be kept in step. A test hands the
 * results of hud() and painter() to the drawing code, which fills painter.quads, and then reads
 * that list through groups() or quads_of(). The functions share no state, so a test may change its
 * own Hud freely.
 */
#include "hud_fixture.hpp"

namespace hud_fixture {

using game::hud::Hud;
using game::hud::NumericWidget;
using game::hud::SpriteWidget;
using game::menus::gui::GuiTexture;

// The table is sized to 128 so that a code indexes it directly; codes below 32 and 127 itself keep
// a default glyph. With one width for the printable characters, a text's width is its length times
// width: five characters at 8 come to 40 before scaling.
game::menus::gui::GuiFont block_font(std::int32_t width)
{
    game::menus::gui::GuiFont font;
    font.font.characters.resize(128);
    for (std::size_t c = 32; c < 127; ++c)
        font.font.characters[c] = {0, 0, width, 10, 0};
    font.pages = {0};
    return font;
}

Hud hud()
{
    Hud h;
    h.loaded = true;
    h.alpha = 255;
    // The position in this list is the picture index: DIGITS = 1 must be the 132 x 16 entry. A
    // picture added in the middle shifts the ones after it.
    h.textures = {GuiTexture{{}, 64, 28},  GuiTexture{{}, 132, 16}, GuiTexture{{}, 132, 24}, GuiTexture{{}, 1, 1},
                  GuiTexture{{}, 300, 200}, GuiTexture{{}, 32, 32}, GuiTexture{{}, 256, 192}, GuiTexture{{}, 32, 32},
                  GuiTexture{{}, 32, 32},  GuiTexture{{}, 16, 16},  GuiTexture{{}, 16, 16},  GuiTexture{{}, 64, 64}};
    const auto sprite = [&](const char* name, float x) {
        h.sprites[name] = SpriteWidget{BOX, {0, 0, 64, 28}, x, 0.9f, 0, 0, 1.0f, {255, 255, 255, 255}, 0};
    };
    const auto numeric = [&](const char* name, float x) {
        h.numerics[name] = NumericWidget{x, 0.9f, 4, 2, 0, 1.0f, {255, 255, 255, 255}, 0, false};
    };
    float x = 0.0f;
    for (const std::string_view name : game::hud::SPRITE_WIDGETS) {
        sprite(std::string(name).c_str(), x);
        x += 0.02f;
    }
    x = 0.0f;
    for (const std::string_view name : game::hud::NUMERIC_WIDGETS) {
        numeric(std::string(name).c_str(), x);
        x += 0.05f;
    }
    // Eleven cells of 12 texels: cell 10 runs from 120 to 132, the right edge of both digit
    // pictures.
    for (std::uint32_t i = 0; i < 11; ++i) {
        const float u = static_cast<float>(i * 12);
        h.digits_small.coords[i] = {u, 0, u + 12, 16};
        h.digits_big.coords[i] = {u, 0, u + 12, 24};
    }
    h.digits_small.texture = DIGITS;
    h.digits_big.texture = BIG_DIGITS;
    // Font i goes to slot i in both size tables, which works because fonts is still empty here.
    // The waiting fonts pushed next therefore land at FONT_SIZES and FONT_SIZES + 1.
    for (std::size_t i = 0; i < game::hud::FONT_SIZES; ++i) {
        h.fonts.push_back({"Font" + std::to_string(i), block_font(8)});
        h.fonts_by_size[i] = i;
        h.small_fonts_by_size[i] = i;
    }
    h.fonts.push_back({"Waiting0", block_font(10)});
    h.fonts.push_back({"Waiting1", block_font(6)});
    h.waiting_fonts = {game::hud::FONT_SIZES, game::hud::FONT_SIZES + 1};
    h.white = WHITE;
    h.clock_circle = CIRCLE;
    h.bio_circle = CIRCLE;
    h.inventory_background = BAR_BG;
    h.selected_inventory_background = BAR_BG;
    h.inventory_x = 0.3f;
    h.inventory_y = 0.1f;
    h.inventory_box_width = 0.1f;
    h.inventory_box_height = 0.05f;
    h.border_size = 0.005f;
    h.inventory_fade_time = 0.5f;
    for (game::hud::PerkIcons& icons : h.perk_icons)
        icons = {PERK, PERK_GOLD};
    h.vet_star = STAR;
    h.vet_star_gold = STAR_GOLD;
    h.vet_star_size = 12.0f;
    h.veterancy_mat_scale_factor = 1.0f;
    h.enemy_health_bar_length = 50.0f;
    h.enemy_health_bar_height = 6.0f;
    h.health_bar_cutoff_dist = 3000.0f;
    for (game::hud::DamageSplash& splash : h.damage_splashes)
        splash = {SPLASH, std::nullopt, 1.0f};
    h.gore_splash = SPLASH;
    // The returned pointer is used in the same statement, before the next weapon is inserted.
    const auto weapon = [&](const char* path, game::hud::AmmoLayout layout) {
        game::hud::WeaponHud w;
        w.hud_image = ICON;
        w.selected_hud_image = ICON;
        w.layout = std::move(layout);
        h.weapons[path] = w;
        return &h.weapons[path];
    };
    weapon("bhmod.single", {})->torch = true;
    weapon("bhmod.law", {game::hud::AmmoKind::Single, "LawRocketIcon"});
    weapon("bhmod.shotgun", {game::hud::AmmoKind::Shotgun, ""});
    weapon("bhmod.syringe", {})->is_syringe = true;
    weapon("bhmod.welder", {})->is_welder = true;
    weapon("bhmod.mp7mmedicgun", {})->is_medic_gun = true;
    weapon("bhmod.huskgun", {game::hud::AmmoKind::Single, "HuskAmmoIcon"})->is_husk_gun = true;
    return h;
}

game::menus::gui::GuiPainter painter(std::uint32_t width, std::uint32_t height, float scale)
{
    render::gpu::WindowState window;
    window.physical_width = width;
    window.physical_height = height;
    window.scale_factor_override = scale;
    game::menus::gui::GuiPainter p = game::menus::gui::build_painter(window);
    p.alpha = 255;
    return p;
}

std::vector<std::string> groups(const game::menus::gui::GuiPainter& painter)
{
    std::vector<std::string> out;
    for (const game::menus::gui::GuiQuad& q : painter.quads) {
        const std::string group = q.label.substr(0, q.label.find('\''));
        // A label without a quote equals its group and gets an entry even when repeated; glyph
        // labels such as "A'1'" and "A'2'" add one "A" between them.
        if (out.empty() || out.back() != group || group == q.label)
            out.push_back(group);
    }
    return out;
}

std::vector<game::menus::gui::GuiQuad> quads_of(const game::menus::gui::GuiPainter& painter, std::string_view prefix)
{
    std::vector<game::menus::gui::GuiQuad> out;
    for (const game::menus::gui::GuiQuad& q : painter.quads)
        if (q.label.starts_with(prefix))
            out.push_back(q);
    return out;
}

} // namespace hud_fixture
