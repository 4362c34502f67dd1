#pragma once
// The 2D layer every screen draws with: each frame a drawing system builds a
// painter, appends textured, tinted quads and clickable boxes to it in window
// pixels, hands the boxes to its page and realises the quads on a fixed pool
// of UI image nodes (quad i on slot i, so list order is drawing order).
#include "core/app.hpp"
#include "render/gpu/components.hpp"

#include <pkg_assets/texture.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus::gui {

// min x, min y, max x, max y.
struct Rect {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The rectangle spanned by two corners; a NaN coordinate of b takes a's.
Rect rect_from_corners(float ax, float ay, float bx, float by);

// Colours are RGBA8 packed with byte 0 red, byte 3 alpha.
inline constexpr std::uint32_t WHITE = 0xFFFFFFFFu;

// A colour written 0xAARRGGBB (alpha, red, green, blue from the top byte) in
// the layer's packing.
constexpr std::uint32_t from_argb(std::uint32_t argb)
{
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// A colour from its red, green, blue and alpha bytes in the layer's packing.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

struct GuiQuad {
    std::string label;         // names the quad in dumps; never drawn
    std::uint64_t texture = 0; // index into the realising pool's texture table
    Rect source;               // texels, top-left origin
    Rect target;               // logical pixels
    std::uint32_t color = WHITE;
};

// A clickable region in physical pixels and the action it stands for.
struct GuiHit {
    std::string id;
    Rect rect;
};

// A picture of a texture table: the engine image and its top mip's size.
struct GuiTexture {
    core::Handle<render::gpu::Image> image;
    float width = 0.0f;
    float height = 0.0f;
};

// A served font with the table index of each page's picture (none when the
// page could not be loaded).
struct GuiFont {
    pkg_assets::texture::Font font;
    std::vector<std::optional<std::uint64_t>> pages;
};

// A served GUI widget's layout record (sizes of at most 1 in magnitude are
// fractions of the parent).
struct WidgetLayout {
    std::string caption;
    std::string font; // a served font name, for the font ladder
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float caption_width = 0.0f;
    std::optional<std::uint32_t> color;
    std::uint8_t align = 0; // 1 centre, 2 right, else left
};

// What the menus load once and every painter reads: textures, fonts, widget
// layouts and the served GUI numbers, by lower-case name.
struct Gui {
    std::optional<std::uint64_t> white; // a 1x1 opaque white picture
    std::vector<GuiTexture> textures;
    std::vector<GuiFont> fonts;
    std::map<std::string, WidgetLayout> layouts;
    std::map<std::string, std::optional<std::uint64_t>> texture_names; // failed loads stay, with none
    std::map<std::string, std::uint64_t> font_names;
    std::map<std::string, float> numbers;
    std::vector<std::uint64_t> previews; // the character previews' pictures: profile, then character select
    bool ready = false;
};

struct GuiPainter {
    std::vector<GuiQuad> quads; // drawing order
    float logical_size[2] = {0.0f, 0.0f};
    float virtual_scale[2] = {0.0f, 0.0f}; // logical size over 640 x 480
    float scale_factor = 1.0f;
    std::uint8_t alpha = 255;
    std::vector<GuiHit> hits;
    const Gui* gui = nullptr;
    Rect screen; // physical pixels
    bool has_cursor = false;
    float cursor[2] = {0.0f, 0.0f}; // physical pixels
};

// The painter of one frame on this window.
GuiPainter build_painter(const Gui& gui, const render::gpu::WindowState& window);
// The same drawing into `storage`, emptied first: a caller that hands back the last frame's quads
// keeps their memory, where a fresh list of thousands of quads would be mapped, grown and faulted
// in again every frame.
GuiPainter build_painter(const Gui& gui, const render::gpu::WindowState& window, std::vector<GuiQuad>&& storage);
// The same for a screen that passes its fonts and textures in itself.
GuiPainter build_painter(const render::gpu::WindowState& window);

// Appends a quad with `target` in physical pixels; an empty width or height
// (0 or less, not NaN) appends nothing.
void push_draw_item(GuiPainter& painter, std::uint64_t texture, const Rect& source, const Rect& target,
                    std::uint32_t color, std::string_view label);
void push_label(GuiPainter& painter, std::string_view id, const Rect& rect);

inline constexpr std::size_t MENU_POOL_SIZE = 3000;

// One image node of a pool: quad i of a frame shows on slot i.
struct MenuSlot {
    std::uint64_t index = 0;
};

// A pool of image slots: how many, the z-order of its first slot (each slot
// lies above the one before) and the event a frame with more quads than slots
// writes (none: the rest are dropped silently).
struct SlotPool {
    std::size_t capacity = MENU_POOL_SIZE;
    std::int32_t z_base = 1000;
    std::string_view full_event = "menu_pool_full";
};
inline constexpr SlotPool MENU_POOL{};

template <class Slot>
using SlotQuery = core::Query<const Slot&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                              core::Mut<render::gpu::Visibility>>;

// How many quads a frame shows (at most `pool`) and up to which slot it
// writes (last frame's count, to hide what no longer shows).
struct SlotCounts {
    std::size_t shown = 0;
    std::size_t touched = 0;
};
SlotCounts slot_counts(std::size_t quads, std::size_t pool, std::size_t previous);

// Slot `index` of a frame: quad `index` when it is shown, hidden when it
// showed one last frame, else untouched.
void write_slot(const std::vector<GuiQuad>& quads, const std::vector<GuiTexture>& textures, std::uint64_t index,
                const SlotCounts& counts, core::Mut<render::gpu::UiNode>& node,
                core::Mut<render::gpu::UiImage>& image, core::Mut<render::gpu::Visibility>& visibility);

// Writes the pool's full event for a frame of `quads` quads, when it has one.
void report_full_pool(const SlotPool& pool, std::size_t quads);

// Writes the list onto a pool of `Slot` nodes (texture indices into the Gui's
// table) and updates `shown`, the count of the frame before.
template <class Slot>
void realize_draw_list(const std::vector<GuiQuad>& quads, const Gui& gui, SlotQuery<Slot>& slots, std::size_t& shown,
                       const SlotPool& pool)
{
    if (quads.size() > pool.capacity)
        report_full_pool(pool, quads.size());
    const SlotCounts counts = slot_counts(quads.size(), pool.capacity, shown);
    // A frame that shows nothing after one that showed nothing touches no slot: the pool's
    // thousands of nodes are not walked.
    if (counts.touched > 0)
        for (auto [slot, node, image, visibility] : slots)
            write_slot(quads, gui.textures, slot.index, counts, node, image, visibility);
    shown = counts.shown;
}

// The menus' pool.
void realize_draw_list(const std::vector<GuiQuad>& quads, const Gui& gui, SlotQuery<MenuSlot>& slots,
                       std::size_t& shown);

// Spawns a pool's `Slot` image nodes 0 to capacity - 1, hidden.
template <class Slot>
void spawn_slots(core::Commands& commands, const SlotPool& pool)
{
    for (std::size_t i = 0; i < pool.capacity; ++i)
        commands.spawn(Slot{i}, render::gpu::UiNode{}, render::gpu::UiImage{}, render::gpu::Visibility::Hidden,
                       render::gpu::GlobalZIndex{pool.z_base + static_cast<std::int32_t>(i)});
}

// A realised quad's slot values: the node in logical pixels and the tint as
// sRGB floats.
render::gpu::UiNode slot_node(const GuiQuad& quad);
glm::vec4 slot_color(std::uint32_t color);

// Spawns the menus' pool.
void spawn_menu_slots(core::Commands& commands);

// The lower-cased path's picture in the Gui's table; none for a path never
// asked for or one that failed.
std::optional<std::uint64_t> find_texture(const Gui& gui, std::string_view path);

} // namespace game::menus::gui

namespace game::menus {

// "id:(x0,y0)-(x1,y1)", each coordinate rounded to a whole number.
std::string format_rect(std::string_view id, const gui::Rect& rect);
// format_rect of each hit box, in list order.
std::vector<std::string> format_rects(std::span<const gui::GuiHit> boxes);

} // namespace game::menus
