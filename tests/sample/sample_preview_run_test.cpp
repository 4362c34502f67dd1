// The real program's character preview: a slot asked for the sample
// character draws it into its own picture, inside the rectangle it logs.
#include "picture.hpp"
#include "program_run.hpp"

#include "game/menus.hpp"
#include "base/event_log.hpp"
#include "main/startup.hpp"
#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "player/body/preview.hpp"
#include "support/devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace havenrun::sample {
namespace {

// Runs the game inside the test process, with a callback that opens the profile page, steps the
// app by hand and reads the preview's picture back from the renderer. PreviewRun carries the exit
// status, the picture and the logged preview lines out of that run to the tests. The picture stays
// empty when there is no renderer or target, while the logged lines can still be checked. One test
// compares the picture with the rectangle in the log, the other looks only at how a chosen name is
// written.
struct PreviewRun {
    int status = -1;
    std::optional<render::gpu::CapturedImage> image;
    std::vector<std::string> states, characters, shown;
};

// Without a character the callback sets the name in the menu state itself; with one, the name goes
// in through --character and the callback leaves it alone, so the command line's path is the one
// tested.
PreviewRun run_preview(const std::filesystem::path& folder, const std::optional<std::string>& character = std::nullopt)
{
    const std::filesystem::path install = folder / "sample";
    // An ASSERT returns without a value and would not compile in a function that returns
    // PreviewRun, hence EXPECT: a failure is recorded and the run goes on.
    EXPECT_TRUE(write_sample_install(install).has_value());
    // Both settings need names: a temporary would be destroyed at the end of its statement, before
    // run_game starts.
    const pkg_assets::testing::ScopedEnv root("BH_ROOT", install.string());
    const pkg_assets::testing::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    PreviewRun run;
    StartupContext context{std::tmpfile(), std::tmpfile(), std::vector<std::filesystem::path>{folder / "no-steam"},
                           [&](core::App& app) {
                               // The profile page asks for the character's preview.
                               auto& menus = app.world().resource_mut<game::menus::MenuState>();
                               menus.pages = {game::menus::MenuPage::Profile};
                               if (!character)
                                   menus.character = "Veverede_Rariv";
                               // The preview's target is looked up only after these updates, since
                               // the page was requested just above.
                               for (int i = 0; i < 4; ++i)
                                   app.update();
                               auto* renderer = render::gpu::renderer(app.world());
                               const auto target = app.world()
                                                       .resource<player::body::preview::CharacterPreview>()
                                                       .images[0];
                               // Ending with success keeps the status at 0, so the tests can still
                               // check the log and tell a missing device from a failed run.
                               if (!renderer || !target)
                                   return core::AppExit::success();
                               // The steps go in this order: ask for the picture, run one more
                               // frame, finish the renderer's work, then collect by ticket. If
                               // nothing comes back, the image stays empty.
                               const std::uint64_t ticket = renderer->request_readback(*target);
                               app.update();
                               renderer->finish();
                               if (auto back = renderer->take_readback(ticket))
                                   run.image = back->image;
                               return core::AppExit::success();
                           },
                           true};
    // Millisecond steps: the banner swings no further between the logged frame
    // and the pictured one however long the machine takes to draw them.
    context.fixed_step_hz = 1000.0;
    // The log and settings go into the test's own folder, so runs do not share them.
    const std::vector<std::string> arguments{"havenrun", "--log", (folder / "run.log").string(), "--settings",
                                             (folder / "settings.txt").string(), "--map", "Sample",
                                             "--window", "640x360"};
    std::vector<std::string> with_character = arguments;
    // The name is one element of the vector and no shell splits it, so spaces and equals signs
    // arrive intact.
    if (character)
        with_character.insert(with_character.end(), {"--character", *character});
    // Capturing has to begin before run_game, or the preview's lines would be missed.
    const auto events = capture_events();
    run.status = run_game(with_character, context);
    // The context uses both streams during the run, so they are closed only after it returns.
    std::fclose(context.out);
    std::fclose(context.err);
    run.states = events.fields_of("preview_state");
    run.characters = events.fields_of("preview_character");
    run.shown = events.fields_of("preview_shown");
    return run;
}

TEST(SamplePreviewRun, TheSlotShowsTheCharacterInsideItsLoggedRectangle)
{
    const pkg_assets::testing::TempDir temp;
    const PreviewRun run = run_preview(temp.path());
    ASSERT_EQ(run.status, 0);
    // Several updates leave a single line, so a line logged on every frame would fail here.
    ASSERT_EQ(run.characters.size(), 1u);
    EXPECT_NE(run.characters[0].find("character=Veverede_Rariv wanted=Veverede_Rariv anim=Profile_idle "
                                     "anim_found=true"),
              std::string::npos)
        << run.characters[0];
    ASSERT_FALSE(run.states.empty());
    // The skip comes after the log checks, which therefore also count on a machine without a
    // renderer.
    if (!run.image)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no renderer for the preview picture");
    // Corners may be negative, because the model's rectangle can reach past the picture's edge.
    const std::regex box(R"(box=(\d+)x(\d+) model_px=\((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.states[0], m, box)) << run.states[0];
    const int w = std::stoi(m[1]), h = std::stoi(m[2]);
    // Clips the rectangle to the picture: in a 320x180 box, (-5,10)-(400,200) becomes
    // (0,10)-(320,180).
    const int x0 = std::max(0, std::stoi(m[3])), y0 = std::max(0, std::stoi(m[4]));
    const int x1 = std::min(w, std::stoi(m[5])), y1 = std::min(h, std::stoi(m[6]));
    // A rectangle wholly outside the picture comes out of the clipping empty or inverted, and
    // stops here before its pixels are read.
    ASSERT_GT(x1 - x0, 4) << run.states[0];
    ASSERT_GT(y1 - y0, 4) << run.states[0];
    const Picture picture{run.image->width, run.image->height, run.image->rgba};
    // The logged box and the picture must have the same width, or the rectangle's pixels would not
    // be the picture's.
    ASSERT_EQ(picture.width, static_cast<std::uint32_t>(w));
    // The channels are summed: (10,10,10) gives 30 and still counts as background, (11,10,10)
    // counts as drawn.
    const auto drawn = [](Rgb p) { return p.r + p.g + p.b > 30; };
    EXPECT_GT(share(picture, x0, y0, x1, y1, drawn), 0.3) << run.states[0];
    // The banner swings about its pole at the rectangle's left edge, so the
    // picture of a later frame still starts there.
    EXPECT_EQ(share(picture, 0, 0, static_cast<std::uint32_t>(std::max(0, x0 - 2)), static_cast<std::uint32_t>(h), drawn), 0.0)
        << "the background left of the model stays clear";
}

// A chosen name that is no character's shows the default character, the
// name staying one quoted field of the preview's lines however it is written.
TEST(SamplePreviewRun, AnUnknownChosenNameIsOneQuotedFieldOfThePreviewLines)
{
    const pkg_assets::testing::TempDir temp;
    // The name holds a space and an equals sign, the marks that separate fields: unquoted, it
    // would read as wanted=No followed by a field such=hero.
    const PreviewRun run = run_preview(temp.path(), "No such=hero");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.characters.size(), 1u);
    // Here character is the default actually used and wanted is the name asked for; the
    // preview_shown line below gives the asked-for name as its character.
    EXPECT_THAT(run.characters[0], ::testing::StartsWith("slot=0 character=Veverede_Rariv wanted=\"No such=hero\" "
                                                         "anim=Profile_idle "));
    ASSERT_EQ(run.shown.size(), 1u);
    EXPECT_THAT(run.shown[0], ::testing::StartsWith("slot=0 character=\"No such=hero\" box="));
}

} // namespace
} // namespace havenrun::sample
