// The perk, the money and the text HUD line in the real program, driven only
// by its options and scripted input.
#include "program_run.hpp"

#include "picture.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Both tests start the program with these options and append their own --input, so the runs differ
// in nothing else on the command line. The first test reads the event log; the second also
// compares the screenshots of two runs. The picture is taken at frame 45 of 50, so input has to
// come earlier to show in it.
const char* const OPTIONS = "--map Sample --window 320x120 --fps 30 --frames 50 --screenshot 45 --anisotropy 1 "
                            "--perk commando --perk-level 3";

// An ASSERT cannot be used in a function that returns a value, so a missing or extra screenshot
// marks the test failed and yields an empty Picture.
Picture screenshot_of(const std::filesystem::path& folder, const ProgramRun& run)
{
    const auto shots = run.fields_of("screenshot");
    EXPECT_EQ(shots.size(), 1u);
    return shots.size() == 1 ? read_png(folder / screenshot_file(shots[0])) : Picture{};
}

// Pixels near the text line's colour, sRGB (0.9, 0.85, 0.75).
bool text_coloured(Rgb c)
{
    // On a scale of 255 the colour rounds to 230, 217 and 191. The bounds are strict: a red of 201
    // passes, 200 does not.
    return std::abs(c.r - 230) < 30 && std::abs(c.g - 217) < 30 && std::abs(c.b - 191) < 30;
}

TEST(SampleCombatRun, ThePerkTheMoneyAndThePerkChange)
{
    const pkg_assets::testing::TempDir temp;
    // The shot at frame 44 leaves six frames for its miss to be logged before the run ends at 50.
    const ProgramRun run = run_program(temp.path(), std::string(OPTIONS) + " --input 30:add_dosh,40:perk:berserker,44:fire");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("perk_selected"),
                ElementsAre("perk=BHVetCommando name=\"Commando\" level=3 source=command_line start_items=[] "
                            "start_armour=false"));
    EXPECT_THAT(run.fields_of("perk_values"),
                ElementsAre(StartsWith("perk=BHVetCommando:3 "), StartsWith("perk=BHVetBerserker:3 ")));
    // The 5000 come on top of 250 already held.
    EXPECT_THAT(run.fields_of("dosh"), ElementsAre("reason=test amount=5000 total=5250"));
    EXPECT_THAT(run.fields_of("perk_change"),
                ElementsAre(StartsWith("asked=BHVetBerserker result=Now before=BHVetCommando:3 "
                                       "now=BHVetBerserker:3 ")));
    // The pistol's shot resolves against the level ahead.
    EXPECT_THAT(run.fields_of("miss"), ElementsAre(StartsWith("weapon=\"9mm Tactical\" world_hit_distance_gu=")));
    EXPECT_TRUE(run.complaints().empty()) << run.complaints().front();
    // The empty check comes first so that [0] is not read from an empty list. Searching for --perk
    // also finds --perk-level.
    EXPECT_TRUE(run.fields_of("option_waiting").empty() ||
                run.fields_of("option_waiting")[0].find("--perk") == std::string::npos);
}

TEST(SampleCombatRun, F3ShowsTheTextLineAtTheTopOfTheWindow)
{
    const pkg_assets::testing::TempDir hidden_dir;
    const ProgramRun hidden = run_program(hidden_dir.path(), OPTIONS);
    ASSERT_EQ(hidden.status, 0) << hidden.console;
    const pkg_assets::testing::TempDir shown_dir;
    const ProgramRun shown = run_program(shown_dir.path(), std::string(OPTIONS) + " --input 10:key:f3");
    ASSERT_EQ(shown.status, 0) << shown.console;
    EXPECT_THAT(shown.fields_of("debug_line"), ElementsAre("shown=true"));
    EXPECT_TRUE(shown.fields_of("hud_text_font_missing").empty());

    const Picture before = screenshot_of(hidden_dir.path(), hidden);
    const Picture after = screenshot_of(shown_dir.path(), shown);
    ASSERT_EQ(after.width, 320u);
    // The line starts at 22 % of the width, 6 pixels down, in 16-pixel type.
    const double text_before = share(before, 70, 6, 320, 24, text_coloured);
    const double text_after = share(after, 70, 6, 320, 24, text_coloured);
    // The scene can hold such colours too, so the run without the line is the baseline. The
    // rectangle is 250 by 18 pixels, 4500 in all, and the margin of 0.05 asks for more than 225
    // extra text-coloured pixels.
    EXPECT_GT(text_after, text_before + 0.05) << "before " << text_before << " after " << text_after;
    // The strip ends at column 68, just short of the text's start at 70, so the two shares can be
    // compared exactly.
    EXPECT_EQ(share(after, 0, 0, 68, 120, text_coloured), share(before, 0, 0, 68, 120, text_coloured))
        << "nothing left of the line changes";
}

} // namespace
} // namespace havenrun::sample
