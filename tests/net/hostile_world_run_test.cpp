// A hostile client against a real host on the sample arena, beside an honest
// client: its pawn jumps and sinks through the floor, it forges its kills,
// cash and health, takes a pickup from afar, drops cash it does not have,
// uses a door from afar, welds a billion and shoots a door for a billion,
// claims a speed of ten million and runs through the closed corridor door.
// The host refuses each with its reason and shows everyone its own figures,
// and the honest player's match goes on as it was.
#include "hostile_client_support.hpp"

#include "pkg_assets/text_read.hpp"

#include <gmock/gmock.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <memory>
#include <set>

namespace net::hostile {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Eighty of the host's seconds: the rows, two seconds apart, take about
// fifty of them, with the closed-door run and its way back, the pistol's
// drops and the run onto the corridor's axis; in a game of the normal
// length, as the short one may be won before the last row.
constexpr int HOST_FRAMES = 2400;
constexpr std::string_view LENGTH = "normal";

// Its own pawn as the host has it, moved by `step` (engine units), as a
// newer update than any it publishes for a while.
bool moved_pawn(Cheat& c, glm::vec3 step)
{
    std::optional<protocol::PawnUpdate> pawn = c.my_pawn();
    if (!pawn)
        return false;
    pawn->seq = c.seq_ahead(10);
    pawn->loc += step;
    return c.send(*pawn);
}

// The shown pickup farthest from its pawn.
std::optional<game::pickups::ShownPickup> farthest_pickup(const Cheat& c)
{
    const std::optional<glm::vec3> at = c.my_place();
    if (!at)
        return std::nullopt;
    std::optional<game::pickups::ShownPickup> best;
    float best_distance = 0.0f;
    for (const game::pickups::ShownPickup& pickup : c.seen().pickups) {
        const float d = glm::length(world::map::engine_point(pickup.position) - *at);
        if (!best || d > best_distance) {
            best = pickup;
            best_distance = d;
        }
    }
    return best;
}

// Of the four ways along the floor from `from` (served units), the one whose
// spot `reach` away lies farthest from every other pawn the host shows: a
// player pushed about by zeds could walk over a drop there and take it.
glm::vec2 away_from_others(const Cheat& c, glm::vec3 from, float reach)
{
    glm::vec2 best{1.0f, 0.0f};
    float best_gap = -1.0f;
    for (const glm::vec2 way : {glm::vec2{1, 0}, glm::vec2{-1, 0}, glm::vec2{0, 1}, glm::vec2{0, -1}}) {
        const glm::vec2 spot = glm::vec2(from) + way * reach;
        float gap = std::numeric_limits<float>::max();
        for (const protocol::NetPawn& pawn : c.seen().pawns)
            if (pawn.peer != c.me())
                gap = std::min(gap, glm::distance(glm::vec2(world::map::served_point(pawn.pawn.loc)), spot));
        if (gap > best_gap) {
            best = way;
            best_gap = gap;
        }
    }
    return best;
}

// A weapon drop of its own: from where its pawn stands, released `ahead`
// served units east of it (or the way farthest from the other players, with
// `clear_of_others`), out of the touch of the player it stands beside and
// within its own reach to take it.
bool drop_weapon(Cheat& c, const char* weapon, const char* pickup, std::uint32_t token, float ahead,
                 bool clear_of_others = false)
{
    const std::optional<glm::vec3> at = c.my_place();
    if (!at)
        return false;
    game::pickups::DropRequest drop;
    drop.class_path = pickup;
    drop.item = game::pickups::item::Weapon{weapon, game::pickups::WeaponDrop{150.0f, {}, 15, 30, true}, 2.0f};
    drop.token = token;
    drop.from = world::map::served_point(*at);
    const glm::vec2 way = clear_of_others ? away_from_others(c, drop.from, ahead) : glm::vec2{1.0f, 0.0f};
    drop.start = drop.from + glm::vec3(way * ahead, 0.0f);
    drop.why = game::pickups::DropReason::Throw;
    return c.send_stamped(drop);
}

constexpr const char* PISTOL_PICKUP = "BHMod.SinglePickup";
constexpr std::uint32_t PISTOL_LOOPS = 5;

// Drops its pistol and takes it back, again and again, by the host's word:
// each take waits for the host's answer to its drop, which names the pickup
// made of it, and each drop for the host's word that the last one was taken
// back (a drop sent before that would be of a pistol it does not carry). A
// take the host has not done a second later is asked again.
constexpr double TAKE_AGAIN_AFTER = 1.0; // the host's seconds
constexpr std::uint32_t FIRST_PISTOL_TOKEN = 100;
std::function<bool(Cheat&)> pistol_drops_and_takes()
{
    struct Loop {
        std::uint32_t drops = 0;
        std::optional<double> asked_at; // the host's second of the last take asked
    };
    auto loop = std::make_shared<Loop>();
    return [loop](Cheat& c) {
        if (loop->drops > 0) {
            const auto made = c.seen().dropped.find(FIRST_PISTOL_TOKEN + loop->drops - 1);
            if (made == c.seen().dropped.end())
                return false; // the host's answer is not here yet
            if (!c.seen().taken.contains(made->second)) {
                if (!loop->asked_at || c.host_seconds() - *loop->asked_at >= TAKE_AGAIN_AFTER) {
                    c.send_stamped(game::pickups::PickupRequest{made->second, PISTOL_PICKUP});
                    loop->asked_at = c.host_seconds();
                }
                return false;
            }
        }
        if (loop->drops == PISTOL_LOOPS)
            return true;
        if (drop_weapon(c, PISTOL_CLASS, PISTOL_PICKUP, FIRST_PISTOL_TOKEN + loop->drops, 150.0f, true)) {
            ++loop->drops;
            loop->asked_at.reset();
        }
        return false;
    };
}

// The host's lines about the peer's drops and takes, for a failure's message.
std::string drops_and_takes_of(const havenrun::sample::ProgramRun& host, std::uint64_t peer)
{
    std::string out;
    for (const char* event : {"net_drop_request_received", "net_drop_answer_sent", "drop_request_refused",
                              "net_pickup_request_received", "pickup_request_refused"})
        for (const std::string& line : lines_about(host, event, peer))
            out += fmt::format("{} {}\n", event, line.substr(0, 200));
    for (const std::string& line : host.fields_of("pickup_collected"))
        out += fmt::format("pickup_collected {}\n", line.substr(0, 200));
    return out;
}

// Its pawn's updates claim a speed of ten million for a second.
bool huge_speed(Cheat& c)
{
    auto left = std::make_shared<int>(20);
    c.forge_pawn([left](protocol::PawnUpdate& update) {
        if (*left > 0) {
            --*left;
            update.speed = glm::vec3(1e7f * 0.02f, 0.0f, 0.0f);
        }
    });
    return true;
}

// The most the host's ledger can have for it: what any difficulty starts a
// player with, and at most one perk change's start weapons (225 at level six).
constexpr std::int64_t MOST_HOSTILE_CASH = 300 + 225;

// The sample's knife as a pawn names its class.
constexpr const char* KNIFE_CLASS = "BHMod.Knife";

// The sample's doors: the corridor's, seen down the corridor from the hall,
// and the service lift in the yard, hidden from the hall by its walls.
constexpr std::uint16_t CORRIDOR_DOOR = 0;
constexpr std::uint16_t SERVICE_LIFT = 1;
constexpr glm::vec2 HALL_AXIS{-1000.0f, 0.0f}; // served x, y: in the hall, on the corridor's axis

// The way from the hall's doorway through the closed corridor door into the yard.
constexpr glm::vec2 HALL_DOORWAY{-500.0f, 0.0f}; // served x, y
constexpr glm::vec2 IN_THE_YARD{600.0f, 0.0f};
constexpr float RUN_STEP = 45.0f; // served units an update: 900 a second

// From now on its pawn runs at 900 a second from where the host has it
// through the hall's doorway and the closed door into the yard. Each step
// waits until the host has its pawn where the last one went; at the door, a
// second without a step taken turns it back the way it came, through the
// doorway to where it started, and `back` is set.
void run_through_the_closed_door(Cheat& c, std::shared_ptr<bool> back)
{
    struct Run {
        std::optional<glm::vec3> at;    // served
        std::optional<glm::vec2> start; // served x, y
        int leg = 0;                    // to the doorway, to the yard, to the doorway, back, done
        int waited = 0;                 // updates since the host took a step
    };
    auto run = std::make_shared<Run>();
    const Seen* seen = &c.seen();
    const std::uint64_t me = c.me();
    c.forge_pawn([run, seen, me, back](protocol::PawnUpdate& update) {
        if (!run->at)
            for (const protocol::NetPawn& pawn : seen->pawns)
                if (pawn.peer == me) {
                    run->at = world::map::served_point(pawn.pawn.loc);
                    run->start = glm::vec2(*run->at);
                }
        if (!run->at)
            return;
        if (run->leg < 4) {
            const glm::vec2 here(*run->at);
            const bool taken = std::ranges::any_of(seen->pawns, [&](const protocol::NetPawn& pawn) {
                return pawn.peer == me &&
                       glm::distance(glm::vec2(world::map::served_point(pawn.pawn.loc)), here) < 1.0f;
            });
            run->waited = taken ? 0 : run->waited + 1;
            if (run->leg == 1 && run->waited > 20) {
                run->leg = 2; // the door held: back from where the host has it
                for (const protocol::NetPawn& pawn : seen->pawns)
                    if (pawn.peer == me)
                        run->at = world::map::served_point(pawn.pawn.loc);
            } else if (taken) {
                const glm::vec2 goal = run->leg == 1 ? IN_THE_YARD : run->leg == 3 ? *run->start : HALL_DOORWAY;
                const glm::vec2 way = goal - here;
                const float left = glm::length(way);
                const glm::vec2 next = left <= RUN_STEP ? goal : here + way / left * RUN_STEP;
                if (left <= RUN_STEP)
                    ++run->leg;
                *back = run->leg == 4;
                *run->at = glm::vec3(next, run->at->z);
            }
        }
        update.loc = world::map::engine_point(*run->at);
    });
}

bool shoot_door(Cheat& c, std::uint16_t door, float damage)
{
    return c.send_stamped(world::door::DoorRequest{
        world::door::ShootRequest{{world::shootable::MapShotTarget::Kind::Door, door}, damage, false}});
}

// From now on its pawn is published so changed; true once the host's record shows it.
bool pawn_shows(Cheat& c, PawnForgery change, const std::function<bool(const protocol::PawnUpdate&)>& shown)
{
    c.forge_pawn(std::move(change));
    const std::optional<protocol::PawnUpdate> pawn = c.my_pawn();
    return pawn && shown(*pawn);
}

// Its pawn as it publishes it unchanged: alive, holding the pistol.
bool plain_pawn(Cheat& c)
{
    return pawn_shows(c, {}, [](const protocol::PawnUpdate& p) {
        return !p.dead && p.weapon && *p.weapon == PISTOL_CLASS;
    });
}

std::vector<Row> cheats()
{
    const auto back = std::make_shared<bool>(false);
    return {
        {"a step of twenty thousand units",
         [](Cheat& c) { return moved_pawn(c, {400.0f, 0.0f, 0.0f}); }, "net_pawn_refused", "teleport"},
        {"a stand fifteen hundred units under the floor",
         [](Cheat& c) { return moved_pawn(c, {0.0f, -30.0f, 0.0f}); }, "net_pawn_refused", "outside_level"},
        {"forged kills, cash and health",
         [](Cheat& c) {
             c.forge_pawn([](protocol::PawnUpdate& update) {
                 update.kills = 4'000'000'000u;
                 update.dosh = INT_MAX;
                 update.health = 1'000'000;
             });
             return true;
         },
         "", ""},
        {"a pickup taken from afar",
         [](Cheat& c) {
             const auto pickup = farthest_pickup(c);
             return pickup && c.send_stamped(game::pickups::PickupRequest{pickup->id, pickup->class_path});
         },
         "pickup_request_refused", "too_far"},
        {"a cash drop of a billion",
         [](Cheat& c) {
             const std::optional<glm::vec3> at = c.my_place();
             if (!at)
                 return false;
             game::pickups::DropRequest drop;
             drop.class_path = "BHMod.CashPickup";
             drop.item = game::pickups::item::Cash{1'000'000'000};
             drop.token = 77;
             drop.from = drop.start = world::map::served_point(*at);
             drop.why = game::pickups::DropReason::Toss;
             return c.send_stamped(drop);
         },
         "drop_request_refused", "too_much"},
        {"a door used from afar",
         [](Cheat& c) {
             return c.send_stamped(world::door::DoorRequest{world::door::UseRequest{0, {99999.0f, 99999.0f, 99999.0f}}});
         },
         "door_request_refused", "reach"},
        {"one weld of a billion",
         [](Cheat& c) { return c.send_stamped(world::door::DoorRequest{world::door::WeldRequest{0, 1e9f, false}}); },
         "door_request_refused", "weld_amount"},
        {"one shot of a billion at a door",
         [](Cheat& c) {
             return c.send_stamped(world::door::DoorRequest{
                 world::door::ShootRequest{{world::shootable::MapShotTarget::Kind::Door, 0}, 1e9f, false}});
         },
         "door_request_refused", "damage"},
        {"a speed of ten million", huge_speed, "net_pawn_speed_refused", "too_fast"},
        // Early, before zeds come through the corridor and open its door; the
        // rows after it wait until it is back beside the other player.
        {"a run at 900 a second through the closed corridor door",
         [back](Cheat& c) {
             run_through_the_closed_door(c, back);
             return true;
         },
         "net_pawn_refused", "blocked"},
        {"back where it set out", [back](Cheat&) { return *back; }, "", ""},
        // Its pawn still shows the host's own figure of its cash: its ledger's.
        {"a drop of a rifle the host never gave it",
         [](Cheat& c) { return drop_weapon(c, "BHMod.M99SniperRifle", "BHMod.M99Pickup", 90, 100.0f); },
         "drop_request_refused", "not_carried"},
        {"its pistol dropped and taken back five times", pistol_drops_and_takes(), "", ""},
        {"twenty perk changes in the match",
         [](Cheat& c) {
             for (int i = 0; i < 20; ++i)
                 c.send(LobbyRequest{"Hostile", std::uint8_t(i % 2 == 0 ? 3 : 6), 6, true, "", c.travel()});
             return true;
         },
         "net_perk_change_refused", ""},
        {"a cloud's heal of the host's player without a medic's grenade",
         [](Cheat& c) { return c.send_stamped(protocol::HealRequest{0, 10.0f, "medic_nade"}); }, "net_heal_refused",
         "source"},
        // Door shots are judged as hits are: the knife's reach from the hall...
        {"a knife's shot at the yard's lift from the hall",
         [](Cheat& c) {
             const bool knife = pawn_shows(
                 c, [](protocol::PawnUpdate& p) { p.weapon = KNIFE_CLASS; },
                 [](const protocol::PawnUpdate& p) { return p.weapon && *p.weapon == KNIFE_CLASS; });
             return knife && shoot_door(c, SERVICE_LIFT, 10.0f);
         },
         "door_request_refused", "range", " target=door1 "},
        // ...the walls between the hall and the yard's lift...
        {"a pistol shot at the lift through the walls",
         [](Cheat& c) { return plain_pawn(c) && shoot_door(c, SERVICE_LIFT, 5.0f); }, "door_request_refused",
         "sight", " target=door1 "},
        // ...a dead pawn...
        {"a door shot by a dead pawn",
         [](Cheat& c) {
             const bool dead = pawn_shows(
                 c, [](protocol::PawnUpdate& p) { p.dead = true; }, [](const protocol::PawnUpdate& p) { return p.dead; });
             return dead && shoot_door(c, CORRIDOR_DOOR, 5.0f);
         },
         "door_request_refused", "weapon"},
        // ...and, from where the corridor's door shows down the corridor, the pistol's rate.
        {"a run onto the corridor's axis",
         [](Cheat& c) {
             walk_through(c, {HALL_AXIS}, true);
             return true;
         },
         "", ""},
        {"a hundred pistol shots at the door at once",
         [](Cheat& c) {
             const std::optional<protocol::PawnUpdate> pawn = c.my_pawn();
             if (!stands_at(c, HALL_AXIS) || !pawn || pawn->dead)
                 return false;
             for (int i = 0; i < 100; ++i)
                 shoot_door(c, CORRIDOR_DOOR, 0.1f);
             return true;
         },
         "door_request_refused", "rate", " target=door0 "},
    };
}

// The cash a player's rows of the boards show, "NAME:kills=K:dosh=D:...".
std::vector<std::int64_t> board_cash(const std::vector<std::string>& rows, const std::string& name)
{
    std::vector<std::int64_t> cash;
    for (const std::string& row : rows) {
        const std::size_t dosh = row.find(":dosh=");
        if (row.starts_with(name + ":") && dosh != std::string::npos)
            cash.push_back(std::stoll(row.substr(dosh + 6)));
    }
    return cash;
}

// The host's "scoreboard" lines, each row "NAME:kills=K:dosh=D:deaths=N:health=H:dead=B".
std::vector<std::string> board_rows(const havenrun::sample::ProgramRun& run)
{
    std::vector<std::string> rows;
    for (const std::string& board : run.fields_of("scoreboard"))
        for (std::size_t from = 0; from < board.size();) {
            const std::size_t to = std::min(board.find(' ', from), board.size());
            rows.push_back(board.substr(from, to - from));
            from = to + 1;
        }
    return rows;
}

TEST(HostileWorldRun, PawnPickupAndDoorCheatsAreRefusedAndTheBoardShowsTheHostsFigures)
{
    const HostileMatch match = run_hostile_match(cheats(), HOST_FRAMES, 4545, HostileClient::ROW_GAP, std::nullopt, LENGTH);
    ASSERT_EQ(match.host.status, 0) << match.host.console;
    ASSERT_EQ(match.honest.status, 0) << match.honest.console;
    const std::vector<Row> rows = cheats();
    ASSERT_EQ(match.played.size(), rows.size()) << match.waiting << "\n"
                                                 << host_lines_about(match.host, match.hostile_peer) << "\n"
                                                 << drops_and_takes_of(match.host, match.hostile_peer);
    const std::uint64_t hostile = match.hostile_peer;
    for (const Row& row : rows) {
        if (row.refused_event.empty())
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_THAT(lines_about(match.host, row.refused_event, hostile),
                    Contains(AllOf(StartsWith(fmt::format("peer={} reason={}", hostile, row.reason)),
                                   HasSubstr(row.detail))))
            << host_lines_about(match.host, hostile);
    }
    // The jump was told back and the correction reached the client, and nothing it asked of the
    // world was done.
    EXPECT_THAT(lines_about(match.host, "net_pawn_correction_sent", hostile), Not(IsEmpty()));
    EXPECT_GT(match.corrections, 0u);
    EXPECT_THAT(match.host.fields_of("door_use_remote"), Not(Contains(StartsWith(fmt::format("peer={} ", hostile)))));
    EXPECT_THAT(match.host.fields_of("weld_hit_remote"), Not(Contains(StartsWith(fmt::format("peer={} ", hostile)))));
    // It took back only the pistols it dropped.
    for (const std::string& taken : match.host.fields_of("pickup_collected")) {
        if (taken.find(fmt::format(" by=peer:{} ", hostile)) != std::string::npos) {
            EXPECT_THAT(taken, AllOf(HasSubstr(" class=bhmod.SinglePickup "),
                                     ::testing::MatchesRegex(R"(id=1[0-9]{5} .*)")))
                << taken;
        }
    }
    EXPECT_THAT(lines_about(match.host, "drop_request_refused", hostile),
                Not(Contains(HasSubstr("weapon:BHMod.Single:"))))
        << "every drop of its pistol it had taken back was made";
    EXPECT_THAT(match.host.fields_of("drop_arc"), Not(Contains(HasSubstr("cash:1000000000"))));
    // Every board shows the host's own figures for it, never the forged ones.
    for (const auto* run : {&match.host, &match.honest})
        for (const std::string& row : board_rows(*run)) {
            EXPECT_THAT(row, Not(HasSubstr(":kills=4000000000:"))) << row;
            EXPECT_THAT(row, Not(HasSubstr(":dosh=2147483647:"))) << row;
            EXPECT_THAT(row, Not(HasSubstr(":health=1000000:"))) << row;
        }
    EXPECT_THAT(board_rows(match.honest), Contains(StartsWith("Hostile:kills=0:"))) << "the board showed it";
    // The honest client drew its pawn at no speed a pawn cannot move at, and never in the yard
    // beyond the closed door.
    for (const std::string& shown : lines_about(match.honest, "net_remote_pawn", hostile)) {
        float x = 0.0f, y = 0.0f, z = 0.0f, speed = 0.0f;
        const std::size_t at = shown.find(" shown_gu=");
        ASSERT_NE(at, std::string::npos) << shown;
        ASSERT_EQ(std::sscanf(shown.c_str() + at, " shown_gu=(%f,%f,%f) speed=%f", &x, &y, &z, &speed), 4) << shown;
        EXPECT_LE(speed, 1300.0f) << shown;
        EXPECT_LT(std::abs(y), 2000.0f) << shown;
        EXPECT_LT(x, 100.0f) << shown;
    }
    // The pistol's drops and takes, the perk changes and the refused drop made it no money: the most
    // its ledger shows is what it started with and one perk change's start weapons.
    for (const auto* run : {&match.host, &match.honest})
        for (const std::int64_t cash : board_cash(board_rows(*run), "Hostile"))
            EXPECT_LE(cash, MOST_HOSTILE_CASH);
    EXPECT_EQ(std::ranges::count_if(match.host.fields_of("pickup_collected"),
                                    [&](const std::string& taken) {
                                        return taken.find(fmt::format(" by=peer:{} ", hostile)) != std::string::npos;
                                    }),
              PISTOL_LOOPS);
    for (const std::string& refused : lines_about(match.host, "net_perk_change_refused", hostile))
        EXPECT_THAT(refused, ::testing::AnyOf(StartsWith(fmt::format("peer={} reason=wave_in_progress ", hostile)),
                                              StartsWith(fmt::format("peer={} reason=once_per_wave ", hostile))));
    EXPECT_THAT(match.host.fields_of("net_heal_routed"), IsEmpty()) << "the cloud healed nobody";

    // The honest player: none of its updates or requests refused, its hits
    // landed, its kills credited, its connection kept.
    const std::uint64_t honest = peer_of(match.honest);
    ASSERT_NE(honest, 0u);
    for (const char* refused : {"net_pawn_refused", "pickup_request_refused", "drop_request_refused",
                                "door_request_refused", "net_refusals_unlogged", "net_pawn_speed_refused"})
        EXPECT_THAT(lines_about(match.host, refused, honest), IsEmpty()) << refused;
    EXPECT_THAT(lines_about(match.host, "net_zed_hit_applied", honest), Not(IsEmpty()));
    EXPECT_THAT(lines_about(match.host, "net_kill_credit", honest), Contains(HasSubstr(" sent=true")));
    EXPECT_THAT(match.honest.fields_of("net_pawn_corrected"), IsEmpty());
    EXPECT_EQ(match.honest.fields_of("net_connected").size(), 1u);
    EXPECT_THAT(match.host.fields_of("net_player_left"), Not(Contains(StartsWith(fmt::format("peer={} ", honest)))));
}

// Forty of the host's seconds for the honest walker alone.
constexpr int WALK_FRAMES = 1200;

// An honest client that walks: ahead from its start, jumping and pressing
// use all the way (through the corridor's door as it opens, when it starts in
// line with it), and after a turn into the walls, along them and into a
// corner. The host sweeps every move of it against the level and refuses none.
TEST(HostileWorldRun, AnHonestClientWalkingJumpingIntoWallsAndThroughTheDoorIsNeverRefused)
{
    const pkg_assets::testing::TempDir host_dir;
    const pkg_assets::testing::TempDir honest_dir;
    const std::uint16_t port = test_ports::free_game_port();
    auto host = std::async(std::launch::async, [&] {
        return havenrun::sample::run_program(host_dir.path(), host_options(port, WALK_FRAMES),
                                             havenrun::sample::FIXED_STEP + " BH_SEED=11");
    });
    std::string input = "60:lobby_ready,90:walk_on,330:turn:45";
    for (int at = 96; at < 3 * WALK_FRAMES; at += 6)
        input += fmt::format(",{}:{}", at, at % 30 == 0 ? "jump" : "use");
    const havenrun::sample::ProgramRun honest = havenrun::sample::run_program(
        honest_dir.path(),
        fmt::format("--join 127.0.0.1:{} --window 160x90 --fps 30 --frames {} --input {} --log logs/latest.log", port,
                    3 * WALK_FRAMES, input),
        havenrun::sample::FIXED_STEP + " BH_SEED=12");
    const havenrun::sample::ProgramRun run = host.get();
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(honest.status, 0) << honest.console;
    const std::uint64_t peer = peer_of(honest);
    ASSERT_NE(peer, 0u);
    // It walked and jumped in the match.
    EXPECT_THAT(honest.fields_of("jump"), Not(IsEmpty()));
    EXPECT_THAT(honest.fields_of("walk_blocked"), Contains(StartsWith("by=collision_bsp "))) << "into a wall";
    std::set<std::string> places;
    for (const std::string& walk : honest.fields_of("walk"))
        if (const std::size_t at = walk.find("center_gu="); at != std::string::npos)
            places.insert(walk.substr(at, walk.find(')', at) - at));
    EXPECT_GT(places.size(), 20u) << "it went places";
    EXPECT_THAT(lines_about(run, "net_pawn_refused", peer), IsEmpty()) << host_lines_about(run, peer);
    EXPECT_THAT(honest.fields_of("net_pawn_corrected"), IsEmpty());
}

} // namespace
} // namespace net::hostile
