// The scoreboard: its rows from the players' records, its texts and layout,
// and when a host and a client show it.
#include "client_support.hpp"

#include "game/buy_menu.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "net/scoreboard/scoreboard.hpp"
#include "render/gpu/components.hpp"

#include <SDL2/SDL_scancode.h>
#include <cmath>
#include <gmock/gmock.h>

namespace net::scoreboard {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Tests the scoreboard from its plain functions up to two connected machines. The helpers build
// player and pawn records, which score_rows joins by peer with the local player's own numbers;
// further tests cover the texts, the display rule, the layout and the drawn boxes. The last test
// holds Tab on a host and a joined client and reads the lines they log. The difficulty level is
// state shared between tests: a player without a pawn record gets its starting cash from it, so
// tests that compare that cash set the level first.
NetPlayer player(std::uint64_t peer, std::string name)
{
    NetPlayer record;
    record.peer = peer;
    record.name = std::move(name);
    return record;
}

// Deaths follow from the dead flag: 1 for a dead pawn, 0 for a living one.
protocol::NetPawn pawn(std::uint64_t peer, std::uint32_t kills, std::int32_t dosh, std::int32_t health,
                       bool dead = false)
{
    protocol::NetPawn record;
    record.peer = peer;
    record.pawn.kills = kills;
    record.pawn.dosh = dosh;
    record.pawn.health = health;
    record.pawn.dead = dead;
    record.pawn.deaths = dead ? 1 : 0;
    return record;
}

std::vector<std::string> names(const std::vector<Row>& rows)
{
    std::vector<std::string> out;
    for (const Row& row : rows)
        out.push_back(row.name);
    return out;
}

TEST(ScoreboardRows, RecordsPawnsAndTheLocalPlayer)
{
    game::difficulty::set_difficulty_level(game::difficulty::BEGINNER);
    LocalScore local{3, 1234.9f, 79.5f, 2, false};
    // The third argument is the local player's peer. Peer 0 is a real player here, so "no local
    // player" is nullopt and not 0.
    const std::vector<Row> rows =
        score_rows({player(0, "Host"), player(5, "Waiting"), player(9, "Remote")}, {pawn(9, 7, 40, 55)}, 0, local);
    ASSERT_EQ(rows.size(), 3u);
    // Kills come before cash: Remote's 7 kills beat Host's 3, although Host has 1234 against 40.
    EXPECT_EQ(rows[0], (Row{9, "Remote", 7, 0, 40, 0, 55, false, false}));
    EXPECT_EQ(rows[1], (Row{0, "Host", 3, 0, 1234, 2, 80, false, true})) << "cash cut, health rounded";
    EXPECT_EQ(rows[2], (Row{5, "Waiting", 0, 0, 300, 0, 100, false, false}))
        << "no pawn record: no kills, the difficulty's starting cash, full health";
    game::difficulty::set_difficulty_level(game::difficulty::NORMAL);
    // The same missing pawn gives 250 on NORMAL where BEGINNER gave 300.
    EXPECT_EQ(score_rows({player(5, "Waiting")}, {}, std::nullopt, {})[0].dosh, 250);
    EXPECT_EQ(rows_text(rows), "Remote:kills=7:dosh=40:deaths=0:health=55:dead=false | "
                               "Host(me):kills=3:dosh=1234:deaths=2:health=80:dead=false | "
                               "Waiting:kills=0:dosh=300:deaths=0:health=100:dead=false");
    EXPECT_EQ(rows_text(score_rows({player(1, "Big Al")}, {pawn(1, 0, 0, 0)}, std::nullopt, {})),
              "\"Big Al\":kills=0:dosh=0:deaths=0:health=0:dead=false")
        << "a name that could forge a field is quoted";
    // Converting NaN to an integer is undefined in C++, so the cash must be caught before the
    // cast. Negative health ends at 0.
    LocalScore hurt{0, std::numeric_limits<float>::quiet_NaN(), -20.0f, 0, true};
    const Row me = score_rows({player(2, "Me")}, {}, 2, hurt)[0];
    EXPECT_EQ(me.dosh, 0);
    EXPECT_EQ(me.health, 0);
    EXPECT_TRUE(me.dead);
}

TEST(ScoreboardRows, KillsThenCashThenNamesInByteOrder)
{
    const std::vector<Row> rows = score_rows(
        {player(1, "bob"), player(2, "Bob"), player(3, "Bo"), player(4, "Zed"), player(5, "Al")},
        {pawn(1, 2, 100, 100), pawn(2, 2, 100, 100), pawn(3, 2, 100, 100), pawn(4, 5, 0, 100), pawn(5, 2, 200, 100)},
        std::nullopt, {});
    // Zed leads on 5 kills with no cash, and Al's 200 beats the others' 100. The last three tie on
    // both, so bytes decide: "Bo" is a prefix of "Bob", and upper-case B sorts before lower-case
    // b.
    EXPECT_THAT(names(rows), ElementsAre("Zed", "Al", "Bo", "Bob", "bob"));

    // The local player sorts by its cash as cut, and ties a remote record on it.
    game::difficulty::set_difficulty_level(game::difficulty::NORMAL);
    const LocalScore bea{5, 99.9f, 42.5f, 0, false};
    const std::vector<Row> mixed =
        score_rows({player(3, "Cid"), player(0, "Bea"), player(2, "Ann"), player(4, "Dan")},
                   {pawn(2, 5, 99, 100), pawn(4, 7, 10, 0, true)}, 0, bea);
    // Dan is dead and still first with 7 kills, so death does not affect the order. Bea's 99.9 is
    // cut to 99 and ties Ann, and the name decides. Cid has 250 in cash but no kills, and comes
    // last.
    EXPECT_THAT(names(mixed), ElementsAre("Dan", "Ann", "Bea", "Cid"));
    // 42.5 must give 43; rounding half to even would give 42.
    EXPECT_EQ(mixed[2], (Row{0, "Bea", 5, 0, 99, 0, 43, false, true})) << "health rounded half away from zero";
    EXPECT_EQ(mixed[3], (Row{3, "Cid", 0, 0, 250, 0, 100, false, false}));
}

TEST(ScoreboardTexts, CashStatusTimeAndTitle)
{
    struct Cash {
        std::int32_t dosh;
        const char* text;
    };
    // The short form starts at exactly 1000, with two decimals; smaller and negative amounts stay
    // plain.
    for (const Cash& c : {Cash{999, "£ 999"}, Cash{1000, "£ 1.00K"}, Cash{2500, "£ 2.50K"}, Cash{-5, "£ -5"}})
        EXPECT_EQ(cash_text(c.dosh), c.text);

    struct Health {
        std::int32_t health;
        bool dead;
        const char* text;
        std::uint32_t color;
    };
    // Both sides of each limit: green from 80, yellow from 50 to 79, red below. Death overrides
    // the number, even at 100 health.
    for (const Health& c : {Health{80, false, "80 HP", GREEN}, Health{79, false, "79 HP", YELLOW},
                            Health{50, false, "50 HP", YELLOW}, Health{49, false, "49 HP", RED},
                            Health{100, true, "  DEAD", RED}}) {
        SCOPED_TRACE(c.text);
        Row row;
        row.health = c.health;
        row.dead = c.dead;
        EXPECT_EQ(status_of(row).text, c.text);
        EXPECT_EQ(status_of(row).color, c.color);
    }

    struct Time {
        float seconds;
        const char* text;
    };
    // Seconds are cut, not rounded, so 59.9 is still 0:59, and the hours part appears at 3600.
    // Negative and NaN times read as zero. 1e30 is held to the largest signed 64-bit count of
    // seconds, 9223372036854775807, which is the long time shown.
    for (const Time& c : {Time{59.9f, "0:59"}, Time{600.0f, "10:00"}, Time{3600.0f, "1:00:00"}, Time{-4.0f, "0:00"},
                          Time{3725.0f, "1:02:05"}, Time{1e30f, "2562047788015215:30:07"}, Time{NAN, "0:00"}})
        EXPECT_EQ(elapsed_text(c.seconds), c.text);
    // The time is the last argument minus the start: 69 - 10 = 59 seconds. Without a start it
    // stays at zero.
    EXPECT_EQ(info_text(false, 10.0f, 69.0f), "Elapsed Time: 0:59");
    EXPECT_EQ(info_text(false, std::nullopt, 69.0f), "Elapsed Time: 0:00");
    EXPECT_EQ(info_text(true, 10.0f, 69.0f), "   You are dead. Fire to view other players.");
    // Waves count from 0 in the argument and from 1 in the title. An empty map name leaves the
    // last separator in place.
    EXPECT_EQ(title_text(4, 0, "The Hall"), "Hell on Earth | Wave 1 | The Hall");
    EXPECT_EQ(title_text(9, 2, ""), "Normal | Wave 3 | ");
}

TEST(ScoreboardTexts, ShownOnlyInTheMatchWithTheKeyAndNoBuyMenu)
{
    struct Case {
        bool match, buy_menu, key, scripted, shown;
    };
    // The scripted flag does the key's work when the key is up. An open buy menu beats both, and
    // neither counts outside a match.
    for (const Case& c : {Case{true, false, true, false, true}, Case{true, false, false, true, true},
                          Case{true, false, false, false, false}, Case{true, true, true, true, false},
                          Case{false, false, true, true, false}})
        EXPECT_EQ(board_wanted(c.match, c.buy_menu, c.key, c.scripted), c.shown);
}

TEST(ScoreboardLayout, FontsByWidthAndRowHeights)
{
    EXPECT_EQ(score_font(799.0f), "QVFonts.QVBtsrmVr7");
    EXPECT_EQ(score_font(800.0f), "QVFonts.QVBtsrmVr9");
    EXPECT_EQ(score_font(1279.0f), "QVFonts.QVBtsrmVr12");
    EXPECT_EQ(score_font(1599.0f), "QVFonts.QVBtsrmVr14");
    EXPECT_EQ(score_font(1600.0f), "QVFonts.QVBtsrmVr18");
    // The row height is held between 1.2 and 2.125 times the font height: 2.125 * 18 = 38.25. No
    // players are measured as one, which avoids a division by zero.
    EXPECT_FLOAT_EQ(row_height(1080.0f, 1, 18.0f), 38.25f);
    EXPECT_FLOAT_EQ(row_height(1080.0f, 0, 18.0f), 38.25f);
    EXPECT_FLOAT_EQ(row_height(100.0f, 6, 18.0f), 1.2f * 18.0f);
    // Between the limits the space is shared out: (180 - 70.35 + 1.25) / 6 - 2.5 is about 15.98,
    // inside 12 to 21.25 for a font height of 10.
    EXPECT_FLOAT_EQ(row_height(180.0f, 6, 10.0f), (180.0f - 10.5f * 10.0f * 0.67f + 1.25f) / 6.0f - 2.5f);
}

TEST(ScoreboardLayout, BoxesFillWithoutTheBoxTextureAndTextNeedsAFont)
{
    game::menus::gui::Gui ui;
    ui.white = 0;
    ui.textures.push_back({});
    ui.ready = true;
    game::menus::gui::GuiPainter painter;
    // The painter keeps a pointer to the Gui, so ui must outlive it.
    painter.gui = &ui;
    painter.screen = {0.0f, 0.0f, 1000.0f, 600.0f};
    std::vector<Row> rows(2);
    const Drawn drawn = draw_board(painter, rows, "Normal | Wave 1 | ", "Elapsed Time: 0:00");
    EXPECT_FALSE(drawn.box_texture);
    // The font is chosen by the width of 1000 and its name is reported, although this Gui holds no
    // fonts.
    EXPECT_EQ(drawn.font, "QVFonts.QVBtsrmVr9");
    EXPECT_FLOAT_EQ(drawn.u, 1.0f) << "no font: u is 1";
    ASSERT_EQ(painter.quads.size(), 2u) << "only the two boxes";
    EXPECT_EQ(painter.quads[0].label, "score_box");
    EXPECT_EQ(painter.quads[0].color, BOX_WHITE);
    // The box is 700 wide, from 150 to 850, which centres it on a screen of 1000.
    EXPECT_FLOAT_EQ(painter.quads[0].target.x0, 150.0f);
    EXPECT_FLOAT_EQ(painter.quads[0].target.x1, 850.0f);
    EXPECT_FLOAT_EQ(painter.quads[0].target.y0, 10.0f);
    EXPECT_FLOAT_EQ(painter.quads[1].target.y0, 10.0f + drawn.row_h + 0.25f);
}

// ---- host and client

struct Pair {
    // Must stay ahead of client: members are built in the order they are declared, and client
    // reads host.port.
    Host host;
    Joiner client{host.port};
    Pair()
    {
        // Waits until both sides know both players, so tests start from complete records.
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed join is recorded
        // and the test goes on.
        EXPECT_TRUE(run_both(&host, {&client}, [&] {
            return client.world().resource<NetTravel>().host_seen && host.players() == 2 &&
                   client.world().entities_with<NetPlayer>().size() == 2;
        }));
    }
    bool run(const std::function<bool()>& done) { return run_both(&host, {&client}, done); }
};

TEST(ScoreboardNet, EachMachineShowsEveryPlayerWhileTabIsHeldInTheMatch)
{
    // One capture takes the lines of both machines, as they run in this process. The counts below
    // are therefore totals over the two.
    const auto log = havenrun::capture_events();
    Pair pair;
    render::gpu::Keyboard tab;
    tab.held.insert(SDL_SCANCODE_TAB);
    pair.host.world().insert_resource(tab);
    pair.client.world().insert_resource(tab);
    pair.host.frame();
    EXPECT_FALSE(log.has("scoreboard_shown")) << "not before the match";
    // The rows are filled in even while the board is hidden.
    EXPECT_TRUE(pair.host.world().resource<Scoreboard>().rows.size() == 2);

    // Set by hand on each side, which skips the readying that would start a match.
    pair.host.world().resource_mut<NetLobby>().local_match_started = true;
    pair.client.world().resource_mut<NetLobby>().local_match_started = true;
    ASSERT_TRUE(pair.run([&] { return log.fields_of("scoreboard_shown").size() == 2; }));
    EXPECT_THAT(log.fields_of("scoreboard_shown"), ElementsAre("shown=true rows=2", "shown=true rows=2"));
    EXPECT_THAT(log.fields_of("scoreboard"), Contains(HasSubstr("(me):kills=0:dosh=")));
    EXPECT_TRUE(pair.client.world().resource<Scoreboard>().started_at);

    // Only the host gets the menu, so a single line is added and the client's board stays up.
    pair.host.world().insert_resource(game::buy_menu::BuyMenu{game::buy_menu::BuyMenuStyle::Classic, true});
    ASSERT_TRUE(pair.run([&] { return log.fields_of("scoreboard_shown").size() == 3; }));
    EXPECT_EQ(log.fields_of("scoreboard_shown").back(), "shown=false rows=2") << "the buy menu hides it";
    pair.client.world().resource_mut<NetLobby>().local_match_started = false;
    pair.client.frame();
    // Leaving the match clears the start time within one frame, so no old start is left for the
    // elapsed time.
    EXPECT_FALSE(pair.client.world().resource<Scoreboard>().started_at);
}

} // namespace
} // namespace net::scoreboard
