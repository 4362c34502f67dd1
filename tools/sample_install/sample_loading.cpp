#include "sample_loading.hpp"

#include "sample_text.hpp"

#include "pkg_assets_testing/asset_builders.hpp"

#include <algorithm>
#include <string>

namespace havenrun::sample {
namespace {

constexpr std::uint32_t BACKGROUND_W = 512, BACKGROUND_H = 384;

// Two backgrounds (dusk and ember), each with the game's title in a lighter
// shade of its own colours, and a preview picture for each map.
ByteVec loading_package()
{
    t::PackageWriter writer;
    const Coverage title = text_coverage("HAVENRUN", 52, true);
    const auto dusk = [](std::uint32_t x, std::uint32_t y) {
        return Texel{static_cast<std::uint8_t>(90 + y / 4), static_cast<std::uint8_t>(30 + x / 16), 40, 255};
    };
    add_sized_texture(writer, "Dusk", BACKGROUND_W, BACKGROUND_H,
                      with_words(dusk, title, {0.36f, 0.62f}, BACKGROUND_W, BACKGROUND_H, {255, 200, 150, 255},
                                 {70, 20, 30, 255}));
    const auto ember = [](std::uint32_t x, std::uint32_t y) {
        return Texel{20, static_cast<std::uint8_t>(30 + y / 16), static_cast<std::uint8_t>(160 + x / 8), 255};
    };
    add_sized_texture(writer, "Ember", BACKGROUND_W, BACKGROUND_H,
                      with_words(ember, title, {0.36f, 0.62f}, BACKGROUND_W, BACKGROUND_H, {60, 150, 255, 255},
                                 {10, 15, 110, 255}));
    add_sized_texture(writer, "SampleShot", 96, 64, [](std::uint32_t x, std::uint32_t y) {
        const bool line = x % 16 == 0 || y % 16 == 0;
        return line ? Texel{230, 230, 230, 255} : Texel{60, 150, 70, 255};
    });
    add_sized_texture(writer, "HallShot", 96, 64, [](std::uint32_t x, std::uint32_t y) {
        const bool line = (x + y) % 12 == 0;
        return line ? Texel{230, 230, 230, 255} : Texel{200, 60, 180, 255};
    });
    return writer.build();
}

// A bitmap font of DejaVu Sans at `size` pixels: printable Latin-1 on one
// white page whose alpha is the glyphs' coverage. A font named with "DS"
// (drop shadow) also darkens each glyph one pixel down and right; an
// outlined one is bold and ringed in dark grey, so that it reads over any
// ground in any tint.
void add_font(t::PackageWriter& writer, const std::string& name, std::uint32_t size, bool outlined)
{
    const GlyphSheet sheet = glyph_sheet(size, outlined);
    const bool shadowed = name.ends_with("DS");
    const Coverage& page = sheet.page;
    const auto ring = [&](std::uint32_t x, std::uint32_t y) {
        std::uint8_t most = 0;
        for (int dy = -1; dy <= 2; ++dy)
            for (int dx = -1; dx <= 2; ++dx) {
                const long px = static_cast<long>(x) + dx, py = static_cast<long>(y) + dy;
                if (px >= 0 && py >= 0)
                    most = std::max(most, page.at(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py)));
            }
        return most;
    };
    const std::int32_t texture =
        add_sized_texture(writer, name + "_Page0", page.width, page.height, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t glyph = page.at(x, y);
            std::uint8_t shadow = shadowed && x > 0 && y > 0 ? page.at(x - 1, y - 1) : 0;
            if (outlined)
                shadow = std::max(shadow, ring(x, y));
            const std::uint8_t alpha = std::max(glyph, shadow);
            // The ring is a dark grey rather than black, so that it never reads as a hole in the picture.
            const std::uint32_t ground = outlined ? 48 : 0;
            const auto white = static_cast<std::uint8_t>(alpha ? ground + (255 - ground) * glyph / alpha : 255);
            return Texel{white, white, white, alpha};
        });
    t::FontSpec font;
    font.textures = {texture};
    font.glyphs = sheet.glyphs;
    writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "Font"),
                                    .name = name,
                                    .data = t::concat({t::PropertyWriter(writer).bytes(), t::font_body(font)})});
}

// The fewest pixels a sample font's glyphs are drawn at: the served menus
// set some lists and titles in their smallest sizes at every resolution.
// The size-7 font stays as it is: the scoreboard sets its rows in it at small
// resolutions, where taller rows would push its boxes out of their places.
constexpr std::uint32_t SMALLEST_FONT_PIXELS = 12;
constexpr std::uint32_t SMALLEST_RAISED_SIZE = 8;

// The fonts `prefix` + each size ("18", or "18DS" for a shadowed one), none
// from size 8 up smaller than SMALLEST_FONT_PIXELS; the HUD's own shadowed ones
// are outlined too.
ByteVec font_package(const char* prefix, std::initializer_list<const char*> sizes, bool outline_shadowed = false)
{
    t::PackageWriter writer;
    for (const char* size : sizes) {
        const std::string name = std::string(prefix) + size;
        const auto asked = static_cast<std::uint32_t>(std::stoul(size));
        const auto pixels = asked < SMALLEST_RAISED_SIZE ? asked : std::max(asked, SMALLEST_FONT_PIXELS);
        add_font(writer, name, pixels, outline_shadowed && name.ends_with("DS"));
    }
    return writer.build();
}

// The seven perks' names, level effects and next-level requirements. The
// requirements name their goals outright: a "%x" would show as "?", since
// the game keeps no count toward them.
std::string perk_texts()
{
    static const char* const sections[7][3] = {
        {"BHVetFieldMedic", "Field Medic", "Heal teammates for 200 health"},
        {"BHVetSupportSpec", "Support Specialist", "Weld 1000 points of doors"},
        {"BHVetSharpshooter", "Sharpshooter", "Get 30 headshot kills"},
        {"BHVetCommando", "Commando", "Kill 10 stalkers with rifles"},
        {"BHVetBerserker", "Berserker", "Deal 5000 damage with melee"},
        {"BHVetFirebug", "Firebug", "Deal 5000 damage with fire"},
        {"BHVetDemolitions", "Demolitions", "Deal 5000 damage with explosives"},
    };
    std::string out;
    for (const auto& [section, name, requirement] : sections) {
        out += std::string("[") + section + "]\nVeterancyName=\"" + name + "\"\n";
        for (int level = 0; level <= 6; ++level)
            out += "LevelEffects[" + std::to_string(level) + "]=\"Level " + std::to_string(level) + ": " + name +
                   " skills grow " + std::to_string(10 * level) + "% stronger.\"\n";
        // The third names its goal by a figure of the served game's perk code, which no text gives.
        out += std::string("Requirements[0]=\"") + requirement + "\"\nRequirements[1]=\"Survive 3 waves\"\n" +
               "Requirements[2]=\"Reach %x kills in one game\"\n";
    }
    return out;
}

} // namespace

void add_level_summary(t::PackageWriter& writer, const char* title, const char* author, const char* shot)
{
    const std::int32_t textures = writer.add_import({"Core", "Package", 0, LOADING_TEXTURES});
    const std::int32_t picture = writer.add_import({"Engine", "Texture", textures, shot});
    t::PropertyWriter properties(writer);
    properties.add_string("Title", title).add_string("Author", author).add_object("ScreenShot", picture);
    writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "LevelSummary"),
                                    .name = "LevelSummary",
                                    .data = properties.bytes()});
}

void write_loading_files(t::InstallWriter& install, const char* first_map, const char* second_map)
{
    install.file("System/defuser.ini", std::string("[GUIV9x.VexonServerLoading]\nBackgrounds=") + LOADING_TEXTURES +
                                           ".Dusk\nBackgrounds=" + LOADING_TEXTURES + ".Ember\n"
                                           "[DefaultPlayer]\nName=Survivor\n");
    install.file("System/BHMod.int",
                 "[BHGameType]\n"
                 "BHHints=(\"Weld a door shut to hold the zeds back while you reload.\","
                 "\"Call \\\"Trader!\\\" when the wave ends and follow the trail to the open shop.\")\n" +
                     perk_texts());
    install.file(std::filesystem::path("System") / (std::string(first_map) + ".int"),
                 "[LevelSummary]\nTitle=\"Havenrun Sample\"\n[LevelInfo0]\nTitle=\"Sample Farm\"\n");
    install.file(std::filesystem::path("System") / (std::string(first_map) + ".ucl"),
                 "[LevelSummary]\nDescription=\"A quiet farm yard where the first waves come over the fence.\"\n");
    install.file(std::filesystem::path("System") / (std::string(second_map) + ".int"),
                 "[LevelSummary]\nTitle=\"Havenrun Sample Hall\"\n[LevelInfo0]\nTitle=\"Sample Hall\"\n");
    install.file(std::filesystem::path("System") / (std::string(second_map) + ".ucl"),
                 "Map=(Name=\"Sample-Hall\",FallbackDesc=\"A long hall with nowhere to hide.\")\n");
    install.package("Textures", std::string(LOADING_TEXTURES) + ".utx", loading_package());
    install.package("Textures", "QVFonts.utx",
                    font_package("QVBtsrmVr",
                                 {"7", "8", "9", "10", "12", "14", "16", "18", "20", "22", "24", "26", "12DS", "14DS",
                                  "16DS", "18DS", "20DS", "22DS", "24DS", "26DS", "28DS"},
                                 true));
    install.package("Textures", "QVFontsTwo.utx", font_package("QVArial", {"12DS", "14DS", "18DS", "22DS"}));
}

} // namespace havenrun::sample
