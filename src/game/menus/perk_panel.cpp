/*
 * Reads the perk texts out of an ini-style file and draws two of the pause menu's panels from
 * them. load_perk_texts reads the file once and fills a PerkTexts by looking up single keys with
 * int_value, in the section named by perks::perk_class. The drawing functions take that table and
 * a perk index, which they limit to the last perk. Missing texts turn into built-in names, empty
 * strings or shorter lists, so drawing needs no error path.
 */
#include "game/menus/perk_panel.hpp"

#include "game/loading_screen_text.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/perks.hpp"

#include <pkg_assets/install.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus::perk_panel {
namespace {

// Indexed by perk like perks::perk_class, so the order must stay the same as there.
constexpr std::array<std::string_view, PERK_COUNT> BUILT_IN_NAMES{
    "Field Medic", "Support Specialist", "Sharpshooter", "Commando", "Berserker", "Firebug", "Demolitions"};

constexpr std::uint32_t REQUIREMENT_GREY = 0xFFC0C0C0u;

constexpr std::string_view NOT_TRACKED = "not tracked yet";

// A requirement's "%x" is its goal figure, which comes from the served game's
// perk code and not its texts: the row shows a question mark in its place.
std::string shown_requirement(std::string_view row)
{
    std::string shown;
    for (std::size_t at = 0; at < row.size(); ++at) {
        // "Heal %x points" becomes "Heal ? points": the extra step skips the "x". At the last
        // character substr yields just that one, so a closing "%" is copied as it is.
        if (row.substr(at, 2) == "%x") {
            shown += '?';
            ++at;
        } else {
            shown += row[at];
        }
    }
    return shown;
}

const gui::GuiFont* painter_font(const gui::GuiPainter& painter, std::string_view path)
{
    return painter.gui ? gui::find_font(*painter.gui, path) : nullptr;
}

// Without a font the size is zero, and draw_at then draws nothing.
std::pair<float, float> measure(const gui::GuiFont* font, std::string_view text)
{
    return font ? hud::measure_text(*font, text, 1.0f) : std::pair{0.0f, 0.0f};
}

void draw_at(gui::GuiPainter& painter, const gui::GuiFont* font, std::string_view text, float x, float y,
             std::string_view label)
{
    if (font)
        hud::draw_text(painter, *font, text, std::round(x), std::round(y), 1.0f, REQUIREMENT_GREY, label);
}

} // namespace

// Walks the section anew on every call, which suits loading but would be costly in each frame.
std::optional<std::string> int_value(std::string_view text, std::string_view section, std::string_view key)
{
    for (const auto& [name, value] : loading_screen::ini_section(text, section)) {
        if (!pkg_assets::text::equals_ignoring_ascii_case(name, key))
            continue;
        // Trimming comes first so that the quotes are at the ends. A value of one lone quote loses
        // it to the first test and gives an empty text. An empty value is still a value, so a
        // caller's value_or fallback does not replace it.
        std::string_view v = pkg_assets::text::trim(value);
        if (v.starts_with('"'))
            v.remove_prefix(1);
        if (v.ends_with('"'))
            v.remove_suffix(1);
        return std::string(v);
    }
    return std::nullopt;
}

LevelEffects empty_perk_texts() { return {}; }

std::vector<std::string> read_requirements(std::string_view text, std::uint8_t perk)
{
    std::vector<std::string> rows;
    const std::string_view section = perks::perk_class(perk);
    if (section.empty())
        return rows;
    while (rows.size() < MAX_REQUIREMENTS) {
        // The number of rows found is also the next index to ask for. With indices 0, 1 and 3 in
        // the file the result has two rows, as the search ends at the missing 2.
        std::optional<std::string> row = int_value(text, section, fmt::format("Requirements[{}]", rows.size()));
        if (!row)
            break;
        rows.push_back(std::move(*row));
    }
    return rows;
}

PerkTexts load_perk_texts(const std::filesystem::path& install)
{
    const std::string text = loading_screen::read_system_text(install, "BHMod.int");
    PerkTexts texts;
    texts.level_effects = empty_perk_texts();
    for (std::uint8_t perk = 0; perk < PERK_COUNT; ++perk) {
        const std::string_view section = perks::perk_class(perk);
        // The fallback works key by key, so one perk can have its name from the file and another
        // the built-in one.
        texts.names[perk] = int_value(text, section, "VeterancyName").value_or(std::string(BUILT_IN_NAMES[perk]));
        for (std::size_t level = 0; level < PERK_LEVELS; ++level)
            texts.level_effects[perk][level] =
                int_value(text, section, fmt::format("LevelEffects[{}]", level)).value_or("");
        texts.requirements[perk] = read_requirements(text, perk);
    }
    return texts;
}

std::string perk_text_font(float screen_width)
{
    const float w = screen_width;
    // Each limit belongs to the larger size: 1023 gives "9", 1024 gives "12", 1280 gives "14", and
    // 1600 or more gives "18".
    const char* size = w < 800.0f ? "7" : w < 1024.0f ? "9" : w < 1280.0f ? "12" : w < 1600.0f ? "14" : "18";
    return std::string("QVFonts.QVBtsrmVr") + size;
}

void draw_level_effects(gui::GuiPainter& painter, const gui::Rect& box, const PerkTexts& texts, std::uint8_t perk,
                        int level)
{
    const std::size_t p = std::min<std::size_t>(perk, PERK_COUNT - 1);
    // Limits the level at both ends: -1 shows level 0 and 9 shows level 6.
    const std::size_t l = static_cast<std::size_t>(std::clamp(level, 0, static_cast<int>(PERK_LEVELS) - 1));
    gui::push_text(painter, gui::font_for_size("", gui::screen_width(painter)), texts.level_effects[p][l], box,
                   gui::TEXT_GREY, "PerkEffects");
}

void draw_requirements(gui::GuiPainter& painter, const gui::Rect& box, const PerkTexts& texts, std::uint8_t perk)
{
    const std::vector<std::string>& rows = texts.requirements[std::min<std::size_t>(perk, PERK_COUNT - 1)];
    if (rows.empty())
        return;
    const std::string font_path = perk_text_font(gui::screen_width(painter));
    const gui::GuiFont* font = painter_font(painter, font_path);
    // Wider screens get less padding. For a box 400 wide, 1920 x 1080 gives an aspect of about
    // 1.22 and a pad of 8.8, while 4:3 gives 1.67 and 12.
    const float aspect = 3.0f - gui::screen_width(painter) / gui::screen_height(painter);
    const float pad = 0.018f * aspect * (box.x1 - box.x0);
    // Row height is a third of the box less one pixel, whatever the number of rows: a box 300 high
    // has rows of 99, and the third ends at 297.
    const float row_height = (box.y1 - box.y0) / 3.0f - 1.0f;
    const float text_width = (box.x1 - box.x0) - 2.0f * pad;
    // Measured once, as the same words stand in every row; their width also sets where the bar
    // ends.
    const auto [progress_width, progress_height] = measure(font, NOT_TRACKED);
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const float top = box.y0 + static_cast<float>(n) * row_height;
        const float bottom = top + row_height;
        gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border",
                             gui::rect_from_corners(box.x0, top, box.x1, bottom), gui::WHITE,
                             fmt::format("Requirement{}", n));
        // The "%x" is replaced before wrapping, so lines are broken by the text that is really
        // shown. At most two lines are drawn and further ones are dropped.
        const std::vector<std::string> lines =
            gui::wrap_text(painter, font_path, shown_requirement(rows[n]), text_width);
        const std::string text_label = fmt::format("RequirementText{}", n);
        const float first_y = top + aspect * pad - 0.14f * row_height;
        if (!lines.empty())
            draw_at(painter, font, lines[0], box.x0 + pad, first_y, text_label);
        // The second line sits 0.8 of the first one's height below it, closer than a full line, to
        // save room in the row.
        if (lines.size() > 1)
            draw_at(painter, font, lines[1], box.x0 + pad, first_y + 0.8f * measure(font, lines[0]).second,
                    text_label);
        // Progress towards a requirement is not tracked: the row says so and its bar stays an empty frame.
        draw_at(painter, font, NOT_TRACKED, box.x1 - pad - progress_width + 2.0f, bottom - progress_height - 2.0f,
                fmt::format("RequirementProgress{}", n));
        // Fills the space from the left padding to where the progress words begin, on the same
        // strip at the row's bottom.
        gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Innerborder",
                             gui::rect_from_corners(box.x0 + pad, bottom - progress_height, box.x1 - pad - progress_width,
                                                    bottom - 0.5f * pad),
                             gui::WHITE, fmt::format("RequirementBar{}", n));
    }
}

} // namespace game::menus::perk_panel
