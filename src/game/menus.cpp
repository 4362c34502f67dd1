/*
 * Turns typed settings text into checked values, or into a message that quotes the text as
 * received, and answers name and stack questions for the menus. The functions share no state; the
 * page stack comes in through MenuState.
 */
#include "game/menus.hpp"

#include "pkg_assets/text_read.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace game::menus {

std::expected<float, std::string> parse_mouse_sensitivity(std::string_view text)
{
    const std::string_view trimmed = pkg_assets::text::trim(text);
    const std::optional<float> value = pkg_assets::text::read_f32(trimmed);
    // "inf" and "nan" are no decimal numbers; digits too many for a float are
    // one, out of range.
    const std::string_view body = trimmed.substr(trimmed.starts_with('+') || trimmed.starts_with('-') ? 1 : 0);
    // The cast matters: isdigit is undefined for a negative char.
    const bool decimal = !body.empty() && (std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.');
    if (!value || !decimal)
        return std::unexpected("not a number: " + std::string(text));
    // "-1" is a decimal number, so it gets the range message, not the "not a number" one.
    if (!std::isfinite(*value) || *value < 0.25f || *value > 25.0f)
        return std::unexpected("mouse sensitivity must be 0.25 to 25: " + std::string(text));
    // In double so the hundredths are not disturbed by float rounding of the product.
    return static_cast<float>(std::round(static_cast<double>(*value) * 100.0) / 100.0);
}

std::expected<weapons::weapon::aim::AimMode, std::string> parse_aim_mode(std::string_view text)
{
    const std::string word = pkg_assets::text::ascii_lower(pkg_assets::text::trim(text));
    if (word == "toggle")
        return weapons::weapon::aim::AimMode::Toggle;
    if (word == "hold")
        return weapons::weapon::aim::AimMode::Hold;
    return std::unexpected("not toggle/hold: " + std::string(text));
}

std::string_view page_name(MenuPage page)
{
    switch (page) {
    case MenuPage::Lobby: return "Lobby";
    case MenuPage::Profile: return "Profile";
    case MenuPage::Pause: return "Pause";
    case MenuPage::ModelSelect: return "ModelSelect";
    case MenuPage::Audio: return "Audio";
    case MenuPage::MapVote: return "MapVote";
    }
    // Reached only by a value outside the enum; tab_name falls back to "Perks" instead.
    return "Unknown";
}

std::string_view tab_name(PauseTab tab)
{
    switch (tab) {
    case PauseTab::Perks: return "Perks";
    case PauseTab::Communication: return "Communication";
    case PauseTab::Help: return "Help";
    }
    return "Perks";
}

bool page_open(const MenuState& state, MenuPage page)
{
    return std::ranges::find(state.pages, page) != state.pages.end();
}

// The emptiness check comes first because back() on an empty vector is undefined.
std::optional<MenuPage> top_page(const MenuState& state)
{
    return state.pages.empty() ? std::nullopt : std::optional(state.pages.back());
}

} // namespace game::menus
