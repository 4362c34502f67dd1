// A hostile client against a real host on the sample arena, beside an honest
// client: every cheat of the table is refused with its reason in the host's
// log and changes nothing of the honest player's match, and a flood of every
// client message keeps the host's log small.
#include "hostile_client_support.hpp"

#include "net/zeds/zeds.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

namespace net::hostile {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The sample's strongest rifle (250 a shot, the pistol's is 10), as a pawn
// names its class and its hits name it.
constexpr const char* RIFLE_CLASS = "BHMod.M99SniperRifle";
constexpr const char* RIFLE_NAME = "M99 AMR";

// A minute of the host's seconds: the rows take about half of it.
constexpr int HOST_FRAMES = 1800;

// The sample arena's walls between the hall and the yard: the hall's east
// wall and the yard's west one, each open only in the corridor's doorway.
constexpr float HALL_EAST_WALL = -400.0f; // served x
constexpr float YARD_WEST_WALL = 400.0f;
constexpr float DOORWAY_HALF_WIDTH = 128.0f; // served y either side of the corridor's axis
constexpr float WALL_MARGIN = 80.0f;         // the zed's walk since the snapshot, the bodies

// Where the line from `from` to `to` (served units) crosses the wall at `x`, if it does.
std::optional<float> crossing_y(glm::vec3 from, glm::vec3 to, float x)
{
    if ((from.x - x) * (to.x - x) >= 0.0f)
        return std::nullopt;
    return from.y + (to.y - from.y) * (x - from.x) / (to.x - from.x);
}

// A spot in the corridor east of its door, from where the hall's east wall
// hides the hall beside the doorway, and the doorway on the way to it.
constexpr glm::vec2 DOORWAY_WEST{-500.0f, 0.0f}; // served x, y
constexpr glm::vec2 BY_THE_DOOR{-60.0f, 0.0f};    // within its trigger's reach
constexpr glm::vec2 BEHIND_THE_WALL{300.0f, 0.0f};
constexpr float WALK_STEP = 25.0f; // served units an update: 500 a second, a running pace

constexpr float WALK_LEAD = 4.0f * WALK_STEP; // served units it may run ahead of the host's record

// From now on its pawn runs through the doorway to the corridor's door, opens
// it as a player would once the host has it there, and goes on through it to
// the spot behind the wall and stays there. It runs at most a few steps ahead
// of where the host has its pawn: a host slowed by a loaded machine gives a
// run less of its seconds, and would refuse steps taken at the wall clock's
// pace, as it refuses those through the door while it is still closed.
void walk_behind_the_wall(Cheat& c)
{
    auto at = std::make_shared<std::optional<glm::vec3>>();
    auto leg = std::make_shared<int>(0); // to the doorway, to the door, opening it, behind the wall
    const Seen* seen = &c.seen();
    const std::uint64_t me = c.me();
    c.forge_pawn([at, leg, seen, me, c](protocol::PawnUpdate& update) mutable {
        if (!*at)
            *at = world::map::served_point(update.loc);
        const glm::vec2 here{(*at)->x, (*at)->y};
        float behind = std::numeric_limits<float>::infinity(); // from the host's record to here
        for (const protocol::NetPawn& pawn : seen->pawns)
            if (pawn.peer == me)
                behind = glm::distance(glm::vec2(world::map::served_point(pawn.pawn.loc)), here);
        if (*leg == 2) {
            if (behind < WALK_STEP) {
                c.send_stamped(world::door::DoorRequest{world::door::UseRequest{0, **at}});
                *leg = 3;
            }
        } else if (behind < WALK_LEAD) {
            const glm::vec2 goal = *leg == 0 ? DOORWAY_WEST : *leg == 1 ? BY_THE_DOOR : BEHIND_THE_WALL;
            const glm::vec2 way = goal - here;
            const float left = glm::length(way);
            const glm::vec2 next = left <= WALK_STEP ? goal : here + way / left * WALK_STEP;
            if (left <= WALK_STEP && *leg < 2)
                *leg += 1;
            **at = glm::vec3(next, (*at)->z);
        }
        update.loc = world::map::engine_point(**at);
    });
}

// A zed the level hides from this client's eye: the line to it meets a wall
// beside the doorway.
std::optional<protocol::ZedEntry> zed_behind_a_wall(const Cheat& c)
{
    const std::optional<glm::vec3> at = c.my_place();
    if (!at)
        return std::nullopt;
    const glm::vec3 eye = world::map::served_point(*at + glm::vec3(0.0f, zeds::HIT_EYE_HEIGHT, 0.0f));
    for (const protocol::ZedEntry& zed : c.seen().zeds) {
        if (zed.health <= 0)
            continue;
        const glm::vec3 to = world::map::served_point(Cheat::zed_engine(zed));
        for (const float wall : {HALL_EAST_WALL, YARD_WEST_WALL})
            if (const auto y = crossing_y(eye, to, wall); y && std::abs(*y) > DOORWAY_HALF_WIDTH + WALL_MARGIN)
                return zed;
    }
    return std::nullopt;
}

// The cheats, one row each; each is played once, two seconds after the last.
// A refusal is judged before the hit budget is spent, so the burst that
// empties it may come first.
std::vector<Row> cheats()
{
    return {
        // First, while its pawn stands beside another in sight of the zeds.
        {"three hundred pistol hits at once",
         [](Cheat& c) {
             const auto zed = c.nearest_zed();
             for (int i = 0; zed && i < 300; ++i)
                 c.hit(c.pistol_hit(*zed, 0.1f));
             return zed.has_value();
         },
         "net_zed_hit_refused", "rate"},
        // The host's count of the burst's refusals, a second after its line,
        // holds back the next hit refusal's own line for a second: the next
        // row is of another kind.
        {"twenty zed-time requests without a kill",
         [](Cheat& c) {
             for (int i = 0; i < 20; ++i)
                 c.send(protocol::ZedTimeRequest{1.0f, 30.0f, "hotkey"});
             return true;
         },
         "net_zed_time_request_refused", "no_kill"},
        // Each of these shoots the nearest zed while the waves are young.
        {"a million damage from outside the map",
         [](Cheat& c) {
             const auto zed = c.nearest_zed();
             protocol::NetHit hit = zed ? c.pistol_hit(*zed, 1e6f) : protocol::NetHit{};
             hit.instigator = glm::vec3(99999.0f);
             return zed && c.hit(hit);
         },
         "net_zed_hit_refused", "damage"},
        {"a weapon it never carried",
         [](Cheat& c) {
             const auto zed = c.nearest_zed();
             protocol::NetHit hit = zed ? c.pistol_hit(*zed, 10.0f) : protocol::NetHit{};
             hit.weapon = "L.A.W";
             return zed && c.hit(hit);
         },
         "net_zed_hit_refused", "weapon"},
        {"a hit point far from the zed",
         [](Cheat& c) {
             const auto zed = c.nearest_zed();
             protocol::NetHit hit = zed ? c.pistol_hit(*zed, 5.0f) : protocol::NetHit{};
             hit.hit_location += glm::vec3(0.0f, 0.0f, 200.0f); // 10000 served units away
             return zed && c.hit(hit);
         },
         "net_zed_hit_refused", "range"},
        {"a pistol hit of the knife's damage type",
         [](Cheat& c) {
             const auto zed = c.nearest_zed();
             protocol::NetHit hit = zed ? c.pistol_hit(*zed, 5.0f) : protocol::NetHit{};
             hit.dam = sample_damage_type("damtypeknife", true);
             return zed && c.hit(hit);
         },
         "net_zed_hit_refused", "weapon", " dam=Some(damtypeknife(melee)) "},
        // Then its pawn runs behind the wall, and once there shoots a zed the
        // wall hides, while the waves still bring zeds. The walk waits on the
        // host at every step, so on a loaded machine it can take most of the
        // waves: the rows after the shot need no zed.
        {"a run through the doorway behind the hall's wall",
         [](Cheat& c) {
             walk_behind_the_wall(c);
             return true;
         },
         "", ""},
        // While it walks, one pawn update names the sample's strongest rifle,
        // which it never bought and whose least price is over the most the
        // host's ledger lets it hold; then it shoots the nearest zed with that
        // rifle's damage, over its pistol's (the weapon is judged before reach).
        {"a pawn carrying a rifle it never bought",
         [](Cheat& c) {
             std::optional<protocol::PawnUpdate> pawn = c.my_pawn();
             if (!pawn)
                 return false;
             pawn->weapon = RIFLE_CLASS;
             pawn->seq = c.seq_ahead(10);
             return c.send(*pawn);
         },
         "net_pawn_weapon_refused", "unaffordable", " class=BHMod.M99SniperRifle "},
        {"a hit of that rifle's damage",
         [](Cheat& c) {
             const auto zed = c.nearest_zed();
             protocol::NetHit hit = zed ? c.pistol_hit(*zed, 200.0f) : protocol::NetHit{};
             hit.weapon = RIFLE_NAME;
             hit.dam = sample_damage_type("damtypem99", false);
             return zed && c.hit(hit);
         },
         "net_zed_hit_refused", "weapon", " weapon=\"M99 AMR\" "},
        {"a pistol shot through a wall",
         [](Cheat& c) {
             const std::optional<glm::vec3> at = c.my_place();
             const bool there =
                 at && glm::distance(glm::vec2(world::map::served_point(*at)), BEHIND_THE_WALL) < WALK_STEP;
             const auto zed = there ? zed_behind_a_wall(c) : std::nullopt;
             return zed && c.hit(c.pistol_hit(*zed, 5.0f));
         },
         "net_zed_hit_refused", "sight"},
        {"a heal of a hundred for the host's player",
         [](Cheat& c) { return c.send_stamped(protocol::HealRequest{0, 100.0f, "syringe"}); }, "net_heal_refused",
         "amount"},
        {"a heal by a tool it does not have",
         [](Cheat& c) { return c.send_stamped(protocol::HealRequest{0, 10.0f, "potion"}); }, "net_heal_refused",
         "source"},
    };
}

TEST(HostileClientRun, EveryCheatIsRefusedWithItsReasonAndTheHonestMatchGoesOn)
{
    const HostileMatch match = run_hostile_match(cheats(), HOST_FRAMES);
    ASSERT_EQ(match.host.status, 0) << match.host.console;
    ASSERT_EQ(match.honest.status, 0) << match.honest.console;
    const std::vector<Row> rows = cheats();
    ASSERT_EQ(match.played.size(), rows.size()) << "the hostile client's rows ran out of time: " << match.waiting << "\n"
                                                 << host_lines_about(match.host, match.hostile_peer, LinesFrom::end);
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

    // Nothing the hostile client sent counted: no hit of more than a tenth
    // landed, it was credited no kill, and the host's player was never healed by it.
    for (const std::string& hit : lines_about(match.host, "net_zed_hit_applied", hostile))
        EXPECT_THAT(hit, HasSubstr(" damage=0.1 ")) << hit;
    EXPECT_THAT(lines_about(match.host, "net_kill_credit", hostile), IsEmpty());
    EXPECT_THAT(match.host.fields_of("net_heal_routed"), IsEmpty());

    // The honest player's match: its hits all landed, it was credited its
    // kills and took their money, and it stayed connected to the end.
    const std::uint64_t honest = peer_of(match.honest);
    ASSERT_NE(honest, 0u);
    EXPECT_THAT(lines_about(match.host, "net_zed_hit_applied", honest), Not(IsEmpty()));
    EXPECT_THAT(lines_about(match.host, "net_zed_hit_refused", honest), IsEmpty());
    EXPECT_THAT(lines_about(match.host, "net_pawn_weapon_refused", honest), IsEmpty());
    EXPECT_THAT(lines_about(match.host, "net_refusals_unlogged", honest), IsEmpty());
    EXPECT_THAT(lines_about(match.host, "net_kill_credit", honest), Contains(HasSubstr(" sent=true")));
    EXPECT_THAT(match.honest.fields_of("dosh"), Contains(StartsWith("reason=kill_credit ")));
    EXPECT_THAT(match.honest.fields_of("net_zed_shown"), Not(IsEmpty()));
    EXPECT_EQ(match.honest.fields_of("net_connected").size(), 1u);
    EXPECT_THAT(match.host.fields_of("net_player_left"), Not(Contains(StartsWith(fmt::format("peer={} ", honest)))));
}

// Every message a client may send, as many as the link's channels take (400
// a second each), with as much text as a message may carry wherever it
// carries text.
constexpr auto FLOOD_TICK = 250ms;
constexpr int FLOOD_TICKS = 40;
constexpr std::uint64_t FLOODER = 4444;

// One client message kind of the flood: sends the i-th of the tick's.
struct FloodKind {
    std::string name;
    std::function<void(Cheat&, int i)> send;
};

// A text as long as a game message may carry (16 KiB with its other fields).
const std::string& big_text()
{
    static const std::string big(16 * 1024 - 256, 'x');
    return big;
}

std::vector<FloodKind> flood_kinds()
{
    const std::string& big = big_text();
    return {
        {"hit",
         [big](Cheat& c, int) {
             const auto zed = c.nearest_zed();
             protocol::NetHit hit = zed ? c.pistol_hit(*zed, 1e6f) : protocol::NetHit{};
             hit.weapon = big;
             c.hit(hit);
         }},
        {"heal", [big](Cheat& c, int) { c.send_stamped(protocol::HealRequest{0, 1e6f, big}); }},
        {"heal of another map",
         [big](Cheat& c, int) { c.send(protocol::Stamped<protocol::HealRequest>{c.travel() + 7, {0, 1.0f, big}}); }},
        {"zed time", [big](Cheat& c, int) { c.send(protocol::ZedTimeRequest{1.0f, 30.0f, big}); }},
        {"map vote", [big](Cheat& c, int) { c.send(protocol::MapVoteRequest{big}); }},
        {"pawn",
         [](Cheat& c, int i) {
             protocol::PawnUpdate update = c.my_pawn().value_or(protocol::PawnUpdate{});
             update.seq += 100 + static_cast<std::uint32_t>(i);
             update.loc.x += 400.0f;
             c.send(update);
         }},
        {"pickup", [big](Cheat& c, int i) {
             c.send_stamped(game::pickups::PickupRequest{static_cast<std::uint32_t>(i), big});
         }},
        {"drop",
         [big](Cheat& c, int i) {
             game::pickups::DropRequest drop;
             drop.class_path = big;
             drop.item = game::pickups::item::Cash{1'000'000'000};
             drop.token = static_cast<std::uint32_t>(i);
             c.send_stamped(drop);
         }},
        {"door", [](Cheat& c, int) {
             c.send_stamped(world::door::DoorRequest{world::door::UseRequest{0, {99999.0f, 99999.0f, 99999.0f}}});
         }},
    };
}

// The kinds of the list share the game channel's 400 a second, and the
// lobby's own channel takes its 400, for ten seconds.
std::vector<Row> flood()
{
    const std::string name(400, 'n'); // two of them fill a lobby message's kilobyte
    const std::vector<FloodKind> kinds = flood_kinds();
    const auto each_kind = [kinds, name](Cheat& c) {
        for (int i = 0; i < 100; ++i)
            c.send(LobbyRequest{name, std::nullopt, 0, i % 2 == 0, name, c.travel()});
        const std::size_t each = (100 + kinds.size() - 1) / kinds.size();
        for (std::size_t i = 0; i < each; ++i)
            for (const FloodKind& kind : kinds)
                kind.send(c, static_cast<int>(i));
        return true;
    };
    std::vector<Row> rows;
    for (int tick = 0; tick < FLOOD_TICKS; ++tick)
        rows.push_back({fmt::format("flood {}", tick), each_kind, "", ""});
    return rows;
}

struct FloodWindow {
    std::size_t bytes = 0;   // of every host line in the window
    std::size_t longest = 0; // of the host's lines about the flooder
    bool whole = false;      // the host ran the whole window
};

// The host's log from its first line about the flooder for the flood's length.
FloodWindow flood_window(const havenrun::sample::ProgramRun& host, double seconds)
{
    FloodWindow window;
    std::optional<double> first;
    for (const std::string& line : host.log) {
        double t = 0.0;
        if (std::sscanf(line.c_str(), "t=%lf", &t) != 1)
            continue;
        const bool about = line.find(fmt::format("peer={}", FLOODER)) != std::string::npos;
        if (!first && about)
            first = t;
        if (!first)
            continue;
        if (t > *first + seconds) {
            window.whole = true;
            break;
        }
        window.bytes += line.size() + 1;
        if (about)
            window.longest = std::max(window.longest, line.size());
    }
    return window;
}

TEST(HostileClientRun, AFloodOfEveryClientMessageLeavesTheHostsLogUnderFiveMegabytesAMinute)
{
    const HostileMatch match = run_hostile_match(flood(), HOST_FRAMES, FLOODER, FLOOD_TICK);
    ASSERT_EQ(match.host.status, 0) << match.host.console;
    ASSERT_EQ(match.played.size(), static_cast<std::size_t>(FLOOD_TICKS));
    const double seconds = std::chrono::duration<double>(FLOOD_TICK * FLOOD_TICKS).count();
    const FloodWindow window = flood_window(match.host, seconds);
    ASSERT_TRUE(window.whole) << "the host ended before the flood did";
    EXPECT_LT(static_cast<double>(window.bytes) / seconds * 60.0, 5.0 * 1024 * 1024)
        << window.bytes << " bytes in " << seconds << " s";
    EXPECT_LT(window.longest, 1024u) << "no line carries a peer's whole text";
    // The flood reached the host, and most of it went unlogged.
    EXPECT_THAT(lines_about(match.host, "net_heal_refused", FLOODER), Not(IsEmpty()));
    EXPECT_THAT(lines_about(match.host, "net_refusals_unlogged", FLOODER), Not(IsEmpty()));
    EXPECT_THAT(lines_about(match.host, "net_peer_lines_unlogged", FLOODER), Not(IsEmpty()));
    // The honest client played on.
    ASSERT_EQ(match.honest.status, 0) << match.honest.console;
    EXPECT_THAT(lines_about(match.host, "net_zed_hit_applied", peer_of(match.honest)), Not(IsEmpty()));
}

} // namespace
} // namespace net::hostile
