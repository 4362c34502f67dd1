#pragma once
// The menu pages' looks read from the served game's GUI packages: the layout
// record of every widget a page draws, the GUI numbers of a few classes, the
// menu pictures, the font ladder and a white picture, all into the Gui.
#include "game/menus/gui.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus {

// The widget names read from one GUI package of the install's "System" folder.
struct GuiPackageTable {
    std::string_view file;
    std::vector<std::string> widgets;
};

// The four packages in reading order: "BHGui.u", "GUIV9x.u", the map-voting
// package and "QVInterface.u".
const std::vector<GuiPackageTable>& gui_package_tables();

// The map-voting GUI package's file name.
inline constexpr std::string_view MAP_VOTING_PACKAGE = "MapVoteGUI.u";

// One row of the GUI numbers read from class defaults.
struct ClassValueRow {
    std::string_view class_name;
    std::vector<std::string_view> properties;
};
const std::vector<ClassValueRow>& class_value_rows();

// The font ladder, smallest first.
extern const std::array<std::string_view, 12> FONT_LADDER;

// Fills `gui` from the install (see the file comment), the fixed menu
// pictures first and `extra_textures` after them, and logs "menu_layout".
// Never fails: what is missing is listed in the event.
void build_menu_layout(gui::Gui& gui, const std::filesystem::path& install,
                       const std::vector<std::string>& extra_textures, core::Assets<render::gpu::Image>& images);

// The value 0..1 a pointer at x picks on a slider of that rectangle.
float slider_fraction(const gui::Rect& slider, float x);

} // namespace game::menus
