#pragma once
// A page another module drew this frame for the menus to show beneath their
// own pages (the new-style buy menu): its quads, and its click targets for
// the menus' frame dump.
#include "game/menus/gui.hpp"

#include <vector>

namespace game::menus::gui {

struct UnderPage {
    std::vector<GuiQuad> quads;
    std::vector<GuiHit> hits;
};

} // namespace game::menus::gui
