#include "sample_hud.hpp"
#include "sample_text.hpp"

#include "pkg_assets_testing/script_writer.hpp"

#include <array>
#include <memory>
#include <cstdint>

namespace havenrun::sample {
namespace {

constexpr std::uint32_t DIGIT_W = 12;

// The digits 0 to 9 and the minus sign in DejaVu Sans, each centred in its
// DIGIT_W x h cell, white on clear.
std::function<Texel(std::uint32_t, std::uint32_t)> digit_texels(std::uint32_t h)
{
    auto cells = std::make_shared<std::vector<Coverage>>();
    for (const char* digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-"})
        cells->push_back(text_coverage(digit, std::min<std::uint32_t>(h, 18), true));
    return [cells, h](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t cell = x / DIGIT_W;
        if (cell >= cells->size())
            return Texel{0, 0, 0, 0};
        const Coverage& glyph = (*cells)[cell];
        const long gx = static_cast<long>(x % DIGIT_W) - (static_cast<long>(DIGIT_W) - static_cast<long>(glyph.width)) / 2;
        const long gy = static_cast<long>(y) - (static_cast<long>(h) - static_cast<long>(glyph.height)) / 2;
        const std::uint8_t a = gx < 0 || gy < 0 ? 0 : glyph.at(static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy));
        return Texel{255, 255, 255, a};
    };
}

// A box with a light rim around a dark, slightly clear middle.
Texel box_texel(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t light)
{
    const bool rim = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
    return rim ? Texel{light, light, light, 255} : Texel{30, 25, 25, 190};
}

// Eight icons of 32 x 32 in a row, each a filled disc of its own colour.
Texel icon_texel(std::uint32_t x, std::uint32_t y)
{
    static constexpr std::array<Texel, 8> colours{{{60, 60, 230, 255}, {200, 160, 60, 255}, {120, 200, 200, 255},
                                                   {60, 160, 60, 255}, {200, 200, 200, 255}, {60, 200, 230, 255},
                                                   {80, 220, 80, 255}, {150, 250, 250, 255}}};
    const int dx = static_cast<int>(x % 32) * 2 - 31, dy = static_cast<int>(y) * 2 - 31;
    return dx * dx + dy * dy < 26 * 26 ? colours[x / 32] : Texel{0, 0, 0, 0};
}

// A ring on a clear ground.
Texel ring_texel(std::uint32_t x, std::uint32_t y, std::uint32_t side, Texel colour)
{
    const int dx = static_cast<int>(x) * 2 - static_cast<int>(side) + 1;
    const int dy = static_cast<int>(y) * 2 - static_cast<int>(side) + 1;
    const int r2 = dx * dx + dy * dy;
    const int outer = static_cast<int>(side) - 1;
    return r2 < outer * outer && r2 > (outer - 8) * (outer - 8) ? colour : Texel{0, 0, 0, 0};
}

// Red streaks across a clear picture; `slant` turns them.
Texel splash_texel(std::uint32_t x, std::uint32_t y, std::uint32_t slant)
{
    const bool streak = (x + y * slant) % 16 < 8;
    return streak ? Texel{20, 20, 220, 255} : Texel{0, 0, 60, 90};
}

Texel weapon_icon_texel(std::uint32_t x, std::uint32_t y, bool selected)
{
    const bool body = y > 70 && y < 120 && x > 30 && x < 226;
    const bool grip = y >= 120 && y < 170 && x > 150 && x < 190;
    if (body || grip)
        return selected ? Texel{80, 240, 255, 255} : Texel{200, 200, 200, 255};
    return {0, 0, 0, 0};
}

Texel star_texel(std::uint32_t x, std::uint32_t y, Texel colour)
{
    const int dx = static_cast<int>(x) * 2 - 15, dy = static_cast<int>(y) * 2 - 15;
    return std::abs(dx) + std::abs(dy) < 14 ? colour : Texel{0, 0, 0, 0};
}

using Props = t::PropertyWriter;

std::int32_t hud_texture(t::PackageWriter& w, const char* group, const char* name)
{
    const std::int32_t package = w.add_import({"Core", "Package", 0, HUD_PACKAGE});
    const std::int32_t outer = group ? w.add_import({"Core", "Package", package, group}) : package;
    return w.add_import({"Engine", "Texture", outer, name});
}

Props rect(t::PackageWriter& w, float x1, float y1, float x2, float y2)
{
    Props p(w);
    p.add_float("X1", x1).add_float("Y1", y1).add_float("X2", x2).add_float("Y2", y2);
    return p;
}

struct Place {
    float x, y, offset_x, offset_y, scale;
    std::uint8_t pivot;
};

// The members both widget kinds share.
void placement(Props& widget, const Place& at, std::array<std::uint8_t, 3> tint)
{
    widget.add_float("TextureScale", at.scale)
        .add_byte("DrawPivot", at.pivot)
        .add_float("PosX", at.x)
        .add_float("PosY", at.y)
        .add_float("OffsetX", at.offset_x)
        .add_float("OffsetY", at.offset_y)
        .add_color("Tints", tint[0], tint[1], tint[2], 255);
}

void sprite(Props& p, t::PackageWriter& w, const char* name, std::int32_t texture, const Props& coords,
            const Place& at, std::array<std::uint8_t, 3> tint = {255, 255, 255})
{
    Props widget(w);
    widget.add_object("WidgetTexture", texture).add_struct_props("TextureCoords", "IntBox", coords);
    placement(widget, at, tint);
    p.add_struct_props(name, "SpriteWidget", widget);
}

void numeric(Props& p, t::PackageWriter& w, const char* name, const Place& at, std::int32_t min_digits, bool pad,
             std::array<std::uint8_t, 3> tint = {255, 255, 255})
{
    Props widget(w);
    widget.add_int("MinDigitCount", min_digits).add_int("bPadWithZeroes", pad ? 1 : 0);
    placement(widget, at, tint);
    p.add_struct_props(name, "NumericWidget", widget);
}

void digit_set(Props& p, t::PackageWriter& w, const char* name, std::int32_t texture, float height)
{
    Props set(w);
    set.add_object("DigitTexture", texture);
    for (std::uint32_t i = 0; i < 11; ++i)
        set.add_struct_props("TextureCoords", "IntBox",
                             rect(w, static_cast<float>(i * DIGIT_W), 0.0f, static_cast<float>((i + 1) * DIGIT_W),
                                  height),
                             0, i);
    p.add_struct_props(name, "DigitSet", set);
}

// One widget group of the bottom row: a box, its icon and its digits at `x`.
void group(Props& p, t::PackageWriter& w, const char* bg, const char* icon, const char* digits, float x,
           std::uint32_t icon_cell, std::int32_t box, std::int32_t icons, std::array<std::uint8_t, 3> tint)
{
    constexpr float ROW = 0.94f;
    sprite(p, w, bg, box, rect(w, 0, 0, 64, 28), {x, ROW, 0, 0, 1.0f, 0});
    const float u = static_cast<float>(icon_cell * 32);
    sprite(p, w, icon, icons, rect(w, u, 0, u + 32, 32), {x, ROW, 4, 4, 0.625f, 0});
    if (digits)
        numeric(p, w, digits, {x, ROW, 28, 6, 1.0f, 0}, 0, false, tint);
}

void hud_defaults(Props& p, t::PackageWriter& w)
{
    const std::int32_t box = hud_texture(w, "HUD", "Hud_Box");
    const std::int32_t icons = hud_texture(w, "HUD", "Hud_Icons");
    p.add_byte("BHHUDAlpha", 255);
    group(p, w, "HealthBG", "HealthIcon", "HealthDigits", 0.0125f, 0, box, icons, {255, 255, 255});
    group(p, w, "ArmorBG", "ArmorIcon", "ArmorDigits", 0.125f, 1, box, icons, {120, 160, 255});
    group(p, w, "WeightBG", "WeightIcon", "WeightDigits", 0.2375f, 2, box, icons, {255, 255, 255});
    group(p, w, "GrenadeBG", "GrenadeIcon", "GrenadeDigits", 0.3875f, 3, box, icons, {255, 255, 255});
    group(p, w, "FlashlightBG", "FlashlightIcon", "FlashlightDigits", 0.5f, 7, box, icons, {255, 255, 160});
    sprite(p, w, "FlashlightOffIcon", icons, rect(w, 128, 0, 160, 32), {0.5f, 0.94f, 4, 4, 0.625f, 0});
    group(p, w, "SyringeBG", "SyringeIcon", "SyringeDigits", 0.625f, 0, box, icons, {255, 255, 255});
    group(p, w, "MedicGunBG", "MedicGunIcon", "MedicGunDigits", 0.5125f, 0, box, icons, {255, 255, 255});
    group(p, w, "WelderBG", "WelderIcon", "WelderDigits", 0.625f, 4, box, icons, {255, 255, 255});
    group(p, w, "ClipsBG", "ClipsIcon", "ClipsDigits", 0.625f, 4, box, icons, {255, 255, 255});
    group(p, w, "BulletsInClipBG", "BulletsInClipIcon", "BulletsInClipDigits", 0.7375f, 5, box, icons,
          {255, 255, 255});
    group(p, w, "SecondaryClipsBG", "SecondaryClipsIcon", "SecondaryClipsDigits", 0.85f, 3, box, icons,
          {255, 255, 255});
    for (const char* single : {"M79Icon", "PipeBombIcon", "LawRocketIcon", "ArrowheadIcon", "SingleBulletIcon",
                               "FlameIcon", "FlameTankIcon", "HuskAmmoIcon", "SawAmmoIcon", "ZEDAmmoIcon"})
        sprite(p, w, single, icons, rect(w, 160, 0, 192, 32), {0.7375f, 0.94f, 4, 4, 0.625f, 0});
    sprite(p, w, "CashIcon", icons, rect(w, 192, 0, 224, 32), {0.8f, 0.86f, 0, 0, 0.75f, 0});
    numeric(p, w, "CashDigits", {0.84f, 0.86f, 0, 0, 1.0f, 0}, 0, false, {240, 230, 120});
    digit_set(p, w, "DigitsSmall", hud_texture(w, "HUD", "Hud_Digits"), 16.0f);
    digit_set(p, w, "DigitsBig", hud_texture(w, "HUD", "Hud_Digits_Big"), 24.0f);
    const std::array<int, 9> sizes{26, 24, 22, 20, 18, 16, 14, 12, 10};
    const std::array<int, 9> small{18, 16, 14, 12, 10, 9, 8, 7, 7};
    for (std::uint32_t i = 0; i < 9; ++i) {
        p.add_string("FontArrayNames", "QVFonts.QVBtsrmVr" + std::to_string(sizes[i]), i);
        p.add_string("SmallFontArrayNames", "QVFonts.QVBtsrmVr" + std::to_string(small[i]), i);
    }
    p.add_string("WaitingFontArrayNames", "QVFonts.QVBtsrmVr26", 0);
    p.add_string("WaitingFontArrayNames", "QVFonts.QVBtsrmVr18", 1);
    p.add_object("VetStarMaterial", hud_texture(w, "HUD", "VetStar"))
        .add_object("VetStarGoldMaterial", hud_texture(w, "HUD", "VetStarGold"))
        .add_float("VetStarSize", 12.0f)
        .add_float("VeterancyMatScaleFactor", 1.0f)
        .add_object("WhiteMaterial", hud_texture(w, "HUD", "White"))
        .add_float("EnemyHealthBarLength", 50.0f)
        .add_float("EnemyHealthBarHeight", 6.0f)
        .add_float("HealthBarCutoffDist", 3000.0f)
        .add_object("InventoryBackgroundTexture", hud_texture(w, "HUD", "Inventory_Box"))
        .add_object("SelectedInventoryBackgroundTexture", hud_texture(w, "HUD", "Inventory_Box_Selected"))
        .add_float("InventoryX", 0.3f)
        .add_float("InventoryY", 0.1f)
        .add_float("InventoryBoxWidth", 0.08f)
        .add_float("InventoryBoxHeight", 0.06f)
        .add_float("BorderSize", 0.005f)
        .add_float("InventoryFadeTime", 0.25f);
}

t::ScriptPackageClass splash_class(const char* name, const char* texture, float seconds, bool wobble)
{
    return {name, "Engine.DamageType", [=](Props& p, t::PackageWriter& w) {
                std::int32_t shown = hud_texture(w, nullptr, texture);
                if (wobble)
                    shown = add_object(w, "TexOscillator", "SlashWobble", [&](Props& o) {
                        o.add_object("Material", shown)
                            .add_float("UOscillationRate", 0.5f)
                            .add_float("VOscillationRate", 0.25f)
                            .add_float("UOscillationAmplitude", 0.05f)
                            .add_float("VOscillationAmplitude", 0.1f)
                            .add_byte("UOscillationType", 1);
                    });
                p.add_object("HUDDamageTex", shown).add_float("HUDTime", seconds);
            }};
}

} // namespace

std::vector<HudPicture> hud_pictures()
{
    std::vector<HudPicture> out{
        {"BleakhavenHUD.HUD.Hud_Box", 64, 28, [](auto x, auto y) { return box_texel(x, y, 64, 28, 210); }},
        {"BleakhavenHUD.HUD.Hud_Icons", 256, 32, icon_texel},
        {"BleakhavenHUD.HUD.Hud_Digits", 132, 16, digit_texels(16)},
        {"BleakhavenHUD.HUD.Hud_Digits_Big", 132, 24, digit_texels(24)},
        {"BleakhavenHUD.HUD.Hud_Bio_Clock_Circle", 64, 64,
         [](auto x, auto y) { return ring_texel(x, y, 64, {200, 200, 200, 255}); }},
        {"BleakhavenHUD.HUD.VetStar", 16, 16, [](auto x, auto y) { return star_texel(x, y, {230, 230, 230, 255}); }},
        {"BleakhavenHUD.HUD.VetStarGold", 16, 16, [](auto x, auto y) { return star_texel(x, y, {40, 200, 255, 255}); }},
        {"BleakhavenHUD.HUD.White", 4, 4, [](auto, auto) { return Texel{255, 255, 255, 255}; }},
        {"BleakhavenHUD.HUD.Inventory_Box", 32, 32, [](auto x, auto y) { return box_texel(x, y, 32, 32, 160); }},
        {"BleakhavenHUD.HUD.Inventory_Box_Selected", 32, 32,
         [](auto x, auto y) { return box_texel(x, y, 32, 32, 255); }},
        {"BleakhavenHUD.Splash_Claw", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 1); }},
        {"BleakhavenHUD.Splash_Slash", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 3); }},
        {"BleakhavenHUD.Splash_Vomit", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 2); }},
        {"BleakhavenHUD.Splash_Scream", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 5); }},
        {"BleakhavenHUD.GoreSplashFB", 64, 64, [](auto x, auto y) { return splash_texel(x, y, 7); }},
        {std::string(HUD_PACKAGE) + "." + WEAPON_ICON, 256, 192,
         [](auto x, auto y) { return weapon_icon_texel(x, y, false); }},
        {std::string(HUD_PACKAGE) + "." + WEAPON_ICON_SELECTED, 256, 192,
         [](auto x, auto y) { return weapon_icon_texel(x, y, true); }},
    };
    for (const char* perk : {"Medic", "Support", "SharpShooter", "Commando", "Berserker", "Firebug", "Demolition"})
        out.push_back({std::string("Bleakhaven2HUD.Perk_Icons.Perk_") + perk + "_Gold", 32, 32,
                       [](auto x, auto y) { return ring_texel(x, y, 32, {40, 200, 255, 255}); }});
    return out;
}

void add_hud_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    t::add_script_classes(writer, {
                                      {"HUDBleakhaven", "", hud_defaults},
                                      splash_class("ZombieMeleeDamage", "Splash_Claw", 1.0f, false),
                                      splash_class("DamTypeSlashingAttack", "Splash_Slash", 1.2f, true),
                                      splash_class("DamTypeVomit", "Splash_Vomit", 1.5f, false),
                                      splash_class("SirenScreamDamage", "Splash_Scream", 0.8f, false),
                                  });
}

} // namespace havenrun::sample
