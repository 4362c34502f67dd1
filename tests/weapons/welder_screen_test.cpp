// The welder's screen: the text and colour of the weld percentage, the
// tinted background and the glyphs drawn into the CPU image, and a redraw
// only when what is shown changes.
#include "view_model_fixture.hpp"

#include "core/app.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "weapons/weapon/welder_screen.hpp"
#include "world/door.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon::welder_screen {
namespace {

using namespace weapons::weapon::testing;

// The image is stored row by row with four bytes per pixel. Pixel (126, 85), for example, starts
// at (85 x 256 + 126) x 4 = 87544.
Rgba pixel(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * SCREEN_SIZE + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

TEST(WelderScreenText, PercentWithTwoDecimalsFromRedToGreenElseADash)
{
    struct Case {
        const char* name;
        bool target;
        float percent;
        ScreenText want;
    };
    // The colours fit red 255 - 2 x percent, green 255 x percent / 100 and blue 20 + percent, each
    // kept within 0 to 255. At 50 that gives 155, 127 (cut from 127.5) and 70. At 200 red would be
    // -145 and green 510, so they end at 0 and 255. The percentage itself is not capped.
    const Case cases[] = {
        {"half welded", true, 50.0f, {"50.00 %", {155, 127, 70, 255}}},
        {"fully welded", true, 100.0f, {"100.00 %", {55, 255, 120, 255}}},
        {"no target", false, 50.0f, {"-", {255, 255, 255, 255}}},
        {"an unwelded door", true, 0.0f, {"-", {255, 255, 255, 255}}},
        {"over-welded clamps", true, 200.0f, {"200.00 %", {0, 255, 220, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen_text(c.target, c.percent), c.want);
    }
}

// A 2 x 2 background and a font of one 3 x 2 glyph per character "I" and "5"
// on a 4 x 4 page (white, opaque where the glyph is).
WelderScreen test_screen(bool with_background, bool with_font)
{
    // Both parts are optional, so a test can check the background without text on top of it, or
    // the text on plain black.
    WelderScreen screen;
    screen.back_color = {255, 128, 0, 255};
    if (with_background)
        screen.background = RgbaImage{{200, 100, 50, 255, 10, 20, 30, 255, 0, 0, 0, 255, 255, 255, 255, 255}, 2, 2};
    if (with_font) {
        ScreenFont font;
        // Characters are looked up by their code, so the table must reach past the letters used
        // here. Entries that are not filled in have no size and draw nothing.
        font.font.characters.resize(128);
        // The values are the left and top edge on the page, the width, the height and the page
        // index.
        font.font.characters['I'] = {0, 0, 3, 2, 0};
        font.font.characters['5'] = {3, 2, 3, 2, 0}; // wraps across the page edge
        font.pages.push_back(RgbaImage{std::vector<std::uint8_t>(4 * 4 * 4, 255), 4, 4});
        screen.font = std::move(font);
    }
    return screen;
}

// Three drawings go into the same buffer: the background without a font, neither of them, and a
// font without a background. Each call must repaint the whole image, or tinted pixels from the
// first would still show in the second.
TEST(WelderScreenDraw, TilesTheTintedBackgroundAndCentresTheLines)
{
    std::vector<std::uint8_t> pixels;
    draw_screen(pixels, test_screen(true, false), {"-", {255, 255, 255, 255}});
    ASSERT_EQ(pixels.size(), 256u * 256u * 4u);
    // Each channel is multiplied by the back colour and divided by 255: green 100 x 128 / 255 =
    // 50.2 becomes 50, and blue is multiplied by 0.
    EXPECT_EQ(pixel(pixels, 0, 0), (Rgba{200, 50, 0, 255})) << "times the back colour";
    EXPECT_EQ(pixel(pixels, 1, 0), (Rgba{10, 10, 0, 255}));
    EXPECT_EQ(pixel(pixels, 2, 2), (Rgba{200, 50, 0, 255})) << "tiled by the background's size";
    // With a 2 x 2 tile, pixel (3, 1) takes background pixel (1, 1). That one is white, so the
    // back colour appears unchanged.
    EXPECT_EQ(pixel(pixels, 3, 1), (Rgba{255, 128, 0, 255}));

    draw_screen(pixels, test_screen(false, false), {"-", {255, 255, 255, 255}});
    EXPECT_EQ(pixel(pixels, 7, 9), (Rgba{0, 0, 0, 255})) << "black without a background";

    // "5" is one glyph of width 3 and no spacing: it starts at (256 - 3) / 2 = 126, row 85.
    draw_screen(pixels, test_screen(false, true), {"5", {155, 127, 70, 255}});
    // The glyph covers columns 126 to 128 and rows 85 to 86. Its opposite corners are checked
    // here, and the columns just outside, 125 and 129, must stay black. The page is white, so the
    // text colour comes through as it is.
    EXPECT_EQ(pixel(pixels, 126, 85), (Rgba{155, 127, 70, 255}));
    EXPECT_EQ(pixel(pixels, 128, 86), (Rgba{155, 127, 70, 255}));
    EXPECT_EQ(pixel(pixels, 125, 85), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(pixels, 129, 85), (Rgba{0, 0, 0, 255}));
    // "Integrity:" has only its "I" in this font: 3 wide, at 126, row 50.
    EXPECT_EQ(pixel(pixels, 127, 50), (Rgba{155, 127, 70, 255}));
    // The glyph is 2 rows high, so it ends at row 51 and row 52 is background again.
    EXPECT_EQ(pixel(pixels, 127, 52), (Rgba{0, 0, 0, 255}));
}

// Pixel positions wrap around by the image size, which cannot work with a size of 0. Such a
// background must give black and such a font page must draw no glyph.
TEST(WelderScreenDraw, ABackgroundOrPageWithoutSizeCountsAsMissing)
{
    WelderScreen screen = test_screen(false, true);
    screen.background = RgbaImage{{}, 0, 0};
    screen.font->pages[0] = RgbaImage{{}, 0, 0};
    std::vector<std::uint8_t> pixels;
    draw_screen(pixels, screen, {"5", {255, 255, 255, 255}});
    EXPECT_EQ(pixel(pixels, 126, 85), (Rgba{0, 0, 0, 255}));
}

// The screen system in an application: the welder carried and held, one door
// and the weld view aiming at it, the camera beside it.
struct ScreenApp {
    core::App app;
    core::Assets<render::gpu::Mesh> meshes;
    core::Entity screen_part;

    ScreenApp()
    {
        // The asset collections must exist before the code below fetches them to add the image and
        // the material.
        app.init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
        WeaponDef welder = synthetic_weapon(meshes);
        welder.class_path = "BHMod.Welder";
        // The single material slot uses texture 3, which appears in the skin event as part=3
        // slot=0.
        welder.mesh.mesh.material_textures = {3};
        screen_part = app.world().spawn(render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{});
        // The one entity belongs to the one material slot above. It starts with a default
        // material, so the test can see the screen's material take its place.
        welder.entities = {screen_part};
        app.insert_resource(holding(std::move(welder)));
        auto& images = app.world().resource_mut<core::Assets<render::gpu::Image>>();
        WelderScreen screen = test_screen(true, true);
        render::gpu::Image image;
        // The image has its full size of 256 x 256 pixels with four bytes each before the first
        // draw.
        image.data.bytes.assign(256 * 256 * 4, 0);
        screen.image = images.add(std::move(image));
        screen.material = app.world().resource_mut<core::Assets<render::gpu::StandardMaterial>>().add({});
        app.insert_resource(std::move(screen));
        world::door::Doors doors;
        doors.doors.resize(1);
        // A weld of 50 out of 100 is shown as 50 percent.
        doors.doors[0].weld = 50.0f;
        doors.doors[0].max_weld = 100.0f;
        doors.doors[0].mover.pos = {135.0f, 0.0f, 0.0f};
        doors.doors[0].mover.record.object_name = "Door3";
        app.insert_resource(std::move(doors));
        world::door::WeldView view;
        view.last_weld_door = 0;
        app.insert_resource(view);
        // The feet at the origin (eyes 0.88 up): the door is 135 units away, 1.5 x the range of 90.
        app.world().spawn(engine::camera::FlyCamera{}, core::Transform::from_translation({0.0f, 0.88f, 0.0f}));
        app.add_systems(core::Update, update_welder_screen);
    }
    WelderScreen& screen() { return app.world().resource_mut<WelderScreen>(); }
    std::uint32_t image_version()
    {
        // The version of the image counts the redraws, so a test can tell a skipped draw from a
        // repeated one without comparing pixels.
        return app.world().resource<core::Assets<render::gpu::Image>>().get(screen().image)->version;
    }
};

TEST(WelderScreenUpdate, SkinsOnceRedrawsOnChangeAndLogsWholePercents)
{
    ScreenApp run;
    // Capturing starts before the first update, because the skin event is logged only there.
    const auto events = havenrun::capture_events();
    run.app.update();
    EXPECT_TRUE(run.screen().skinned);
    EXPECT_EQ(run.app.world().get<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>(run.screen_part)->material,
              run.screen().material);
    EXPECT_EQ(events.fields_of("welder_screen_skin"), std::vector<std::string>{"part=3 slot=0"});
    EXPECT_EQ(run.screen().drawn_text, "50.00 %") << "a door at exactly 1.5 x the range is a target";
    const std::uint32_t drawn = run.image_version();
    run.app.update();
    EXPECT_EQ(run.image_version(), drawn) << "the same text and colour draw once";
    // The text changes to 50.40, so the image is drawn again. The log compares whole percents, and
    // 50.4 still counts as 50, so no second event appears.
    run.app.world().resource_mut<world::door::Doors>().doors[0].weld = 50.4f;
    run.app.update();
    EXPECT_EQ(run.image_version(), drawn + 1);
    ASSERT_EQ(events.count("welder_screen"), 1u) << "the whole percent did not change";
    EXPECT_EQ(events.fields_of("welder_screen")[0],
              "text=\"50.00 %\" color=(155,127,70,255) no_target=false percent=50.00 mode=0 door=Door3 held=true");

    // One unit beyond the limit of 135 the door is no longer a target and the dash returns. After
    // four updates the screen has still been skinned just once.
    run.app.world().resource_mut<world::door::Doors>().doors[0].mover.pos.x = 136.0f;
    run.app.update();
    EXPECT_EQ(run.screen().drawn_text, "-");
    EXPECT_TRUE(run.screen().no_target);
    EXPECT_EQ(events.count("welder_screen_skin"), 1u);
}

// The screen keeps separate doors for welding and unwelding. Alternate fire changes to the second,
// which is not set yet, so the dash appears although the weld door is in range.
TEST(WelderScreenUpdate, AlternateFireSwitchesToTheUnweldTargetAndKeepsIt)
{
    ScreenApp run;
    run.app.world().resource_mut<Weapons>().fire_held[1] = true;
    run.app.update();
    EXPECT_EQ(run.screen().mode, 1);
    EXPECT_EQ(run.screen().drawn_text, "-") << "no unweld door yet";
    // The button is released and the unweld door is set in the same step. The mode must stay 1
    // after the release, so the 50 percent now comes from the unweld door.
    run.app.world().resource_mut<Weapons>().fire_held[1] = false;
    run.app.world().resource_mut<world::door::WeldView>().last_unweld_door = 0;
    run.app.update();
    EXPECT_EQ(run.screen().mode, 1);
    EXPECT_EQ(run.screen().drawn_text, "50.00 %");
}

} // namespace
} // namespace weapons::weapon::welder_screen
