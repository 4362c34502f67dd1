#pragma once
// The character-select window drawn over the profile page: a titled frame,
// a scrolling grid of portraits four to a row with three rows shown, a large
// picture of the highlighted character and OK and Cancel buttons.
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"

#include <cstdint>

namespace game::menus::gui {

struct ModelSelectView {
    std::uint32_t highlighted = 0; // shown as the last character when beyond the table
    std::uint32_t first_row = 0;   // requested; kept within the rows there are
    const MenuData* data = nullptr;
};

// Hit ids "select.drag", "select.cell:N", "select.scroll:-1", "select.scroll:1",
// "select.cancel", "select.ok".
void draw_model_select_page(GuiPainter& painter, const ModelSelectView& view, bool has_preview,
                            std::uint64_t preview);

// The window's inner frame.
Rect model_select_inner_rect(const Gui& gui, const Rect& screen);

// Where the large picture (and the 3D preview) goes.
Rect model_select_image_rect(const Gui& gui, const Rect& screen);

// The window itself, from the served GUI numbers as fractions of the screen.
Rect model_select_window_rect(const Gui& gui, const Rect& screen);

} // namespace game::menus::gui
