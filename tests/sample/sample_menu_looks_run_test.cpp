// The real program's menus on the sample install read as a player sees them
// at 1280 x 720: tesseract reads the lobby's waiting line, the boxes'
// captions, the map-vote window's title and rows and the perk panel's
// requirements off screenshots; the portrait shows a head and shoulders in
// its character's colours and each perk's icon is a picture of its own.
#include "ocr.hpp"
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The menus' grey caption (0xC8 at 0xC8 alpha) over the sample's dark frames, as it reaches the screen.
constexpr Rgb CAPTION_INK{168, 168, 168};
// Light list and title text, whose thin strokes seldom reach their full 0xE1.
constexpr Rgb LIST_INK{205, 205, 205};
constexpr Rgb WHITE_INK{255, 255, 255};
// The greyed rows of maps that cannot be voted for (0xFF6E6E6E).
constexpr Rgb GREYED_INK{110, 110, 110};

// One line of text that tesseract reads in the box, its line breaks dropped.
std::string line_in(const Picture& picture, const Rect& box, Rgb ink, const std::filesystem::path& folder,
                    std::uint32_t scale = 3)
{
    std::string text = read_text(picture, box.x0, box.y0, box.x1, box.y1, ink, folder, 7, scale);
    std::erase(text, '\n');
    return text;
}

// The caption band of a box whose nine-slice the frame dumped as `label`:
// from its top-left piece to its top-right one, the caption's 24 pixels.
std::optional<Rect> caption_band(const std::string& dump, const std::string& label)
{
    const auto left = dumped_box(dump, label + "[00]");
    const auto right = dumped_box(dump, label + "[02]");
    if (!left || !right)
        return std::nullopt;
    return Rect{left->x0 + 16, left->y0 + 2, right->x1 - 4, left->y0 + 24};
}

struct Shot {
    std::string dump;
    Picture picture;
};

std::vector<Shot> shots_of(const ProgramRun& run, const std::filesystem::path& folder)
{
    const auto dumps = run.fields_of("menu_dump");
    const auto shots = run.fields_of("screenshot");
    std::vector<Shot> out;
    for (std::size_t i = 0; i < std::min(dumps.size(), shots.size()); ++i)
        out.push_back({dumps[i], read_png(folder / screenshot_file(shots[i]))});
    return out;
}

int brightness(Rgb c) { return (c.r + c.g + c.b) / 3; }

const auto near = [](Rgb want, int tolerance) {
    return [want, tolerance](Rgb c) {
        return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
               std::abs(c.b - want.b) <= tolerance;
    };
};

// The colours (each channel in steps of 32) that cover at least `least` of the box.
std::size_t main_colours(const Picture& picture, const Rect& box, double least)
{
    std::map<int, int> counts;
    int all = 0;
    for (std::uint32_t y = box.y0; y < box.y1; ++y)
        for (std::uint32_t x = box.x0; x < box.x1; ++x, ++all) {
            const Rgb c = pixel(picture, x, y);
            ++counts[(c.r / 32) * 64 + (c.g / 32) * 8 + c.b / 32];
        }
    return static_cast<std::size_t>(std::ranges::count_if(
        counts, [&](const auto& entry) { return entry.second >= least * all; }));
}

// How far two boxes of the same size lie apart, as the mean of their pixels' channel differences.
double apart(const Picture& picture, const Rect& a, const Rect& b)
{
    double sum = 0;
    int count = 0;
    const std::uint32_t w = std::min(a.x1 - a.x0, b.x1 - b.x0), h = std::min(a.y1 - a.y0, b.y1 - b.y0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x, ++count) {
            const Rgb p = pixel(picture, a.x0 + x, a.y0 + y), q = pixel(picture, b.x0 + x, b.y0 + y);
            sum += (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b)) / 3.0;
        }
    return count ? sum / count : 0.0;
}

TEST(SampleMenuLooksRun, TheLobbyAndProfileReadWithAPortraitAndPerkPictures)
{
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --mode waves --lobby --window 1280x720 --frames 40 "
                                                    "--input 20:menu_dump,22:lobby_select_perk,30:menu_dump "
                                                    "--screenshot 20,30");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<Shot> shots = shots_of(run, temp.path());
    ASSERT_THAT(shots, SizeIs(2));
    const Shot& lobby = shots[0];
    const Shot& profile = shots[1];
    ASSERT_THAT(lobby.dump, StartsWith("page=Some(Lobby) window=1280x720 "));
    ASSERT_THAT(profile.dump, StartsWith("page=Some(Profile) window=1280x720 "));

    // The waiting line on its dark backing, whatever the ceiling behind it.
    const auto backing = dumped_box(lobby.dump, "TimeOutCounterBG");
    ASSERT_TRUE(backing) << lobby.dump;
    EXPECT_GE(share_in(lobby.picture, *backing, [](Rgb c) { return brightness(c) < 110; }), 0.6);
    EXPECT_THAT(line_in(lobby.picture, *backing, WHITE_INK, temp.path()),
                HasSubstr("Waiting for players to be ready"));

    struct Caption {
        const Shot* shot;
        const char* box;
        const char* text;
    };
    const Caption captions[] = {
        {&lobby, "BGPerk", "Perk"},
        {&lobby, "BGPerkEffects", "Perk Effects"},
        {&profile, "BG3DView", "Character"},
        {&profile, "BGPerks", "Select Perk"},
        {&profile, "BGPerkEffects", "Perk Effects"},
        {&profile, "BGPerksNextLevel", "Next Level Requirements"},
        {&profile, "BGBiography", "Biography"},
    };
    for (const Caption& c : captions) {
        SCOPED_TRACE(c.box);
        const auto band = caption_band(c.shot->dump, c.box);
        ASSERT_TRUE(band) << c.shot->dump;
        EXPECT_THAT(line_in(c.shot->picture, *band, CAPTION_INK, temp.path()), HasSubstr(c.text));
    }

    // The portrait: a dark ground at the top corners, the skin of the face in
    // the middle of its upper half, the green jacket across the bottom.
    const auto portrait = dumped_box(lobby.dump, "Portrait:Veverede_Rariv");
    ASSERT_TRUE(portrait) << lobby.dump;
    const std::uint32_t w = portrait->x1 - portrait->x0, h = portrait->y1 - portrait->y0;
    const auto part = [&](double x0, double y0, double x1, double y1) {
        return Rect{portrait->x0 + static_cast<std::uint32_t>(x0 * w), portrait->y0 + static_cast<std::uint32_t>(y0 * h),
                    portrait->x0 + static_cast<std::uint32_t>(x1 * w), portrait->y0 + static_cast<std::uint32_t>(y1 * h)};
    };
    const auto skin = [](Rgb c) { return c.r > 170 && c.r > c.g + 20 && c.g > c.b + 10; };
    const auto jacket = [](Rgb c) { return c.g > c.r + 40 && c.g > c.b + 40; };
    EXPECT_GE(share_in(lobby.picture, part(0.3, 0.42, 0.7, 0.55), skin), 0.5);
    EXPECT_GE(share_in(lobby.picture, part(0.1, 0.9, 0.9, 0.98), jacket), 0.6);
    EXPECT_GE(share_in(lobby.picture, part(0.0, 0.0, 0.15, 0.1), [](Rgb c) { return brightness(c) < 90; }), 0.9);
    EXPECT_LT(share_in(lobby.picture, part(0.0, 0.0, 0.15, 0.1), skin), 0.05);

    // The seven perk icons of the profile's list: each at least three colours
    // of its own over its box, none alike.
    std::vector<Rect> icons;
    for (const char* perk : {"BHVetFieldMedic", "BHVetSupportSpec", "BHVetSharpshooter", "BHVetCommando",
                             "BHVetBerserker", "BHVetFirebug", "BHVetDemolitions"}) {
        const auto icon = dumped_box(profile.dump, std::string("PerkIcon:") + perk);
        ASSERT_TRUE(icon) << perk << " " << profile.dump;
        EXPECT_GE(main_colours(profile.picture, *icon, 0.03), 3u) << perk;
        icons.push_back(*icon);
    }
    for (std::size_t i = 0; i < icons.size(); ++i)
        for (std::size_t j = i + 1; j < icons.size(); ++j)
            EXPECT_GT(apart(profile.picture, icons[i], icons[j]), 12.0) << i << " and " << j;
    // What they stand for: the medic's red cross, the firebug's orange and yellow flame.
    const Rect medic = icons[0];
    const std::uint32_t mx = (medic.x0 + medic.x1) / 2, my = (medic.y0 + medic.y1) / 2;
    EXPECT_GE(share_in(profile.picture, Rect{mx - 3, my - 3, mx + 3, my + 3}, near({215, 40, 40}, 30)), 0.9);
    EXPECT_GE(share_in(profile.picture, Rect{mx - 3, medic.y0 + 3, mx + 3, medic.y0 + 9}, near({215, 40, 40}, 30)), 0.5);
    EXPECT_LT(share_in(profile.picture, Rect{medic.x0 + 2, medic.y0 + 2, medic.x0 + 8, medic.y0 + 8},
                       near({215, 40, 40}, 60)),
              0.1)
        << "a cross leaves its corners free";
    const auto orange = [](Rgb c) { return c.r > 200 && c.g > 60 && c.g < 170 && c.b < 80; };
    const auto yellow = [](Rgb c) { return c.r > 200 && c.g > 170 && c.b < 150; };
    EXPECT_GE(share_in(profile.picture, icons[5], orange), 0.1);
    EXPECT_GE(share_in(profile.picture, icons[5], yellow), 0.03);
}

TEST(SampleMenuLooksRun, TheMapVoteTitleAndRowsRead)
{
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir temp;
    // After the screenshot, a vote for a map the vote would refuse for its prefix.
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 1280x720 --vote-test 10 --frames 205 "
                                                    "--input 200:vote_row:0,201:menu_dump,202:vote_row:2,"
                                                    "203:vote_submit --screenshot 201");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<Shot> shots = shots_of(run, temp.path());
    ASSERT_THAT(shots, SizeIs(1));
    const Shot& vote = shots[0];
    ASSERT_THAT(vote.dump, StartsWith("page=Some(MapVote) window=1280x720 "));

    const auto bar = dumped_box(vote.dump, "MapVote.TitleBar[01]");
    const auto bar_bottom = dumped_box(vote.dump, "MapVote.TitleBar[21]");
    ASSERT_TRUE(bar && bar_bottom) << vote.dump;
    EXPECT_THAT(line_in(vote.picture, Rect{bar->x0, bar->y0 + 2, bar->x1, bar_bottom->y1}, LIST_INK, temp.path()),
                HasSubstr("Map Voting (Majority Mode"));

    // The one map that can be voted for reads in the list's light ink; the
    // maps without the BH prefix, which the vote would refuse, are greyed and
    // say why (tesseract reads the small grey text less surely, and differently at
    // each scale: "BH map" in one of three readings).
    for (const auto& [row, votable] : {std::pair{0, true}, std::pair{2, false}, std::pair{3, false}}) {
        SCOPED_TRACE(row);
        const auto box = dumped_box(vote.dump, fmt::format("vote.row:{}", row));
        ASSERT_TRUE(box) << vote.dump;
        const Rect name{box->x0, box->y0, box->x0 + 500, box->y1};
        if (votable)
            EXPECT_THAT(line_in(vote.picture, name, LIST_INK, temp.path()), HasSubstr("BH-Hall"));
        else
            EXPECT_THAT((std::vector<std::string>{line_in(vote.picture, name, GREYED_INK, temp.path(), 2),
                                                  line_in(vote.picture, name, GREYED_INK, temp.path(), 3),
                                                  line_in(vote.picture, name, GREYED_INK, temp.path(), 4)}),
                        Contains(HasSubstr("BH map")));
        EXPECT_EQ(share_in(vote.picture, name, near(GREYED_INK, 12)) < share_in(vote.picture, name, near(LIST_INK, 12)),
                  votable);
    }
    EXPECT_THAT(run.fields_of("map_vote_submit"),
                ElementsAre("map=Sample-Hall via=submit refused=\"The selected Map is not a BH map.\" "
                            "reason=wrong_prefix"));
    EXPECT_THAT(run.fields_of("map_vote_cast"), IsEmpty()) << "the page sends no vote the vote would refuse";
    EXPECT_THAT(run.fields_of("map_vote_refused"), IsEmpty());
}

TEST(SampleMenuLooksRun, ThePerkPanelShowsEveryGoalAndThatItsProgressIsNotTracked)
{
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(temp.path(), "--map Sample --mode waves --window 1280x720 --frames 40 "
                                                    "--input 10:key:escape,30:menu_dump --screenshot 30");
    ASSERT_EQ(run.status, 0) << run.console;
    const std::vector<Shot> shots = shots_of(run, temp.path());
    ASSERT_THAT(shots, SizeIs(1));
    const Shot& pause = shots[0];
    ASSERT_THAT(pause.dump, StartsWith("page=Some(Pause) window=1280x720 "));
    // The third goal's figure comes from the served game's perk code, which
    // no text gives: its row is drawn all the same, with "?" in its place.
    const std::array<std::pair<int, const char*>, 3> goals{
        {{0, "Heal teammates for 200 health"}, {1, "Survive 3 waves"}, {2, "kills in one game"}}};
    for (const auto& [row, goal] : goals) {
        SCOPED_TRACE(goal);
        const auto left = dumped_box(pause.dump, fmt::format("Requirement{}[00]", row));
        const auto right = dumped_box(pause.dump, fmt::format("Requirement{}[02]", row));
        const auto bar_left = dumped_box(pause.dump, fmt::format("RequirementBar{}[00]", row));
        const auto bar_right = dumped_box(pause.dump, fmt::format("RequirementBar{}[02]", row));
        ASSERT_TRUE(left && right && bar_left && bar_right) << pause.dump;
        // This small serif font reads differently at each scale: a text
        // counts when one of two readings holds it.
        const Rect line{left->x0 + 4, left->y0 + 2, right->x1 - 4, left->y0 + 22};
        const std::vector<std::string> readings{line_in(pause.picture, line, CAPTION_INK, temp.path(), 2),
                                                line_in(pause.picture, line, CAPTION_INK, temp.path(), 3)};
        EXPECT_THAT(readings, Contains(HasSubstr(goal)));
        if (row < 2) {
            EXPECT_THAT(readings, Each(Not(HasSubstr("?"))));
        }
        // Right of the row's empty bar, its progress.
        const Rect progress{bar_right->x1, bar_left->y0 - 8, right->x1, bar_left->y1 + 10};
        const std::vector<std::string> said{line_in(pause.picture, progress, CAPTION_INK, temp.path(), 2),
                                            line_in(pause.picture, progress, CAPTION_INK, temp.path(), 3)};
        EXPECT_THAT(said, Contains(HasSubstr("tracked")));
    }
}

} // namespace
} // namespace havenrun::sample
