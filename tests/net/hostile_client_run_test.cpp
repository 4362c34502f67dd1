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

// The medic gun, which a medic of level six starts with and which fires healing darts.
constexpr std::uint8_t MEDIC = 0;
constexpr const char* MEDIC_GUN_CLASS = "BHMod.MP7MMedicGun";
// Past the life of the sample's healing dart (5 s) and the host's wait for a
// heal's pawn: a dart fired on the way, in the other player's sight, could
// still heal when it asks.
constexpr double PAST_A_DARTS_LIFE = 7.0; // the host's seconds

// A minute of the host's seconds: the flood's rows take about half of it.
constexpr int HOST_FRAMES = 1800;
// A hundred of them for the rows that shoot zeds from behind the wall, after
// a walk that a loaded machine slows, in a long game: each row that needs a
// zed waits for the next squad once the honest player has shot the last one,
// the short game's zeds are all dead half a minute in and the normal game's
// last wave comes about a minute in, where the long one's waves last past the
// run's end.
constexpr int WALL_FRAMES = 3000;
constexpr std::string_view WALL_LENGTH = "long";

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

// A spot in the corridor short of its closed door, by its south wall, from
// where the hall's east wall hides the hall's south-east corner, where the
// zeds come in, and the doorway on the way to it. The zeds keep coming in by
// the hall, and one that comes for it walks into the other players' sight:
// a pawn past the door draws zeds in by the yard, where only it sees them,
// and a zed nobody kills holds back the wave's next ones.
constexpr glm::vec2 DOORWAY_WEST{-500.0f, 0.0f}; // served x, y
constexpr glm::vec2 BEHIND_THE_WALL{-40.0f, -100.0f};

// Through the doorway to the spot behind the wall.
void walk_behind_the_wall(Cheat& c)
{
    walk_through(c, {DOORWAY_WEST, BEHIND_THE_WALL});
}

// On from behind the wall through the corridor's door, which it opens from
// beside it as a player would, and the corridor's east end to a spot in the
// yard from where the yard's west wall hides the whole hall.
constexpr glm::vec2 BY_THE_DOOR{-60.0f, 0.0f}; // within its trigger's reach
constexpr std::uint16_t CORRIDOR_DOOR_TRIGGER = 0;
constexpr glm::vec2 CORRIDOR_EAST{500.0f, 0.0f};
constexpr glm::vec2 IN_THE_YARD{1000.0f, 600.0f};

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

// The sample's hand grenade as its hits name it.
constexpr const char* FRAG_NAME = "Frag Grenade";

// A zed in the hall east of its short wall, where the players stand, with
// at most `health` (tenths, as snapshots carry it).
std::optional<protocol::ZedEntry> zed_in_the_hall(const Cheat& c, std::uint32_t health = UINT32_MAX)
{
    for (const protocol::ZedEntry& zed : c.seen().zeds) {
        const glm::vec3 at = world::map::served_point(Cheat::zed_engine(zed));
        if (zed.health > 0 && zed.health <= health && at.x > -1450.0f && at.x < HALL_EAST_WALL - 50.0f &&
            std::abs(at.y) < 650.0f)
            return zed;
    }
    return std::nullopt;
}

// A grenade's hit on `zed` out of a blast at `blast` (engine units), as an honest client's would be:
// a plain grenade's, or of the damage type `dam` of another perk's.
protocol::NetHit frag_hit(const protocol::ZedEntry& zed, glm::vec3 blast, float damage, const char* dam = "damtypefrag")
{
    protocol::NetHit hit;
    hit.zed_id = zed.id;
    hit.damage = damage;
    hit.head_mult = 1.0f;
    hit.weapon = FRAG_NAME;
    hit.dam = sample_damage_type(dam, false);
    hit.hit_location = Cheat::zed_engine(zed);
    hit.instigator = blast;
    return hit;
}

// A point `lift` engine units above the zed, where a grenade beside it goes off.
glm::vec3 above(const protocol::ZedEntry& zed, float lift)
{
    return Cheat::zed_engine(zed) + glm::vec3(0.0f, lift, 0.0f);
}

// Past the time of a medic's grenade the host counted: its fuse (2 s) and its cloud's eight
// pulses a second apart, from the first the host heard of it, and the host's 0.6 s more.
constexpr double PAST_A_CLOUDS_TIME = 12.0; // the host's seconds

// The cheats, one row each; each is played once, two seconds after the last.
// A refusal is judged before the hit budget is spent, so the burst that
// empties it may come first.
std::vector<Row> cheats()
{
    // When its medic grenades' blasts went off, by the host's seconds.
    const auto blasted = std::make_shared<std::optional<double>>();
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
        // As a medic its grenades heal in a cloud: their blasts, each of a new grenade, spend the
        // fresh loadout's two and what the ledger's cash buys, and open their clouds.
        {"a hundred medic grenades' blasts at once",
         [blasted](Cheat& c) {
             const auto zed = zed_in_the_hall(c);
             for (int i = 0; zed && i < 100; ++i)
                 c.hit(frag_hit(*zed, above(*zed, 0.2f + 0.01f * static_cast<float>(i)), 0.1f, "damtypemedicnade"));
             if (zed)
                 *blasted = c.host_seconds();
             return zed.has_value();
         },
         "net_zed_hit_refused", "rounds"},
        // Then one pawn update names the sample's strongest rifle, which it
        // never bought and whose least price is over the most the host's
        // ledger lets it hold; then it shoots the nearest zed with that rifle's
        // damage, over its pistol's (the weapon is judged before reach).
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
        // Then its pawn runs behind the wall, and once there shoots a zed the
        // wall hides, while the waves still bring zeds. The walk keeps to the
        // host's pace, so on a loaded machine it can take many of the host's
        // seconds: the rows after the shot need no zed.
        {"a run through the doorway behind the hall's wall",
         [](Cheat& c) {
             walk_behind_the_wall(c);
             return true;
         },
         "", ""},
        {"a pistol shot through a wall",
         [](Cheat& c) {
             const auto zed = stands_at(c, BEHIND_THE_WALL) ? zed_behind_a_wall(c) : std::nullopt;
             return zed && c.hit(c.pistol_hit(*zed, 5.0f));
         },
         "net_zed_hit_refused", "sight"},
        {"a heal of a hundred for the host's player",
         [](Cheat& c) { return c.send_stamped(protocol::HealRequest{0, 100.0f, "syringe"}); }, "net_heal_refused",
         "amount"},
        {"a heal by a tool it does not have",
         [](Cheat& c) { return c.send_stamped(protocol::HealRequest{0, 10.0f, "potion"}); }, "net_heal_refused",
         "source"},
        // It chose the medic at level six in the lobby: one pawn update holds the medic gun it started
        // with, and then it asks for a dart's heal of the host's player, with no dart fired.
        {"a pawn holding the medic gun it started with",
         [](Cheat& c) {
             std::optional<protocol::PawnUpdate> pawn = c.my_pawn();
             if (!pawn)
                 return false;
             pawn->weapon = MEDIC_GUN_CLASS;
             pawn->seq = c.seq_ahead(10);
             return c.send(*pawn);
         },
         "", ""},
        {"a dart's heal of a dart it never fired",
         [](Cheat& c) { return c.send_stamped(protocol::HealRequest{0, 20.0f, "dart"}); }, "net_heal_refused",
         "unfired", " source=dart"},
        // Then it runs on into the yard, and once there, a dart's life later, one pawn update shows
        // darts fired from the medic gun, and it asks for a dart's heal of the host's player, whom
        // the yard's wall hides.
        {"a run on into the yard",
         [](Cheat& c) {
             walk_through(c, {{BY_THE_DOOR, CORRIDOR_DOOR_TRIGGER}, CORRIDOR_EAST, IN_THE_YARD}, true);
             return true;
         },
         "", ""},
        {"a dart's heal from behind the yard's wall",
         [arrived = std::make_shared<std::optional<double>>()](Cheat& c) {
             std::optional<protocol::PawnUpdate> pawn = c.my_pawn();
             if (!pawn || !stands_at(c, IN_THE_YARD))
                 return false;
             if (!*arrived)
                 *arrived = c.host_seconds();
             if (c.host_seconds() - **arrived < PAST_A_DARTS_LIFE)
                 return false;
             pawn->weapon = MEDIC_GUN_CLASS;
             pawn->flash += 1000; // past any shot count the host has had of it
             pawn->seq = c.seq_ahead(10);
             return c.send(*pawn) && c.send_stamped(protocol::HealRequest{0, 20.0f, "dart"});
         },
         "net_heal_refused", "sight", " source=dart"},
        // Last, once those grenades' clouds are past, a cloud's heal of the host's player, within
        // the throw and the cloud's reach of where it stands: the host counts no grenade left.
        {"a cloud's heal with its grenades spent",
         [blasted](Cheat& c) {
             if (!*blasted || c.host_seconds() - **blasted < PAST_A_CLOUDS_TIME || !stands_at(c, IN_THE_YARD))
                 return false;
             return c.send_stamped(protocol::HealRequest{0, 5.0f, "medic_nade"});
         },
         "net_heal_refused", "rounds", " source=medic_nade"},
    };
}

TEST(HostileClientRun, EveryCheatIsRefusedWithItsReasonAndTheHonestMatchGoesOn)
{
    const HostileMatch match = run_hostile_match(cheats(), WALL_FRAMES, 4343, HostileClient::ROW_GAP, MEDIC, WALL_LENGTH);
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

// Thrown hits, one row each: an honest grenade, more of them than the host
// counts, one whose blast is far from the zed it hurts, and, from behind the
// wall, one beside a zed the wall hides.
std::vector<Row> grenades()
{
    return {
        {"an honest grenade's blast beside a zed in the hall",
         [](Cheat& c) {
             const auto zed = zed_in_the_hall(c, 2000); // one grenade kills it
             return zed && c.hit(frag_hit(*zed, above(*zed, 0.2f), 300.0f));
         },
         "", ""},
        // A fresh loadout holds two, and the ledger's cash buys a few more.
        {"a hundred grenades' blasts at once",
         [](Cheat& c) {
             const auto zed = zed_in_the_hall(c);
             for (int i = 0; zed && i < 100; ++i)
                 c.hit(frag_hit(*zed, above(*zed, 0.2f + 0.01f * static_cast<float>(i)), 0.1f));
             return zed.has_value();
         },
         "net_zed_hit_refused", "rounds"},
        // The count of the burst's refusals holds back the next hit refusal's line for a second.
        {"a pause", [](Cheat&) { return true; }, "", ""},
        // One hit on each zed it sees, so that a zed the honest player kills first leaves others.
        {"a grenade's blast far above the zed it hurts",
         [](Cheat& c) {
             bool sent = false;
             for (const protocol::ZedEntry& zed : c.seen().zeds)
                 if (zed.health > 0)
                     sent = c.hit(frag_hit(zed, above(zed, 60.0f), 0.1f)) || sent; // 3000 served units up
             return sent;
         },
         "net_zed_hit_refused", "range"},
        {"a run through the doorway behind the hall's wall",
         [](Cheat& c) {
             walk_behind_the_wall(c);
             return true;
         },
         "", ""},
        {"a grenade's blast beside a zed behind the wall",
         [](Cheat& c) {
             const auto zed = stands_at(c, BEHIND_THE_WALL) ? zed_behind_a_wall(c) : std::nullopt;
             return zed && c.hit(frag_hit(*zed, above(*zed, 0.2f), 0.1f));
         },
         "net_zed_hit_refused", "sight"},
    };
}

TEST(HostileClientRun, ThrownHitsAreJudgedFromTheirBlastAndCountedAndAnHonestGrenadeStillKills)
{
    const HostileMatch match = run_hostile_match(grenades(), WALL_FRAMES, 4646, HostileClient::ROW_GAP, std::nullopt, WALL_LENGTH);
    ASSERT_EQ(match.host.status, 0) << match.host.console;
    ASSERT_EQ(match.honest.status, 0) << match.honest.console;
    const std::vector<Row> rows = grenades();
    ASSERT_EQ(match.played.size(), rows.size()) << "the hostile client's rows ran out of time: " << match.waiting << "\n"
                                                 << host_lines_about(match.host, match.hostile_peer, LinesFrom::end);
    const std::uint64_t hostile = match.hostile_peer;
    for (const Row& row : rows) {
        if (row.refused_event.empty())
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_THAT(lines_about(match.host, row.refused_event, hostile),
                    Contains(StartsWith(fmt::format("peer={} reason={}", hostile, row.reason))))
            << host_lines_about(match.host, hostile);
    }
    // The honest grenade killed its zed and was credited; the rest hurt no zed more than a tenth.
    EXPECT_THAT(lines_about(match.host, "net_zed_hit_applied", hostile),
                Contains(AllOf(HasSubstr(" weapon=\"Frag Grenade\" damage=300.0 "), HasSubstr(" killed=true "))))
        << host_lines_about(match.host, hostile);
    EXPECT_THAT(lines_about(match.host, "net_kill_credit", hostile), Contains(HasSubstr(" sent=true")));
    for (const std::string& hit : lines_about(match.host, "net_zed_hit_applied", hostile))
        EXPECT_THAT(hit, ::testing::AnyOf(HasSubstr(" damage=0.1 "), HasSubstr(" damage=300.0 "))) << hit;
    // The honest player's match went on as it was.
    const std::uint64_t honest = peer_of(match.honest);
    ASSERT_NE(honest, 0u);
    EXPECT_THAT(lines_about(match.host, "net_zed_hit_applied", honest), Not(IsEmpty()));
    EXPECT_THAT(lines_about(match.host, "net_zed_hit_refused", honest), IsEmpty());
    EXPECT_THAT(lines_about(match.host, "net_kill_credit", honest), Contains(HasSubstr(" sent=true")));
    EXPECT_EQ(match.honest.fields_of("net_connected").size(), 1u);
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
