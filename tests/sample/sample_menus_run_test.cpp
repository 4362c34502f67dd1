// The real program's menus on the sample install: the lobby, profile,
// character-select and pause pages read from the sample's GUI packages,
// drawn and checked by pixels in the boxes the frame dumps, the lobby's
// Ready alone and as a host, and Escape pausing a game played alone.
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "support/udp_ports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// How many brightness levels (in steps of 8) the box's pixels take.
std::size_t shades_in(const Picture& picture, const Rect& box)
{
    // A set keeps each level once, so the result counts distinct shades however often each occurs.
    // An empty box gives 0.
    std::set<int> levels;
    // Both loops stop at the picture's edge, so a box reaching past it is counted only where it
    // overlaps.
    for (std::uint32_t y = box.y0; y < std::min(box.y1, picture.height); ++y)
        for (std::uint32_t x = box.x0; x < std::min(box.x1, picture.width); ++x) {
            const Rgb c = pixel(picture, x, y);
            // Dividing the channel sum by 24 is the mean brightness in steps of 8: (30, 40, 50)
            // sums to 120 and falls in level 5, (10, 10, 10) sums to 30 and falls in level 1.
            levels.insert((c.r + c.g + c.b) / 24);
        }
    return levels.size();
}

// Each channel has to exceed 120, so a strong single colour such as (200, 30, 30) does not count
// as light, while (121, 121, 121) does.
const auto light = [](Rgb c) { return c.r > 120 && c.g > 120 && c.b > 120; };

// One run walks through four pages. Each menu_dump shares its frame with a screenshot (20, 30, 40,
// 58), so dumps[i] gives the boxes for the picture in shots[i]; a change to one frame list needs
// the same change in the other. The page-changing words come at least two frames after a dump, and
// eight frames lie between Escape and the pause dump.
TEST(SampleMenusRun, LobbyProfileCharacterSelectAndPausePages)
{
    // Declared ahead of the run so that the variable is already set when the program starts.
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --mode waves --lobby --window 1280x720 --frames 70 "
                     "--input 20:menu_dump,22:lobby_select_perk,30:menu_dump,32:char_select_open,40:menu_dump,"
                     "42:char_select_ok,44:lobby_save,46:lobby_ready,50:key:escape,58:menu_dump,62:pause_exit "
                     "--screenshot 20,30,40,58");
    ASSERT_EQ(run.status, 0) << run.console;
    const auto layout = run.fields_of("menu_layout");
    ASSERT_EQ(layout.size(), 1u);
    // Only the bracketed list is searched, cut just before its closing bracket, so a page named
    // elsewhere on the line cannot fail the check.
    const std::size_t from = layout[0].find("missing_components=[");
    const std::string missing = layout[0].substr(from, layout[0].find(']', from) - from);
    // These are substrings: "VotingPage." also matches inside "MapVotingPage." and
    // "QVMapVotingPage.", so one missing component can fail several of them.
    for (const char* page : {"LobbyMenu.", "LobbyFooter.", "BHProfilePage.", "BHTab_Profile.", "BHTab_MidGamePerks.",
                             "BHInvasionLoginMenu.", "LockedFloatingWindow.", "VexonModelSelect.", "BHModelSelect.",
                             "BHAudioSettingsTab.", "BHGui.BHTab_Profile", "XInterface.", "MapVotingPage.",
                             "VotingPage.", "MapVoteFooter.", "QVMapVotingPage."})
        EXPECT_THAT(missing, Not(HasSubstr(page)));
    EXPECT_THAT(layout[0], HasSubstr(" fonts=12 missing_fonts=[] "));
    EXPECT_THAT(layout[0], HasSubstr("bhgui.bhtab_profile.nfov=15"));
    const auto data = run.fields_of("menu_data");
    ASSERT_EQ(data.size(), 1u);
    // A prefix match, because the seconds that follow differ from run to run.
    EXPECT_THAT(data[0], StartsWith("map_title=\"Sample Farm\" description_chars=60 player=\"Survivor\" characters=2 "
                                    "bios=2 seconds="));
    // ElementsAre fixes both the order and the number of lines, so a page opened twice or out of
    // turn fails here.
    EXPECT_THAT(run.fields_of("menu_open"),
                ElementsAre("page=Lobby reason=flag_lobby", "page=Profile reason=select_perk row=0",
                            StartsWith("page=ModelSelect reason=change_character current=Veverede_Rariv characters=2"),
                            "page=Pause reason=escape"));
    EXPECT_THAT(run.fields_of("lobby_ready"), ElementsAre("player=\"Survivor\" perk=BHVetFieldMedic:0 "));
    // Pages close innermost first. The character accepted with OK is reported as applied on save,
    // which is why the script saves the profile before pressing Ready.
    EXPECT_THAT(run.fields_of("menu_close"),
                ElementsAre("page=ModelSelect reason=ok character=Veverede_Rariv applied_on=save",
                            "page=Profile reason=save perk=BHVetFieldMedic character=Veverede_Rariv",
                            "page=Lobby reason=ready"));
    EXPECT_THAT(run.fields_of("pause"), ElementsAre(StartsWith("paused=true frame=")));
    EXPECT_THAT(run.fields_of("menu_quit"), ElementsAre("button=pause.exit"));

    const auto dumps = run.fields_of("menu_dump");
    const auto shots = run.fields_of("screenshot");
    // The counts are asserted because the indexes below rely on them.
    ASSERT_EQ(dumps.size(), 4u);
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_THAT(dumps[0], StartsWith("page=Some(Lobby) window=1280x720 "));
    EXPECT_THAT(dumps[1], StartsWith("page=Some(Profile) window=1280x720 "));
    EXPECT_THAT(dumps[2], StartsWith("page=Some(ModelSelect) window=1280x720 "));
    EXPECT_THAT(dumps[3], StartsWith("page=Some(Pause) window=1280x720 "));

    // The lobby's Ready button: a light served button.
    const Picture lobby = read_png(temp.path() / screenshot_file(shots[0]));
    // The dumped boxes are in window pixels, so they fit the picture only if it has the window's
    // width.
    ASSERT_EQ(lobby.width, 1280u);
    const auto ready = dumped_box(dumps[0], "lobby.ready");
    ASSERT_TRUE(ready) << dumps[0];
    EXPECT_GE(share_in(lobby, *ready, light), 0.4);

    // The profile page with the character turning in its preview box.
    const Picture profile = read_png(temp.path() / screenshot_file(shots[1]));
    // The box's name carries the character, so finding it also shows which one is previewed.
    const auto spinny = dumped_box(dumps[1], "SpinnyDude:Veverede_Rariv");
    ASSERT_TRUE(spinny) << dumps[1];
    // The preview's own picture in its box: the lit body in many shades, not a black square.
    const auto lit = [](Rgb c) { return c.r + c.g + c.b > 90; };
    EXPECT_GE(share_in(profile, *spinny, lit), 0.05) << dumps[1];
    // A flat bright fill would pass the share check above; twelve separate levels need a shaded
    // picture.
    EXPECT_GE(shades_in(profile, *spinny), 12u);
    const auto save = dumped_box(dumps[1], "profile.save");
    ASSERT_TRUE(save);
    EXPECT_GE(share_in(profile, *save, light), 0.4);

    // Character select: the page beneath is darkened.
    const Picture select = read_png(temp.path() / screenshot_file(shots[2]));
    ASSERT_TRUE(dumped_box(dumps[2], "ModelSelect.Fade"));
    const Rect corner{0, 0, 60, 30};
    // The same corner is compared with the profile shot, so no fixed brightness is assumed: a mean
    // of 80 there allows at most 60 here.
    EXPECT_LE(mean_brightness(select, corner.x0, corner.y0, corner.x1, corner.y1),
              0.75 * mean_brightness(profile, corner.x0, corner.y0, corner.x1, corner.y1));
    const auto ok = dumped_box(dumps[2], "select.ok");
    ASSERT_TRUE(ok);
    EXPECT_GE(share_in(select, *ok, light), 0.4);
    EXPECT_THAT(dumps[2], Not(HasSubstr("profile.save:"))) << "only the window's own targets";

    // Pause: the frame's light rim and the footer buttons.
    const Picture pause = read_png(temp.path() / screenshot_file(shots[3]));
    const auto exit = dumped_box(dumps[3], "pause.exit");
    ASSERT_TRUE(exit) << dumps[3];
    EXPECT_GE(share_in(pause, *exit, light), 0.4);
    const auto tab = dumped_box(dumps[3], "pause.tab:perks");
    ASSERT_TRUE(tab);
    EXPECT_GE(share_in(pause, *tab, light), 0.4);
    // The leading space and closing colon pin the whole target name, so a longer row number cannot
    // match.
    EXPECT_THAT(dumps[3], HasSubstr(" pause.perk:6:"));
}

// The two runs differ only in the Escape at frame 5. The open run is the control: it shows that
// 420 frames are enough for a wave to start, so the held run's lack of one comes from the pause.
TEST(SampleMenusRun, EscapePausesAGamePlayedAlone)
{
    const pkg_assets::testing::ScopedEnv step("BH_FIXED_STEP", "30");
    const pkg_assets::testing::TempDir played, paused;
    const ProgramRun open = run_program(played.path(), "--map Sample --mode waves --window 160x90 --frames 420");
    const ProgramRun held =
        run_program(paused.path(), "--map Sample --mode waves --window 160x90 --frames 420 --input 5:key:escape");
    ASSERT_EQ(open.status, 0) << open.console;
    // A run that failed early would also log no wave, so its status is checked before that absence
    // counts.
    ASSERT_EQ(held.status, 0) << held.console;
    EXPECT_THAT(open.fields_of("wave_start"), Not(IsEmpty()));
    EXPECT_THAT(held.fields_of("menu_open"), ElementsAre("page=Pause reason=escape"));
    EXPECT_THAT(held.fields_of("pause"), ElementsAre(StartsWith("paused=true frame=")));
    EXPECT_THAT(held.fields_of("wave_start"), IsEmpty());
}

TEST(SampleMenusRun, TheHostsReadyStartsTheNetworkMatch)
{
    const pkg_assets::testing::TempDir temp;
    const std::uint16_t port = test_ports::free_game_port();
    // No --lobby flag is given here; hosting alone brings the lobby up, with net_game as its
    // reason.
    const ProgramRun run = run_program(
        temp.path(), fmt::format("--host {} --map {} --window 160x90 --fps 30 --frames 420 --input 30:lobby_ready "
                                 "--log logs/latest.log",
                                 port, SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("menu_open"), Contains("page=Lobby reason=net_game"));
    EXPECT_THAT(run.fields_of("lobby_ready"), ElementsAre(StartsWith("player=\"Survivor\" perk=")));
    // The host by itself is enough to start the match.
    EXPECT_THAT(run.fields_of("net_match_start"), ElementsAre(StartsWith("players=1 ")));
    // Unlike the game played alone, where the lobby closes with reason=ready, here the start of
    // the match closes it.
    EXPECT_THAT(run.fields_of("menu_close"), Contains("page=Lobby reason=net_match_started"));
}

// Without the lobby no character is read; the second map's texts are told
// on their own, the first map's by the menu data.
TEST(SampleMenusRun, WithoutTheLobbyNoCharacterIsReadAndTheNextMapsTextsAreTold)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(), "--map Sample --no-lobby --window 320x240 --input 3:travel:Sample-Hall --frames 40");
    ASSERT_EQ(run.status, 0) << run.console;
    // Exactly one line is expected although the run travels to a second map, and both counts are 0
    // where the lobby run reads 2.
    EXPECT_THAT(run.fields_of("menu_data"),
                ElementsAre(StartsWith("map_title=\"Sample Farm\" description_chars=60 player=\"Survivor\" "
                                       "characters=0 bios=0 seconds=")));
    EXPECT_THAT(run.fields_of("lobby_skipped"), ElementsAre("reason=flag_no_lobby"));
    EXPECT_THAT(run.fields_of("menu_open"), IsEmpty());
    // The hall's story is the fallback text of its map list line.
    EXPECT_THAT(run.fields_of("menu_map_text"), ElementsAre("map_title=\"Sample Hall\" description_chars=33"));
}

} // namespace
} // namespace havenrun::sample
