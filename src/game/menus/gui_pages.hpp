#pragma once
// The lobby and profile pages, drawn for one frame from the served game's GUI
// layout records and a view the menus assemble each frame. Pages only draw
// and add hit boxes; the menus' input acts on the hit ids.
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/perks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game::menus::gui {

struct LobbyPlayer {
    std::string name;
    bool ready = false;
    std::uint8_t perk = perks::NO_PERK; // above 6 shows as no perk
    std::uint8_t level = 0;
};

struct LobbyView {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> wave; // current from 1, total
    std::vector<LobbyPlayer> players;                            // lobby order
    std::string character;                                       // the local player's
    std::uint8_t perk = perks::NO_PERK;
    std::uint8_t level = 0;
    std::string ready_caption = "Ready"; // "Unready" while the local player is ready
    std::int32_t countdown = 0;          // seconds until the match starts by itself
    std::uint8_t difficulty = 1;
    const MenuData* data = nullptr;
};

struct ProfileView {
    std::string character;
    bool portrait_mode = false; // the portrait instead of the 3D preview
    std::uint8_t selected_perk = 0;
    std::uint8_t level = 0;
    const MenuData* data = nullptr;
};

// "Beginner", "Hard", "Suicidal", "Hell on Earth" for 0, 2, 3, 4; else "Normal".
std::string_view difficulty_name(std::uint8_t difficulty);

// The portrait picture of the first character of that name (ASCII case
// ignored); none without one or without its picture.
std::optional<std::uint64_t> portrait_texture(const GuiPainter& painter, const MenuData* data,
                                              std::string_view character);

// The lobby page; hit ids "lobby.perks", "lobby.options", "lobby.ready",
// "lobby.disconnect".
void draw_lobby_page(GuiPainter& painter, const LobbyView& view);

// The profile page; hit ids "profile.drag", "profile.3d", "profile.pick",
// "profile.perk:N", "profile.save".
void draw_profile_page(GuiPainter& painter, const ProfileView& view, bool has_preview, std::uint64_t preview);

// Where the profile page shows the 3D preview.
Rect profile_preview_rect(const Gui& gui, const Rect& screen);

// The footer band of the lobby and profile pages: the bottom 5 % of the screen.
Rect footer_band(const GuiPainter& painter);

// A footer button's top and bottom: 3.5 % of the screen's height, centred in the band.
std::pair<float, float> footer_button_span(const GuiPainter& painter);

} // namespace game::menus::gui
