// Reading the served game's HUD class: widgets, digit counts, fonts shared by
// several sizes and fonts that fail, splashes with and without a wobble, the
// weapons' layouts and images, and the lines the loader logs.
#include "game/hud_definition.hpp"
#include "base/event_log.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace game::hud {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace t = pkg_assets::testing;

// Adds a texture with one mip level of w * h * 4 equal bytes and returns its reference, which
// other objects can name. The product is taken in size_t so that it can't wrap in 32 bits.
std::int32_t texture(t::PackageWriter& writer, const std::string& name, std::uint32_t w, std::uint32_t h)
{
    t::PropertyWriter p(writer);
    p.add_byte("Format", 5);
    return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .name = name,
                              .data = t::concat({p.bytes(), t::mip_list({{t::ByteVec(std::size_t{w} * h * 4, 90), w, h}})})});
}

// Wraps inner through its Material property and returns the new reference, so calls can be nested
// into a chain. A TexOscillator gets one half of each U/V pair; the missing halves must read back
// as 0, giving rate (0.5, 0), amplitude (0, 0.25) and kind (1, 0).
std::int32_t material(t::PackageWriter& writer, const char* class_name, const std::string& name, std::int32_t inner)
{
    t::PropertyWriter p(writer);
    p.add_object("Material", inner);
    if (std::string_view(class_name) == "TexOscillator")
        p.add_float("UOscillationRate", 0.5f).add_float("VOscillationAmplitude", 0.25f).add_byte("UOscillationType", 1);
    return writer.add_export({.class_ref = writer.import_class("Engine", class_name), .name = name, .data = p.bytes()});
}

t::ByteVec picture_package()
{
    t::PackageWriter writer;
    texture(writer, "Box", 64, 28);
    const std::int32_t splash = texture(writer, "Splash", 32, 32);
    material(writer, "TexOscillator", "Wobble", splash);
    std::int32_t inner = splash;
    // Counting down makes Mod9 wrap the splash and Mod1 the outermost, so a search that starts at
    // Mod1 has nine links to follow before it reaches the texture.
    for (int i = 9; i >= 1; --i)
        inner = material(writer, "TexPanner", "Mod" + std::to_string(i), inner);
    return writer.build();
}

t::ByteVec font_package()
{
    t::PackageWriter writer;
    const std::int32_t page = texture(writer, "Page", 16, 16);
    t::FontSpec font;
    font.textures = {page};
    font.glyphs = {{0, 0, 4, 8, 0}};
    writer.add_export({.class_ref = writer.import_class("Engine", "Font"), .name = "Big",
                       .data = t::concat({t::PropertyWriter(writer).bytes(), t::font_body(font)})});
    // A lone byte stands where the font body should be, so the object is found but can't be read.
    // That is a different failure from Fonts.Nope, which has no export at all.
    writer.add_export({.class_ref = writer.import_class("Engine", "Font"), .name = "Broken",
                       .data = t::concat({t::PropertyWriter(writer).bytes(), t::ByteVec{0x05}})});
    return writer.build();
}

// An import names the class of its target, so the class is derived here from the names
// picture_package gives its exports; a picture of another class needs a branch here. The outer
// package, HudTex, is the file name the test installs.
std::int32_t picture(t::PackageWriter& w, const char* name)
{
    const std::int32_t outer = w.add_import({"Core", "Package", 0, "HudTex"});
    const std::string class_name = std::string_view(name).starts_with("Mod") ? "TexPanner"
                                   : std::string_view(name) == "Wobble"     ? "TexOscillator"
                                                                            : "Texture";
    return w.add_import({"Engine", class_name, outer, name});
}

void hud_defaults(t::PropertyWriter& p, t::PackageWriter& w)
{
    t::PropertyWriter coords(w);
    // X2 is stored as an integer among floats, and the rectangle must still read as 1, 2, 30, 20.
    coords.add_float("X1", 1).add_float("Y1", 2).add_int("X2", 30).add_float("Y2", 20);
    t::PropertyWriter health(w);
    health.add_object("WidgetTexture", picture(w, "Box"))
        .add_struct_props("TextureCoords", "IntBox", coords)
        .add_float("TextureScale", 0.5f)
        .add_byte("DrawPivot", 5)
        .add_float("PosX", 0.1f)
        .add_color("Tints", 10, 20, 30, 40);
    t::PropertyWriter digits(w);
    // 3.0e9 is beyond a 32-bit integer and must be read as 2147483647, not wrapped. The padding
    // flag is a boolean here and the integer 1 for the armour digits, and just the integer turns
    // padding on.
    digits.add_float("MinDigitCount", 3.0e9f).add_bool("bPadWithZeroes", true);
    t::PropertyWriter armour(w);
    armour.add_int("MinDigitCount", -2).add_int("bPadWithZeroes", 1);
    t::PropertyWriter small(w);
    small.add_object("DigitTexture", picture(w, "Box"));
    t::PropertyWriter glyph(w);
    // Y1 is left out and reads as 0, so element 1 becomes 12, 0, 24, 16.
    glyph.add_float("X1", 12).add_float("X2", 24).add_float("Y2", 16);
    small.add_struct_props("TextureCoords", "IntBox", glyph, 0, 1);
    // ArmorBG is an integer where a widget struct belongs. The font slots cover one name in two
    // letter cases, a font that fails to read and one that does not exist; slot 8 of the small
    // fonts and slot 1 of the waiting fonts name Fonts.Big again.
    p.add_byte("BHHUDAlpha", 200)
        .add_struct_props("HealthBG", "SpriteWidget", health)
        .add_int("ArmorBG", 3)
        .add_struct_props("HealthDigits", "NumericWidget", digits)
        .add_struct_props("ArmorDigits", "NumericWidget", armour)
        .add_struct_props("DigitsSmall", "DigitSet", small)
        .add_string("FontArrayNames", "Fonts.Big", 0)
        .add_string("FontArrayNames", "fonts.BIG", 1)
        .add_string("FontArrayNames", "Fonts.Broken", 2)
        .add_string("FontArrayNames", "Fonts.Nope", 3)
        .add_string("SmallFontArrayNames", "Fonts.Big", 8)
        .add_string("WaitingFontArrayNames", "Fonts.Big", 1)
        .add_float("VetStarSize", 12)
        .add_int("EnemyHealthBarLength", 50)
        .add_object("InventoryBackgroundTexture", picture(w, "Box"))
        .add_float("InventoryFadeTime", 0.25f);
}

t::ScriptPackageClass splash(const char* name, const char* shown, float seconds)
{
    // The callback runs later, when the package is built, so it captures by copy. What it copies
    // are pointers, so shown must outlive this call, as string literals do.
    return {name, "", [=](t::PropertyWriter& p, t::PackageWriter& w) {
                p.add_object("HUDDamageTex", picture(w, shown)).add_float("HUDTime", seconds);
            }};
}

t::ByteVec script_package()
{
    t::PackageWriter writer;
    const auto none = [](t::PropertyWriter&, t::PackageWriter&) {};
    // M79GrenadeLauncher has no defaults of its own and takes HuskGun as parent, which must be
    // enough to make it a husk gun, yet it shows its own icon. Single has a null HudImage, so its
    // picture has to come from the path in HudImageRef. Splash classes not listed, such as
    // SirenScreamDamage, are expected in the log as absent.
    t::add_script_classes(
        writer, {
                    {"HUDBleakhaven", "", hud_defaults},
                    splash("ZombieMeleeDamage", "Splash", 0.5f),
                    splash("DamTypeSlashingAttack", "Wobble", 1.0f),
                    splash("DamTypeVomit", "Mod1", 1.5f),
                    {"HuskGun", "", none},
                    {"M79GrenadeLauncher", "HuskGun", none},
                    {"Single", "", [](t::PropertyWriter& p, t::PackageWriter&) {
                         p.add_object("HudImage", 0).add_string("HudImageRef", "HudTex.Box").add_bool("bTorchEnabled", true);
                     }},
                });
    return writer.build();
}

TEST(HudLoad, WithoutTheHudClassNothingLoads)
{
    // Made before read_hud so that the loader's events are captured. With no package installed,
    // the loader still logs hud_loaded once and stops before the fonts.
    const auto events = havenrun::capture_events();
    const t::TempDir dir;
    const t::InstallWriter install(dir.path() / "game");
    core::Assets<render::gpu::Image> images;
    const Hud hud = read_hud(install.root(), images);
    EXPECT_FALSE(hud.loaded);
    EXPECT_EQ(events.count("hud_loaded"), 1u);
    EXPECT_THAT(events.fields_of("hud_loaded"), ElementsAre("found=false"));
    EXPECT_FALSE(events.has("hud_fonts"));
}

TEST(HudLoad, ReadsTheClassAndLogsWhatItFound)
{
    const auto events = havenrun::capture_events();
    const t::TempDir dir;
    t::InstallWriter install(dir.path() / "game");
    // The file names matter: object paths such as HudTex.Box and Fonts.Big start with the
    // package's file name, and the weapon keys start with bhmod.
    install.package("System", "BHMod.u", script_package());
    install.package("Textures", "HudTex.utx", picture_package());
    install.package("Textures", "Fonts.utx", font_package());
    core::Assets<render::gpu::Image> images;
    const Hud hud = read_hud(install.root(), images);
    ASSERT_TRUE(hud.loaded);
    EXPECT_EQ(hud.alpha, 200);

    const SpriteWidget& health = hud.sprites.at("HealthBG");
    EXPECT_EQ(health.coords, (TexelRect{1, 2, 30, 20}));
    EXPECT_EQ(health.pivot, 5);
    EXPECT_EQ((std::array{health.tint.r, health.tint.g, health.tint.b, health.tint.a}),
              (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    EXPECT_FALSE(hud.sprites.contains("ArmorBG")) << "an integer is no widget";
    EXPECT_EQ(hud.numerics.at("HealthDigits").min_digits, 2147483647);
    EXPECT_FALSE(hud.numerics.at("HealthDigits").pad_with_zeroes) << "a boolean reads as 0";
    EXPECT_TRUE(hud.numerics.at("ArmorDigits").pad_with_zeroes);
    EXPECT_EQ(hud.digits_small.coords[1], (TexelRect{12, 0, 24, 16}));
    EXPECT_EQ(hud.digits_small.texture, health.texture) << "one picture decoded once";

    // Slots 0 and 1 and small slot 8 share fonts[0], since names match without regard to case. The
    // waiting list does not share and adds fonts[1]. A slot whose font failed holds no index.
    EXPECT_EQ(hud.fonts_by_size[0], hud.fonts_by_size[1]);
    EXPECT_EQ(hud.small_fonts_by_size[8], hud.fonts_by_size[0]);
    EXPECT_FALSE(hud.fonts_by_size[2]);
    ASSERT_EQ(hud.fonts.size(), 2u) << "the waiting font is loaded a second time";
    EXPECT_EQ(hud.waiting_fonts[1], 1u);
    const auto fonts = events.fields_of("hud_fonts");
    ASSERT_EQ(fonts.size(), 1u);
    // Fonts.Broken was found, so its entry goes on after a colon; Fonts.Nope is listed by name
    // alone.
    EXPECT_THAT(fonts[0], StartsWith("loaded=[Fonts.Big:1pages] missing=[Fonts.Broken:"));
    EXPECT_THAT(fonts[0], testing::EndsWith(" Fonts.Nope]"));
    EXPECT_THAT(fonts[0], testing::Not(HasSubstr("Fonts.Broken Fonts.Broken")));
    EXPECT_THAT(events.fields_of("hud_waiting_fonts"), ElementsAre("loaded=(None, Some(\"Fonts.Big\"))"));

    EXPECT_EQ(hud.damage_splashes[0].time, 0.5f);
    EXPECT_TRUE(hud.damage_splashes[0].texture);
    EXPECT_FALSE(hud.damage_splashes[0].wobble);
    ASSERT_TRUE(hud.damage_splashes[1].wobble);
    EXPECT_EQ(hud.damage_splashes[1].wobble->rate, (std::array<float, 2>{0.5f, 0.0f}));
    EXPECT_EQ(hud.damage_splashes[1].wobble->kind, (std::array<std::uint8_t, 2>{1, 0}));
    EXPECT_FALSE(hud.damage_splashes[2].wobble) << "nine links are more than the search follows";
    const auto splashes = events.fields_of("hud_splashes");
    ASSERT_EQ(splashes.size(), 1u);
    EXPECT_THAT(splashes[0], HasSubstr("ZombieMelee:texture=Some(2),time=0.5,wobble=None "));
    EXPECT_THAT(splashes[0], HasSubstr("Slashing:texture=Some(3),time=1,wobble=Some(Oscillator { rate: (0.5, 0.0), "
                                       "phase: (0.0, 0.0), amplitude: (0.0, 0.25), kind: (1, 0) }) "));
    EXPECT_THAT(splashes[0], HasSubstr("SirenScream:texture=None,time=0,wobble=None gore=None"));

    ASSERT_EQ(hud.weapons.size(), 3u);
    EXPECT_EQ(hud.weapons.at("bhmod.m79grenadelauncher").layout, (AmmoLayout{AmmoKind::Single, "M79Icon"}));
    EXPECT_TRUE(hud.weapons.at("bhmod.m79grenadelauncher").is_husk_gun);
    EXPECT_EQ(hud.weapons.at("bhmod.single").hud_image, health.texture) << "the path of HudImageRef";
    EXPECT_TRUE(hud.weapons.at("bhmod.single").torch);
    const auto loaded = events.fields_of("hud_loaded");
    ASSERT_EQ(loaded.size(), 1u);
    // ArmorBG does not count, which leaves one sprite. What the defaults lack is listed under
    // absent instead of failing the load.
    EXPECT_THAT(loaded[0], StartsWith("sprites=1 numerics=2 textures="));
    EXPECT_THAT(loaded[0], HasSubstr(" missing_textures=[BleakhavenHUD.HUD.Hud_Bio_Clock_Circle "));
    EXPECT_THAT(loaded[0], HasSubstr(" absent=[HealthIcon ArmorBG ArmorIcon "));
    EXPECT_THAT(loaded[0], HasSubstr(" CashDigits FlashlightDigits DigitsBig BHMod.SirenScreamDamage] "));
    EXPECT_THAT(loaded[0], HasSubstr(" BHMod.SirenScreamDamage] alpha=200 weapons=3 layouts=[huskgun:Single(\"HuskAmmoIcon\") "
                                     "m79grenadelauncher:Single(\"M79Icon\")]"));
    EXPECT_THAT(events.fields_of("hud_perk_icons"), ElementsAre("icons=0 stars=0 star_size=12 scale=0"));
    // EnemyHealthBarLength was written as an integer and arrives as 50; the height and cutoff were
    // never set and are logged as 0.
    EXPECT_THAT(events.fields_of("hud_health_bar"), ElementsAre("white=false length=50 height=0 cutoff=0"));
    EXPECT_THAT(events.fields_of("hud_weapon_bar"),
                ElementsAre("x=0 y=0 box_w=0 box_h=0 border=0 fade=0.25 background=Some(Vec2(64.0, 28.0)) "
                            "selected_background=None weapons_with_images=0/3"));
}

} // namespace
} // namespace game::hud
