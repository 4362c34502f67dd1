/*
 * Draws the loading page each frame through one full-window background node and a fixed pool of
 * quad slots, and hides them when there is no page or window. draw derives the layout from the
 * window size, loads fonts not yet looked for, has paint_page turn the page into quads and hands
 * these to the slots. It also counts the frames drawn and writes LoadingScreenShown on the third.
 * spawn_nodes must have run before, as draw does nothing without the background node. Fonts and
 * pictures are kept in LoadingScreen, so later frames and pages use them again.
 */
#include "game/loading_screen.hpp"

#include "game/menus/gui_text.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>
#include <pkg_assets/texture.hpp>

#include <fmt/format.h>

#include <cmath>

namespace game::loading_screen {
namespace {

namespace gui = menus::gui;
using render::gpu::UiImage;
using render::gpu::Visibility;

// Measuring and drawing must share this scale, or wrapped hints and right-aligned texts would miss
// their edge.
constexpr float TEXT_SCALE = 0.9f;
// The slots lie above it at 10001 to 11024, one level each, so a later quad covers an earlier one.
constexpr std::int32_t BACKGROUND_Z = 10000;

// One row of fonts for windows narrower than `below` and not already taken by an earlier row.
struct FontTier {
    float below;
    const char* loading;
    const char* hint;
};
// Must stay in ascending order, as the first row that fits is used. A width of exactly 1024 is not
// below 1024 and takes the 1280 row. The infinite last row catches every larger width.
constexpr FontTier FONT_TIERS[] = {
    {800.0f, "QVFonts.QVBtsrmVr14", "QVFontsTwo.QVArial12DS"},
    {1024.0f, "QVFonts.QVBtsrmVr16", "QVFontsTwo.QVArial14DS"},
    {1280.0f, "QVFonts.QVBtsrmVr18", "QVFontsTwo.QVArial18DS"},
    {1600.0f, "QVFonts.QVBtsrmVr20", "QVFontsTwo.QVArial18DS"},
    {INFINITY, "QVFonts.QVBtsrmVr22", "QVFontsTwo.QVArial22DS"},
};

float line_width(const gui::GuiFont& font, std::string_view text)
{
    return hud::measure_text(font, text, TEXT_SCALE).first;
}

// Looks up every font of the layout not yet in the cache, once per run.
void load_fonts(LoadingScreen& screen, const LoadingLayout& layout, const std::filesystem::path& install,
                core::Assets<render::gpu::Image>& images)
{
    // This runs every frame a page is up, so the check spares opening the package set once the
    // fonts are known. A font that was looked for and is missing counts as known too.
    bool all_known = true;
    for (const std::string& path : layout.fonts)
        all_known = all_known && screen.fonts.contains(path);
    if (all_known)
        return;
    const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(install);
    std::vector<std::string> not_found;
    hud::TextureCache cache{screen.images, not_found, set, images, screen.texture_paths};
    for (const std::string& path : layout.fonts) {
        // Checked again for each font because a layout can name one twice: at 1280 x 720 the hint
        // and the title both use QVFontsTwo.QVArial18DS.
        if (screen.fonts.contains(path))
            continue;
        const auto object = pkg_assets::package_set::find_object_by_path(set, path, "Font");
        auto font = object ? std::optional(pkg_assets::texture::read_font(*object->package, object->index))
                           : std::nullopt;
        // The outer level is empty when no such object exists, the inner one when the object could
        // not be read as a font. Both end the same way.
        if (!font || !*font) {
            havenrun::write_event("loading_screen_font", fmt::format("font={} missing=true", havenrun::field_value(path)));
            // The empty entry stops the search and the log line from repeating every frame.
            screen.fonts.emplace(path, std::nullopt);
            continue;
        }
        gui::GuiFont loaded{std::move(**font), {}};
        // One page is added per texture and in the same order, so both lists can share an index.
        for (const pkg_assets::package::ObjectRef page : loaded.font.textures)
            loaded.pages.push_back(hud::texture_image(cache, object->package, page));
        screen.fonts.emplace(path, std::move(loaded));
    }
}

// Null both for a font not yet looked for and for a missing one. The pointer leads into a
// std::map, where adding other fonts does not move it.
const gui::GuiFont* cached_font(const LoadingScreen& screen, const std::string& path)
{
    const auto found = screen.fonts.find(path);
    return found != screen.fonts.end() && found->second ? &*found->second : nullptr;
}

// The background node shows the page's picture (its top 1024 x 768 texels at
// most), or nothing over its black colour.
void show_background(const LoadingScreen& screen, core::Mut<UiImage>& image, core::Mut<Visibility>& visibility)
{
    UiImage& node = *image;
    const auto& background = screen.page->background;
    // The index is checked again, so one outside the list gives a black page and no read past the
    // end.
    if (background && *background < screen.images.size()) {
        const gui::GuiTexture& picture = screen.images[*background];
        node.image = picture.image;
        // A 2048 x 1024 picture is cut to 1024 x 768, while a 512 x 256 one is used whole.
        node.rect = glm::vec4(0.0f, 0.0f, std::min(picture.width, 1024.0f), std::min(picture.height, 768.0f));
        node.color = glm::vec4(1.0f);
    } else {
        node.image = {};
        node.rect.reset();
        // Fully transparent, so the black background colour given in spawn_nodes is what remains
        // to be seen.
        node.color = glm::vec4(0.0f);
    }
    visibility.set_if_neq(Visibility::Visible);
}

} // namespace

// All positions are physical pixels. For 1024 x 768 the preview runs from (548, 32) to about
// (986.9, 361.1), the title starts at (552, 35) and the author at (562, 57).
LoadingLayout loading_layout(float width, float height)
{
    const float W = width;
    const float H = height;
    LoadingLayout layout;
    layout.width = W;
    layout.height = H;
    layout.right = 0.99f * W;
    layout.loading_top = 0.48f * H;
    layout.map_top = 0.6f * H;
    layout.hint_x = 0.05f * W;
    layout.hint_y = 0.8f * H;
    layout.hint_w = 0.93f * W;
    // Both sides are three sevenths of the window's, so the preview has the window's shape and not
    // that of its picture.
    const float preview_w = 3.0f * W / 7.0f;
    const float preview_h = 3.0f * H / 7.0f;
    const float cx = std::trunc(0.5f * W);
    // Centres the preview in the right half. At a width of 1024, cx is 512 and the preview 438.9
    // wide; half of the 73.1 left over is 36.6, which gives 548 after truncation.
    const float px = std::trunc((cx - preview_w) * 0.5f + cx);
    // Of the space left in the upper half, three fifths go above the preview and two fifths below.
    // At a height of 768 that is 3 * 54.9 / 5 = 32.9, truncated to 32.
    const float py = std::trunc(3.0f * (0.5f * H - preview_h) / 5.0f);
    layout.preview = gui::rect_from_corners(px, py, px + preview_w, py + preview_h);
    const bool tall = H >= 581.0f;
    layout.title_x = px + 4.0f;
    layout.title_y = py + 3.0f;
    layout.author_x = px + 14.0f;
    layout.author_y = py + 3.0f + (tall ? 22.0f : 18.0f);
    // Only the width chooses these two fonts; the title's font below depends on the height.
    for (const FontTier& tier : FONT_TIERS) {
        if (W < tier.below) {
            layout.fonts[0] = tier.loading;
            layout.fonts[1] = tier.hint;
            break;
        }
    }
    layout.fonts[2] = tall ? "QVFontsTwo.QVArial18DS" : "QVFontsTwo.QVArial22DS";
    return layout;
}

// Fills each line with as many words as fit and starts a new one at every '|'. "A||B" gives three
// lines, the middle one empty, and an empty hint gives one empty line.
std::vector<std::string> hint_lines(const gui::GuiFont& font, std::string_view hint, float width)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t bar = hint.find('|', start);
        const std::string_view paragraph = hint.substr(start, bar == std::string_view::npos ? bar : bar - start);
        std::string line;
        // The end of the paragraph counts as a blank, which yields the last word. `at` then
        // becomes size + 1 and ends the loop.
        for (std::size_t at = 0; at <= paragraph.size();) {
            const std::size_t blank = std::min(paragraph.find(' ', at), paragraph.size());
            const std::string_view word = paragraph.substr(at, blank - at);
            at = blank + 1;
            // Several blanks in a row produce empty words; skipping them joins the words with a
            // single blank.
            if (word.empty())
                continue;
            // The first word of a line is taken without measuring, so a word wider than the whole
            // width stands alone and runs past it instead of looping or vanishing.
            if (line.empty()) {
                line = word;
                continue;
            }
            std::string candidate = line + " " + std::string(word);
            // The whole candidate is measured, including the blank. A line exactly as wide as the
            // limit still fits.
            if (line_width(font, candidate) > width) {
                lines.push_back(std::move(line));
                line = word;
            } else {
                line = std::move(candidate);
            }
        }
        // Adds the unfinished last line, or an empty one for an empty paragraph, which keeps its
        // place as a gap on the page.
        lines.push_back(std::move(line));
        if (bar == std::string_view::npos)
            return lines;
        start = bar + 1;
    }
}

// The order of drawing matters, since quads pushed later lie above earlier ones. Texts whose font
// is missing are left out, while the preview needs no font.
void paint_page(gui::GuiPainter& painter, const LoadingPage& page, const LoadingLayout& layout,
                const std::vector<gui::GuiTexture>& images, const gui::GuiFont* const fonts[3])
{
    const auto right_aligned = [&](const gui::GuiFont& font, std::string_view text, float right, float top,
                                   std::string_view label) {
        // The left edge follows from the measured width and is rounded to a whole pixel: right
        // 1013.76 and width 200.3 give 813.
        hud::draw_text(painter, font, text, std::round(right - line_width(font, text)), std::round(top), TEXT_SCALE,
                       gui::WHITE, label);
    };
    if (const gui::GuiFont* font = fonts[0]) {
        right_aligned(*font, LOADING_TEXT, layout.right, layout.loading_top, "loading");
        right_aligned(*font, page.map_name, layout.right, layout.map_top, "map_name");
    }
    if (const gui::GuiFont* font = fonts[1]) {
        // A fixed sample gives every line the same height, whatever letters it has. Line k starts
        // k heights below hint_y.
        const float line_height = hud::measure_text(*font, "Wqg|", TEXT_SCALE).second;
        const std::vector<std::string> lines = hint_lines(*font, page.hint, layout.hint_w);
        for (std::size_t k = 0; k < lines.size(); ++k)
            right_aligned(*font, lines[k], layout.hint_x + layout.hint_w,
                          layout.hint_y + static_cast<float>(k) * line_height, "hint");
    }
    // Comes before title and author because their positions lie within the preview's rectangle,
    // and its quad would otherwise cover them.
    if (page.preview && *page.preview < images.size()) {
        const gui::GuiTexture& picture = images[*page.preview];
        // The source is the whole picture, which is stretched to the preview's rectangle.
        gui::push_draw_item(painter, *page.preview, {0.0f, 0.0f, picture.width, picture.height}, layout.preview,
                            gui::WHITE, "preview");
    }
    const gui::GuiFont* font = fonts[2];
    // This also leaves out the author, who is named only under a real title.
    if (!font || page.title.empty() || pkg_assets::text::equals_ignoring_ascii_case(page.title, "untitled"))
        return;
    hud::draw_text(painter, *font, page.title, layout.title_x, layout.title_y, TEXT_SCALE, gui::WHITE, "title");
    // "Anonymous" is compared exactly, unlike "untitled" above, where case does not matter.
    if (!page.author.empty() && page.author != "Anonymous")
        hud::draw_text(painter, *font, "By " + page.author, layout.author_x, layout.author_y, TEXT_SCALE,
                       gui::WHITE, "author");
}

std::string layout_fields(const LoadingLayout& layout, std::size_t quads)
{
    // Rounds only the logged figures; drawing works with the unrounded layout. A right edge of
    // 1013.76 is logged as 1014.
    const auto whole = [](float value) { return pkg_assets::text::plain(std::round(value)); };
    return fmt::format("screen={}x{} right={} loading_top={} map_top={} hint=({},{},w={}) preview=({},{})-({},{}) "
                       "fonts=[{} {} {}] quads={}",
                       pkg_assets::text::plain(layout.width), pkg_assets::text::plain(layout.height),
                       whole(layout.right), whole(layout.loading_top), whole(layout.map_top), whole(layout.hint_x),
                       whole(layout.hint_y), whole(layout.hint_w), whole(layout.preview.x0),
                       whole(layout.preview.y0), whole(layout.preview.x1), whole(layout.preview.y1), layout.fonts[0],
                       layout.fonts[1], layout.fonts[2], quads);
}

void spawn_nodes(core::Commands commands)
{
    using render::gpu::Val;
    commands.spawn(render::gpu::UiNode{Val::px(0.0f), Val::px(0.0f), Val::percent(100.0f), Val::percent(100.0f)},
                   UiImage{}, render::gpu::BackgroundColor{glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)}, Visibility::Hidden,
                   render::gpu::GlobalZIndex{BACKGROUND_Z}, LoadingBackground{});
    // The index goes into both the depth and the slot, so quad order becomes stacking order.
    // Everything starts hidden until draw has a page.
    for (std::size_t i = 0; i < LOADING_SLOTS; ++i)
        commands.spawn(render::gpu::UiNode{}, UiImage{}, Visibility::Hidden,
                       render::gpu::GlobalZIndex{BACKGROUND_Z + 1 + static_cast<std::int32_t>(i)}, LoadingSlot{i});
}

// Runs every frame, with or without a page. `filled` remembers between frames how many slots were
// in use.
void draw(core::ResMut<LoadingScreen> screen_res, core::MessageWriter<LoadingScreenShown> shown,
          std::optional<core::Res<world::map::MapRequest>> request,
          std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images, core::Res<core::FrameCount> frames,
          core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
          core::Query<core::Mut<UiImage>, core::Mut<Visibility>, core::With<LoadingBackground>> backgrounds,
          core::Query<const LoadingSlot&, core::Mut<render::gpu::UiNode>, core::Mut<UiImage>, core::Mut<Visibility>>
              slots,
          core::Local<std::size_t> filled)
{
    auto background = backgrounds.single();
    if (!background)
        return;
    auto& [background_image, background_visibility] = *background;
    const render::gpu::WindowState* window = windows.single();
    const LoadingScreen& shown_screen = *screen_res;
    if (!window || !shown_screen.page) {
        background_visibility.set_if_neq(Visibility::Hidden);
        // The slots are walked only if some were filled, so frames without a page don't touch all
        // 1,024 of them.
        if (*filled != 0)
            for (auto [slot, node, image, visibility] : slots)
                visibility.set_if_neq(Visibility::Hidden);
        *filled = 0;
        return;
    }
    LoadingScreen& screen = *screen_res;
    show_background(screen, background_image, background_visibility);
    const LoadingLayout layout = loading_layout(static_cast<float>(window->physical_width),
                                                static_cast<float>(window->physical_height));
    core::Assets<render::gpu::Image> no_images;
    // Must come before the font pointers are fetched and before painting, as it fills the font
    // cache and loads the glyph pages into screen.images.
    load_fonts(screen, layout, request ? (*request)->root : std::filesystem::path(), images ? **images : no_images);
    gui::GuiPainter painter = gui::build_painter(*window);
    const gui::GuiFont* const fonts[3] = {cached_font(screen, layout.fonts[0]), cached_font(screen, layout.fonts[1]),
                                          cached_font(screen, layout.fonts[2])};
    LoadingPage& page = *screen.page;
    paint_page(painter, page, layout, screen.images, fonts);
    // Takes the number of slots filled last frame along with the new number of quads, as a page
    // can need fewer quads than the one before. LOADING_SLOTS is the upper limit.
    const gui::SlotCounts counts = gui::slot_counts(painter.quads.size(), LOADING_SLOTS, *filled);
    // Each node finds its quad by slot.index, so the order in which the query returns the nodes
    // doesn't matter.
    for (auto [slot, node, image, visibility] : slots)
        gui::write_slot(painter.quads, screen.images, slot.index, counts, node, image, visibility);
    *filled = counts.shown;

    // Counts this frame as drawn. The old value is 0 just once per page, so the layout is logged
    // only for its first frame.
    if (page.frames_shown++ == 0)
        havenrun::write_event("loading_screen_layout", layout_fields(layout, painter.quads.size()));
    // The count already includes this frame: it is 1 and 2 on the first two frames, which return
    // here, and 3 on the one that announces.
    if (page.announced || page.frames_shown <= 2)
        return;
    // Keeps later frames from announcing again while frames_shown goes on counting for the hide's
    // log line.
    page.announced = true;
    shown.write(LoadingScreenShown{page.map});
    havenrun::write_event("loading_screen_shown", fmt::format("map={} frames_shown={} frame={}",
                                                              havenrun::field_value(page.map), page.frames_shown,
                                                              frames->value));
}

} // namespace game::loading_screen
