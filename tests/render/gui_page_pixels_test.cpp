// The lobby, profile and character-select pages on a real window (Xvfb) with
// lavapipe, 1280 x 720, realised through the menus' pool of 3000 image
// nodes: nine-slice corners keep their texels, captions sit centred in their
// buttons, and every button's hit box lies on the button drawn.
#include "app_pixels.hpp"
#include "game/menus/gui_pages.hpp"
#include "game/menus/model_select.hpp"
#include "support/gui_fixture.hpp"

namespace render::gpu::testing {
namespace {

using namespace game::menus::gui;

constexpr std::uint32_t W = 1280, H = 720;

// Every frame picture: a top-left quadrant whose texels differ (red 230,
// green 8 x, blue 8 y), then plain green, blue and yellow quadrants.
std::array<std::uint8_t, 4> frame_texel(std::uint32_t x, std::uint32_t y)
{
    if (x < 16 && y < 16)
        return {230, static_cast<std::uint8_t>(8 * x), static_cast<std::uint8_t>(8 * y), 255};
    if (y < 16)
        return {40, 220, 40, 255};
    if (x < 16)
        return {40, 40, 220, 255};
    return {220, 220, 40, 255};
}

bool is_top_left(Pixel p) { return std::abs(p.r - 230) <= 3 && p.g < 130 && p.b < 130; }
bool near(Pixel p, std::array<int, 3> want)
{
    return std::abs(p.r - want[0]) <= 3 && std::abs(p.g - want[1]) <= 3 && std::abs(p.b - want[2]) <= 3;
}

class GuiPagePixels : public WindowPixelTest {
protected:
    GuiPagePixels() : WindowPixelTest(W, H) {}

    void SetUp() override
    {
        WindowPixelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const core::Handle<Image> box = add(image_of(32, 32, frame_texel));
        const core::Handle<Image> white = add(image_of(1, 1, [](auto, auto) {
            return std::array<std::uint8_t, 4>{255, 255, 255, 255};
        }));
        const core::Handle<Image> page = add(image_of(12, 10, [](std::uint32_t x, std::uint32_t) {
            return std::array<std::uint8_t, 4>{255, 255, 255, static_cast<std::uint8_t>(x < 6 ? 255 : 0)};
        }));
        const core::Handle<Image> portrait = add(image_of(64, 128, [](auto, auto) {
            return std::array<std::uint8_t, 4>{180, 90, 200, 255};
        }));
        gui = gui_fixture::synthetic_gui([&](std::string_view path) -> GuiTexture {
            if (path == "White")
                return {white, 1, 1};
            if (path == "Fonts.Page")
                return {page, 12, 10};
            if (path.starts_with("Portraits."))
                return {portrait, 64, 128};
            return {box, 32, 32};
        });
        for (std::uint64_t i = 0; i < MENU_POOL_SIZE; ++i)
            app.world().spawn(MenuSlot{i}, UiNode{}, UiImage{}, Visibility::Hidden,
                              GlobalZIndex{1000 + static_cast<std::int32_t>(i)});
        app.update();
    }

    // Draws one page through the pool and reads the window back.
    template <class Draw>
    CapturedImage show(Draw&& draw)
    {
        const WindowState window = *core::Query<const WindowState&, core::With<PrimaryWindow>>(app.world()).single();
        painter = build_painter(gui, window);
        draw(painter);
        core::Query<const MenuSlot&, core::Mut<UiNode>, core::Mut<UiImage>, core::Mut<Visibility>> slots(app.world());
        realize_draw_list(painter.quads, gui, slots, shown);
        return frame();
    }

    const GuiHit& hit(std::string_view id) const
    {
        const auto found = std::ranges::find(painter.hits, id, &GuiHit::id);
        EXPECT_NE(found, painter.hits.end()) << id;
        static const GuiHit none;
        return found == painter.hits.end() ? none : *found;
    }

    // The top-left corner of a box drawn at whole pixels (x, y) shows the
    // texture's texels one for one.
    static void expect_corner_texels(const CapturedImage& picture, std::uint32_t x, std::uint32_t y)
    {
        for (std::uint32_t j = 0; j < 16; ++j)
            for (std::uint32_t i = 0; i < 16; ++i) {
                const auto want = frame_texel(i, j);
                const Pixel got = pixel_at(picture, x + i, y + j);
                ASSERT_TRUE(near(got, {want[0], want[1], want[2]}))
                    << "texel " << i << "," << j << " at " << x + i << "," << y + j << " is " << got.r << " "
                    << got.g << " " << got.b;
            }
    }

    // The button under the hit box: its four corner quadrants just inside the
    // box's corners, something else just left of it, and its caption (of
    // `caption` colour) centred in it.
    static void expect_button(const CapturedImage& picture, const GuiHit& button, std::array<int, 3> caption)
    {
        SCOPED_TRACE(button.id);
        const Rect b = button.rect;
        const auto x0 = static_cast<std::uint32_t>(std::ceil(b.x0)) + 2, y0 = static_cast<std::uint32_t>(std::ceil(b.y0)) + 2;
        const auto x1 = static_cast<std::uint32_t>(std::floor(b.x1)) - 3, y1 = static_cast<std::uint32_t>(std::floor(b.y1)) - 3;
        EXPECT_TRUE(is_top_left(pixel_at(picture, x0, y0)));
        EXPECT_TRUE(near(pixel_at(picture, x1, y0), {40, 220, 40}));
        EXPECT_TRUE(near(pixel_at(picture, x0, y1), {40, 40, 220}));
        EXPECT_TRUE(near(pixel_at(picture, x1, y1), {220, 220, 40}));
        EXPECT_FALSE(is_top_left(pixel_at(picture, x0 - 5, y0)));

        std::uint32_t left = W, right = 0, top = H, bottom = 0;
        for (auto y = static_cast<std::uint32_t>(b.y0); y < static_cast<std::uint32_t>(b.y1); ++y)
            for (auto x = static_cast<std::uint32_t>(b.x0); x < static_cast<std::uint32_t>(b.x1); ++x)
                if (near(pixel_at(picture, x, y), caption)) {
                    left = std::min(left, x), right = std::max(right, x + 1);
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
                }
        ASSERT_LT(left, right) << "no caption";
        EXPECT_NEAR((left + right) / 2.0f, (b.x0 + b.x1) / 2.0f, 1.5f);
        EXPECT_NEAR((top + bottom) / 2.0f, (b.y0 + b.y1) / 2.0f, 1.0f);
    }

    Gui gui;
    GuiPainter painter;
    std::size_t shown = 0;
    game::menus::MenuData data = gui_fixture::menu_data(10);
};

TEST_F(GuiPagePixels, TheLobbyPage)
{
    LobbyView view;
    view.data = &data;
    view.character = "Char1";
    view.players = {{"Ann", true, 0, 3}, {"Bob", false, 2, 1}};
    view.perk = 3;
    const CapturedImage picture = show([&](GuiPainter& p) { draw_lobby_page(p, view); });
    ASSERT_EQ(picture.width, W);
    expect_corner_texels(picture, 560, 420); // the story box
    expect_corner_texels(picture, 1000, 20); // the game information box
    for (const char* id : {"lobby.options", "lobby.ready", "lobby.disconnect"})
        expect_button(picture, hit(id), {0, 0, 0});
    expect_button(picture, painter.hits[1], {0, 0, 0}); // the footer's Perks button
    // The not-played movie is black inside its frame.
    EXPECT_TRUE(near(pixel_at(picture, 760, 260), {0, 0, 0}));
}

TEST_F(GuiPagePixels, TheProfilePage)
{
    ProfileView view;
    view.data = &data;
    view.character = "Char0";
    view.portrait_mode = true;
    view.selected_perk = 2;
    const CapturedImage picture = show([&](GuiPainter& p) { draw_profile_page(p, view, false, 0); });
    ASSERT_EQ(picture.width, W);
    expect_corner_texels(picture, 74, 46); // the character box in the panel
    for (const char* id : {"profile.3d", "profile.pick", "profile.save"})
        expect_button(picture, hit(id), {0, 0, 0});
    // The portrait fills the picture record's box.
    EXPECT_TRUE(near(pixel_at(picture, 224, 236), {180, 90, 200}));
}

TEST_F(GuiPagePixels, TheCharacterSelectWindow)
{
    const CapturedImage picture =
        show([&](GuiPainter& p) { draw_model_select_page(p, {.highlighted = 2, .data = &data}, false, 0); });
    ASSERT_EQ(picture.width, W);
    expect_corner_texels(picture, 190, 144); // the inner frame
    for (const char* id : {"select.cancel", "select.ok"})
        expect_button(picture, hit(id), {0, 0, 0});
    // The title, light grey, centred over the window.
    std::uint32_t left = W, right = 0;
    for (std::uint32_t y = 90; y < 108; ++y)
        for (std::uint32_t x = 160; x < 1120; ++x)
            if (near(pixel_at(picture, x, y), {225, 225, 225}))
                left = std::min(left, x), right = std::max(right, x + 1);
    ASSERT_LT(left, right);
    EXPECT_NEAR((left + right) / 2.0f, 640.0f, 1.5f);
}

} // namespace
} // namespace render::gpu::testing
