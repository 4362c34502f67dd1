// UI image nodes drawn over the window after every camera, on a real window
// (Xvfb) with lavapipe: order by global z-index, tint, crop, background
// colour and straight alpha, and glyph quads of the 2D layer on their pixels.
#include "app_pixels.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/gui_text.hpp"

namespace render::gpu::testing {
namespace {

constexpr std::uint32_t W = 64, H = 48;

class UiNodes : public WindowPixelTest {
protected:
    UiNodes() : WindowPixelTest(W, H) {}
    core::Entity node(float x, float y, float w, float h, std::int32_t z, UiImage image)
    {
        return app.world().spawn(UiNode{Val::px(x), Val::px(y), Val::px(w), Val::px(h)}, std::move(image),
                                 GlobalZIndex{z});
    }
    static std::array<int, 3> at(const CapturedImage& picture, std::uint32_t x, std::uint32_t y)
    {
        const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

TEST_F(UiNodes, DrawOverTheCameraByZIndexWithTintCropAndAlpha)
{
    // Left half red, right half blue: the crop shows only the blue half.
    const core::Handle<Image> halves = add(image_of(8, 8, [](std::uint32_t x, std::uint32_t) {
        return x < 4 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
    }));
    node(0, 0, 32, 24, 5, UiImage{halves, glm::vec4(4, 0, 8, 8), glm::vec4(1)});
    // Spawned later, drawn first: a lower z-index.
    node(16, 0, 32, 24, 1, UiImage{{}, std::nullopt, glm::vec4(0, 1, 0, 1)});
    // Above the blue node: the default image tinted yellow.
    node(24, 12, 16, 24, 9, UiImage{{}, std::nullopt, glm::vec4(1, 1, 0, 1)});
    // Half-transparent white over the black clear colour.
    node(0, 32, 16, 16, 2, UiImage{{}, std::nullopt, glm::vec4(1, 1, 1, 0.5f)});
    // A background colour under a fully transparent picture; a hidden node.
    const core::Entity backed = node(48, 32, 16, 16, 3, UiImage{{}, std::nullopt, glm::vec4(0)});
    app.world().insert(backed, BackgroundColor{glm::vec4(1, 0, 1, 1)});
    const core::Entity hidden = node(16, 32, 16, 16, 20, UiImage{{}, std::nullopt, glm::vec4(1)});
    app.world().insert(hidden, Visibility::Hidden);

    const CapturedImage picture = frame();
    ASSERT_EQ(picture.width, W);
    EXPECT_EQ(at(picture, 12, 12), (std::array{0, 0, 255}));  // the cropped blue half
    EXPECT_EQ(at(picture, 28, 6), (std::array{0, 0, 255}));   // blue above the lower green
    EXPECT_EQ(at(picture, 40, 6), (std::array{0, 255, 0}));   // green where nothing covers it
    EXPECT_EQ(at(picture, 30, 20), (std::array{255, 255, 0})); // yellow on top
    // Half of white in linear light, give or take the blend's rounding.
    EXPECT_NEAR(at(picture, 8, 40)[0], srgb8(0.5f), 1);
    EXPECT_EQ(at(picture, 8, 40)[0], at(picture, 8, 40)[2]);
    EXPECT_EQ(at(picture, 56, 40), (std::array{255, 0, 255}));
    EXPECT_EQ(at(picture, 24, 40), (std::array{0, 0, 0}));      // hidden
    EXPECT_EQ(at(picture, 50, 2), (std::array{0, 0, 0}));
}

TEST_F(UiNodes, TwoTextureNodeAddsTheOverlayAndFades)
{
    const core::Handle<Image> red = add(image_of(8, 8, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 4>{255, 0, 0, 255};
    }));
    // Green on the left half, nothing (clear black) on the right.
    const core::Handle<Image> overlay = add(image_of(8, 8, [](std::uint32_t x, std::uint32_t) {
        return x < 4 ? std::array<std::uint8_t, 4>{0, 255, 0, 0} : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    }));
    const core::Entity full = node(0, 0, 32, 24, 1, UiImage{red, std::nullopt, glm::vec4(1)});
    app.world().insert(full, UiAddedImage{overlay, glm::vec2(0.0f), 1.0f});
    const core::Entity faded = node(0, 24, 32, 24, 1, UiImage{red, std::nullopt, glm::vec4(1)});
    app.world().insert(faded, UiAddedImage{overlay, glm::vec2(0.0f), 0.5f});

    const CapturedImage picture = frame();
    ASSERT_EQ(picture.width, W);
    EXPECT_EQ(at(picture, 4, 12), (std::array{255, 255, 0})); // red plus green
    EXPECT_EQ(at(picture, 28, 12), (std::array{255, 0, 0}));  // red plus nothing
    EXPECT_NEAR(at(picture, 28, 36)[0], srgb8(0.5f), 1);      // half opacity over black
    EXPECT_EQ(at(picture, 40, 12), (std::array{0, 0, 0}));
}

TEST_F(UiNodes, GlyphQuadsLandOnTheirPixels)
{
    using namespace game::menus::gui;
    // A 4 x 3 glyph of alternating opaque and clear texels, white.
    const core::Handle<Image> page = add(image_of(4, 3, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{255, 255, 255, static_cast<std::uint8_t>((x + y) % 2 ? 0 : 255)};
    }));
    GuiFont font;
    font.font.characters.resize(128);
    font.font.characters['A'] = {0, 0, 4, 3, 0};
    font.font.kerning = 2;
    font.pages = {0};
    Gui gui;
    gui.textures.push_back({page, 4, 3});
    for (std::uint64_t i = 0; i < 8; ++i)
        app.world().spawn(MenuSlot{i}, UiNode{}, UiImage{}, Visibility::Hidden,
                          GlobalZIndex{1000 + static_cast<std::int32_t>(i)});
    app.update();
    const WindowState window = *core::Query<const WindowState&, core::With<PrimaryWindow>>(app.world()).single();
    GuiPainter painter = build_painter(gui, window);
    game::hud::draw_text(painter, font, "AA", 10, 7, 1.0f, WHITE, "glyph");
    std::size_t shown = 0;
    core::Query<const MenuSlot&, core::Mut<UiNode>, core::Mut<UiImage>, core::Mut<Visibility>> slots(app.world());
    realize_draw_list(painter.quads, gui, slots, shown);

    const CapturedImage picture = frame();
    ASSERT_EQ(picture.width, W);
    for (const std::uint32_t left : {10u, 16u})
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const int want = (x + y) % 2 ? 0 : 255;
                EXPECT_EQ(at(picture, left + x, 7 + y), (std::array{want, want, want})) << left << " " << x << "," << y;
            }
    EXPECT_EQ(at(picture, 14, 7), (std::array{0, 0, 0})); // the kerning gap
    EXPECT_EQ(at(picture, 10, 10), (std::array{0, 0, 0}));
}

} // namespace
} // namespace render::gpu::testing
