// Player starts in a network game: how the host rates the level's starts,
// places every player at the match start, and brings the dead back at the
// wave's end.
#include "client_support.hpp"
#include "lost_accept.hpp"
#include "sample/udp_relay.hpp"

#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/dosh.hpp"
#include "base/event_log.hpp"
#include "net/starts.hpp"
#include "net/starts/kept.hpp"

#include <gmock/gmock.h>

#include <memory>
#include <set>

namespace net::starts {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using world::map::PlayerStartEntry;

constexpr double PRIMARY = 10'000'000.0;

SightClear always(bool clear)
{
    return [clear](glm::vec3, glm::vec3) { return clear; };
}

TEST(StartRating, OtherPlayersDistanceAndSight)
{
    const PlayerStartEntry start{{0.0f, 0.0f, 0.0f}, 0, true, true};
    struct Case {
        const char* what;
        float d;
        bool clear;
        std::size_t players;
        double change;
    };
    const Case cases[] = {
        {"two, hidden", 1000.0f, false, 2, 2000.0},
        {"two, hidden and far", 5000.0f, false, 2, 10000.0},
        {"two, visible from 3000", 3000.0f, true, 2, 6000.0 - 10000.0},
        {"two, visible nearer", 1000.0f, true, 2, -9000.0},
        {"three, far", 5000.0f, true, 3, 0.0},
        {"three, hidden", 1000.0f, false, 3, 0.0},
        {"three, visible", 1000.0f, true, 3, -9000.0},
        {"within 70", 69.0f, false, 2, -1'000'000.0},
        {"within 70 of three", 10.0f, true, 3, -1'000'000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const glm::vec3 other{c.d, 0.0f, 0.0f};
        std::uint32_t rng = 1;
        // The previous start takes its fixed penalty instead of the spread.
        EXPECT_DOUBLE_EQ(rate_start(start, true, {&other, 1}, c.players, rng, always(c.clear)),
                         PRIMARY - 10000.0 + c.change);
        EXPECT_EQ(rng, 270369u) << "one random step per start";
    }
}

TEST(StartRating, SpreadDisabledStartsTiesAndTheFloor)
{
    std::uint32_t rng = 1;
    const PlayerStartEntry secondary{{0.0f, 0.0f, 0.0f}, 0, true, false};
    EXPECT_DOUBLE_EQ(rate_start(secondary, false, {}, 1, rng, always(true)),
                     5'000'000.0 + 3000.0 * static_cast<double>(270369u >> 8) * 0x1p-24);

    // Every start disabled: the first, rated as disabled; the steps still run.
    const std::vector<PlayerStartEntry> disabled(3, PlayerStartEntry{{}, 0, false, true});
    rng = 1;
    const ChosenStart none = choose_start(disabled, std::nullopt, {}, 1, rng, always(true));
    EXPECT_EQ(none.index, 0u);
    EXPECT_DOUBLE_EQ(none.rating, -10'000'000.0);
    std::uint32_t three = 1;
    next_random(three), next_random(three), next_random(three);
    EXPECT_EQ(rng, three);

    // Crowded starts keep the floor of 5 and the earlier of equals wins.
    std::vector<PlayerStartEntry> crowded(3, PlayerStartEntry{{0.0f, 0.0f, 0.0f}, 0, true, false});
    crowded[0].enabled = false;
    const std::vector<glm::vec3> on_them(6, glm::vec3(10.0f, 0.0f, 0.0f));
    const ChosenStart floor = choose_start(crowded, std::nullopt, on_them, 3, rng, always(true));
    EXPECT_EQ(floor.index, 1u);
    EXPECT_DOUBLE_EQ(floor.rating, 5.0);

    // A start under a placed player is still chosen when all are.
    const std::vector<PlayerStartEntry> both(2, PlayerStartEntry{{0.0f, 0.0f, 0.0f}, 0, true, true});
    const glm::vec3 standing{0.0f, 0.0f, 0.0f};
    EXPECT_GT(choose_start(both, std::nullopt, {&standing, 1}, 2, rng, always(true)).rating, 8'000'000.0);

    // The previous start loses to an equal one.
    EXPECT_EQ(choose_start(both, 0, {}, 2, rng, always(true)).index, 1u);
}

TEST(StartRating, APendingRespawnStaysOne)
{
    PendingStart pending;
    queue_start(pending, MoveToStart{"respawn", {1.0f, 2.0f, 3.0f}, 5, true});
    queue_start(pending, MoveToStart{"restart", {4.0f, 5.0f, 6.0f}, 7, false});
    ASSERT_TRUE(pending.start);
    EXPECT_EQ(pending.start->reason, "restart");
    EXPECT_EQ(pending.start->yaw, 7);
    EXPECT_TRUE(pending.start->respawn);
    EXPECT_FLOAT_EQ(respawn_cash(0), 250.0f);
    EXPECT_FLOAT_EQ(respawn_cash(3), 150.0f);
    EXPECT_FLOAT_EQ(respawn_cash(9), 200.0f);
}

// ---- starts that come before the client can take them

protocol::Stamped<protocol::PlayerStartMsg> start_for(std::uint32_t stamp, std::string reason = "match_start",
                                                      bool respawn = false)
{
    return {stamp, {{-1500.0f, 0.0f, 100.0f}, 16384, respawn, std::move(reason)}};
}

TEST(KeptStarts, AStartForTheMapBeingLoadedIsTakenOnceItHasLoaded)
{
    const auto log = havenrun::capture_events();
    KeptStart kept;
    const NetTravel loading{3, 2, 3, true};
    EXPECT_FALSE(receive_start(kept, loading, start_for(3)));
    EXPECT_THAT(log.fields_of("net_start_kept"),
                ElementsAre("travel=3 wait=loading loaded=2 pending=Some(3) host_travel=3 at_gu=(-1500,0,100) "
                            "yaw=16384 respawn=false reason=match_start replaced=false"));
    EXPECT_FALSE(take_kept_start(kept, loading)) << "still loading";
    ASSERT_TRUE(kept.start);

    const std::optional<protocol::PlayerStartMsg> taken = take_kept_start(kept, NetTravel{std::nullopt, 3, 3, true});
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, start_for(3).msg);
    EXPECT_THAT(log.fields_of("net_start_taken"), ElementsAre("travel=3 waited=loading loaded=3 reason=match_start"));
    EXPECT_FALSE(kept.start);
    EXPECT_FALSE(take_kept_start(kept, NetTravel{std::nullopt, 3, 3, true})) << "taken once";
    EXPECT_FALSE(log.has("net_other_map_dropped"));
}

// The client is to go to the start's map but has loaded another one: the host
// has moved on, and places the player again on the map it went to.
TEST(KeptStarts, AKeptStartIsDroppedOnceTheClientHasLoadedAnotherMap)
{
    const auto log = havenrun::capture_events();
    KeptStart kept;
    EXPECT_FALSE(receive_start(kept, NetTravel{3, 2, 3, true}, start_for(3)));
    ASSERT_TRUE(kept.start);
    EXPECT_FALSE(take_kept_start(kept, NetTravel{std::nullopt, 4, 4, true}));
    EXPECT_FALSE(kept.start);
    EXPECT_THAT(log.fields_of("net_other_map_dropped"),
                ElementsAre("what=player_start from=host travel=3 loaded=4 pending=None"));
    EXPECT_FALSE(log.has("net_start_taken"));

    // One for a map already left is not kept at all.
    EXPECT_FALSE(receive_start(kept, NetTravel{std::nullopt, 4, 4, true}, start_for(3)));
    EXPECT_FALSE(kept.start);
    EXPECT_THAT(log.fields_of("net_other_map_dropped"), SizeIs(2));
    EXPECT_THAT(log.fields_of("net_start_kept"), SizeIs(1));
}

TEST(KeptStarts, TheNewestStartIsKeptAndARespawnStaysOne)
{
    const auto log = havenrun::capture_events();
    KeptStart kept;
    const NetTravel unseen{std::nullopt, 0, 0, false};
    EXPECT_FALSE(receive_start(kept, unseen, start_for(0, "respawn", true)));
    EXPECT_FALSE(receive_start(kept, unseen, start_for(0, "restart")));
    EXPECT_THAT(log.fields_of("net_start_kept"),
                ElementsAre(HasSubstr(" wait=host_game loaded=0 pending=None host_travel=0 "),
                            HasSubstr(" respawn=true reason=restart replaced=true")));
    // The host's game names another map, not loaded yet: the start waits for the travel.
    const NetTravel to_travel{std::nullopt, 4294967295u, 0, true};
    EXPECT_FALSE(take_kept_start(kept, to_travel));
    ASSERT_TRUE(kept.start);
    EXPECT_FALSE(take_kept_start(kept, NetTravel{0, 4294967295u, 0, true}));
    const std::optional<protocol::PlayerStartMsg> taken = take_kept_start(kept, NetTravel{std::nullopt, 0, 0, true});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->reason, "restart");
    EXPECT_TRUE(taken->respawn);
    EXPECT_THAT(log.fields_of("net_start_taken"), ElementsAre(StartsWith("travel=0 waited=host_game loaded=0 ")));

    // A start the client takes at once ends one kept before it.
    EXPECT_FALSE(receive_start(kept, to_travel, start_for(0)));
    ASSERT_TRUE(kept.start);
    EXPECT_TRUE(receive_start(kept, NetTravel{std::nullopt, 0, 0, true}, start_for(0, "restart")));
    EXPECT_FALSE(kept.start);
    EXPECT_FALSE(log.has("net_other_map_dropped"));
}

// ---- host and client

core::Entity spawn_camera(core::World& world)
{
    return world.spawn(core::Transform{}, engine::camera::FlyCamera{});
}

struct Match {
    Host host;
    Joiner client{host.port};
    Match()
    {
        EXPECT_TRUE(run_both(&host, {&client}, [&] {
            return client.world().resource<NetTravel>().host_seen && host.players() == 2;
        }));
        // A start in the hall, one beside it, and one far along the path.
        host.world().insert_resource(world::map::PlayerStarts{{{{-1500.0f, 0.0f, 100.0f}, 0, true, true},
                                                               {{-1500.0f, 160.0f, 100.0f}, 16384, true, true},
                                                               {{5000.0f, 0.0f, 100.0f}, 32768, true, false}}});
        host.world().insert_resource(game::waves::WaveGame{});
        spawn_camera(host.world());
        spawn_camera(client.world());
        host.host_request(true);
        client.lobby().ready_request = true;
        EXPECT_TRUE(run([&] {
            host.frame(1.0);
            return host.world().resource<NetLobby>().local_match_started &&
                   client.world().resource<NetLobby>().local_match_started;
        }));
    }
    bool run(const std::function<bool()>& done) { return run_both(&host, {&client}, done); }
    game::waves::WaveGame& wave() { return host.world().resource_mut<game::waves::WaveGame>(); }
};

TEST(Starts, TheHostPlacesEachPlayerAtItsOwnStartAndEachMovesThere)
{
    const auto log = havenrun::capture_events();
    Match match;
    ASSERT_TRUE(match.run([&] { return log.has("net_moved_to_start") && log.fields_of("net_moved_to_start").size() == 2; }));
    const auto assigned = log.fields_of("net_start_assigned");
    ASSERT_THAT(assigned, SizeIs(2));
    EXPECT_THAT(assigned[0], StartsWith("peer=0 name="));
    EXPECT_THAT(assigned[0], HasSubstr(" of=3 "));
    EXPECT_THAT(assigned[0], HasSubstr(" respawn=false reason=match_start others=0 sent=true"));
    EXPECT_THAT(assigned[1], HasSubstr(" reason=match_start others=1 sent=true"));
    // The second player avoids the first one's start.
    EXPECT_NE(assigned[0].substr(assigned[0].find(" start="), 9), assigned[1].substr(assigned[1].find(" start="), 9));
    EXPECT_THAT(log.fields_of("net_start_received"),
                ElementsAre(StartsWith("PlayerStartMsg { location: [")));
    EXPECT_THAT(log.fields_of("net_moved_to_start"), Contains(StartsWith("reason=match_start respawn=false revived=false ")));
    // The client's camera stands at its start's eye.
    const core::Entity camera = match.client.world().entities_with<engine::camera::FlyCamera>().front();
    EXPECT_GT(match.client.world().get<core::Transform>(camera)->translation.y, 2.0f);
    // Nobody else needs a start.
    match.host.frame();
    EXPECT_THAT(log.fields_of("net_start_assigned"), SizeIs(2));
}

TEST(Starts, TheDeadWaitForTheWavesEndAndARestartPlacesEveryoneAgain)
{
    const auto log = havenrun::capture_events();
    Match match;
    ASSERT_TRUE(match.run([&] { return log.fields_of("net_moved_to_start").size() == 2; }));
    core::World& host = match.host.world();
    host.insert_resource(game::combat::PlayerHealth{});
    host.insert_resource(game::dosh::Dosh{50.0f, 0.0f});

    // A wave end with nobody dead.
    match.wave().phase = game::waves::WavePhase::Wave;
    ++match.wave().waves_done;
    match.host.frame();
    EXPECT_THAT(log.fields_of("net_respawn_check"), ElementsAre("event=wave_end waves_ended=1 dead=[]"));

    // The host's player dies in the next wave and waits through it.
    host.resource_mut<game::combat::PlayerHealth>().dead = true;
    host.resource_mut<game::combat::PlayerHealth>().health = 0.0f;
    match.host.frame();
    EXPECT_THAT(log.fields_of("net_dead_state"), Contains(StartsWith("dead=true deaths=0 ")));
    ++match.wave().waves_done;
    match.host.frame();
    EXPECT_THAT(log.fields_of("net_respawn_check").back(), "event=wave_end waves_ended=2 dead=[0]");
    EXPECT_THAT(log.fields_of("net_start_assigned").back(), HasSubstr(" respawn=true reason=respawn "));
    match.host.frame();
    EXPECT_TRUE(host.resource<game::combat::PlayerHealth>().dead) << "held through the wave";
    match.wave().phase = game::waves::WavePhase::Countdown;
    match.host.frame();
    EXPECT_FALSE(host.resource<game::combat::PlayerHealth>().dead);
    EXPECT_THAT(log.fields_of("net_respawned"), ElementsAre("health=100 dosh=50->200 perk=none"));
    EXPECT_THAT(log.fields_of("net_moved_to_start").back(), StartsWith("reason=respawn respawn=true revived=true "));

    // A restart places both again, each away from its last start.
    ++match.wave().restarts;
    ASSERT_TRUE(match.run([&] { return log.fields_of("net_start_assigned").size() == 5; }));
    const auto assigned = log.fields_of("net_start_assigned");
    EXPECT_THAT(assigned[3], HasSubstr(" reason=restart "));
    EXPECT_THAT(assigned[4], HasSubstr(" reason=restart "));
    // The host's last start (kept through the restart) rates below the other primary one.
    const auto start_of = [](const std::string& line) { return line.substr(line.find(" start="), 9); };
    EXPECT_NE(start_of(assigned[3]), start_of(assigned[2]));

    // A respawn start for the living moves without reviving.
    host.write_message(MoveToStart{"respawn", {0.0f, 0.0f, 0.0f}, 0, true});
    match.host.frame();
    EXPECT_THAT(log.fields_of("net_moved_to_start").back(), StartsWith("reason=respawn respawn=true revived=false "));
}

// Two players who join a running match a frame apart: the second is placed
// before the first one's pawn has come, and still not at its start.
TEST(Starts, LateJoinersPlacedFramesApartGetStartsOfTheirOwn)
{
    const auto log = havenrun::capture_events();
    Host host;
    Joiner first{host.port};
    ASSERT_TRUE(run_both(&host, {&first}, [&] {
        return first.world().resource<NetTravel>().host_seen && host.players() == 2;
    }));
    // Far from the host's start, then nearer and nearer: without the others
    // each would take the farthest.
    host.world().insert_resource(world::map::PlayerStarts{{{{0.0f, 0.0f, 100.0f}, 0, true, true},
                                                           {{5000.0f, 0.0f, 100.0f}, 0, true, true},
                                                           {{0.0f, 2500.0f, 100.0f}, 0, true, true},
                                                           {{-1000.0f, 0.0f, 100.0f}, 0, true, true}}});
    host.world().insert_resource(game::waves::WaveGame{});
    spawn_camera(host.world());
    host.host_request(true);
    first.lobby().ready_request = true;
    ASSERT_TRUE(run_both(&host, {&first}, [&] {
        host.frame(1.0);
        return log.fields_of("net_start_assigned").size() == 2;
    }));
    std::vector<std::unique_ptr<Joiner>> late;
    for (std::size_t joined = 3; joined <= 4; ++joined) {
        late.push_back(std::make_unique<Joiner>(host.port));
        Joiner& joiner = *late.back();
        ASSERT_TRUE(run_both(&host, {&joiner}, [&] {
            return joiner.world().resource<NetTravel>().host_seen && host.players() == joined;
        }));
        joiner.lobby().ready_request = true;
        // Only the host runs once the newcomer has asked: no pawn of it comes.
        ASSERT_TRUE(run_both(&host, {&joiner}, [&] { return joiner.lobby().request && joiner.lobby().request->ready; }));
        ASSERT_TRUE(run_both(&host, {}, [&] { return log.fields_of("net_start_assigned").size() == joined; }));
    }
    std::set<std::string> starts;
    for (const std::string& line : log.fields_of("net_start_assigned"))
        starts.insert(line.substr(line.find(" start="), 9));
    EXPECT_THAT(starts, SizeIs(4)) << ::testing::PrintToString(log.fields_of("net_start_assigned"));
}

// A joiner whose link loses the host's accept: the host is connected and
// sends its records and the start at once, which overtake the accept sent
// again. The joiner still sees the host's game, readies and is placed.
TEST(Starts, AJoinerWhoseAcceptIsLostIsPlacedAllTheSame)
{
    const auto log = havenrun::capture_events();
    Host host;
    auto lose = std::make_shared<link::testing::LostAccept>();
    havenrun::sample::UdpRelay relay(
        {.host_port = host.port, .rewrite_to_client = [lose](std::vector<std::uint8_t>& datagram) { lose->pass(datagram); }});
    ASSERT_NE(relay.port(), 0);
    Joiner client{relay.port()};
    ASSERT_TRUE(run_both(&host, {&client}, [&] {
        return client.world().resource<NetTravel>().host_seen && host.players() == 2;
    })) << "the host's game never reached the joiner";
    host.world().insert_resource(world::map::PlayerStarts{{{{-1500.0f, 0.0f, 100.0f}, 0, true, true},
                                                           {{5000.0f, 0.0f, 100.0f}, 32768, true, true}}});
    host.world().insert_resource(game::waves::WaveGame{});
    spawn_camera(host.world());
    spawn_camera(client.world());
    host.host_request(true);
    client.lobby().ready_request = true;
    ASSERT_TRUE(run_both(&host, {&client}, [&] {
        host.frame(1.0);
        return log.fields_of("net_moved_to_start").size() == 2;
    })) << "the joiner was not placed";
    EXPECT_THAT(log.fields_of("net_start_received"), SizeIs(1));
    relay.stop();
    const std::lock_guard guard(lose->lock);
    EXPECT_GT(lose->accepts_lost, 0u) << "the accept was not lost";
    EXPECT_TRUE(lose->overtaken) << "nothing overtook the accept";
    EXPECT_FALSE(log.has("net_message_dropped"));
}

// A joiner whose host's records are held back on the way: the host takes the
// joiner's ready and sends its start, which comes before the host's game. The
// joiner keeps the start, takes it once the host's game has come, and is
// placed.
TEST(Starts, AStartThatComesBeforeTheHostsGameIsKeptAndTaken)
{
    const auto log = havenrun::capture_events();
    Host host;
    host.world().insert_resource(world::map::PlayerStarts{{{{-1500.0f, 0.0f, 100.0f}, 0, true, true},
                                                           {{5000.0f, 0.0f, 100.0f}, 32768, true, true}}});
    host.world().insert_resource(game::waves::WaveGame{});
    spawn_camera(host.world());
    host.host_request(true);
    auto held = std::make_shared<link::testing::HeldRecords>();
    havenrun::sample::UdpRelay relay(
        {.host_port = host.port, .rewrite_to_client = [held](std::vector<std::uint8_t>& datagram) { held->pass(datagram); }});
    ASSERT_NE(relay.port(), 0);
    Joiner client{relay.port()};
    spawn_camera(client.world());
    client.lobby().ready_request = true;
    ASSERT_TRUE(run_both(&host, {&client}, [&] {
        host.frame(1.0);
        return log.has("net_start_kept");
    })) << "no start came before the host's game";
    EXPECT_FALSE(client.world().resource<NetTravel>().host_seen);
    EXPECT_THAT(log.fields_of("net_start_kept"),
                ElementsAre(StartsWith("travel=0 wait=host_game loaded=0 pending=None host_travel=0 ")));
    EXPECT_FALSE(log.has("net_start_received"));
    held->release();
    ASSERT_TRUE(run_both(&host, {&client}, [&] {
        host.frame(1.0);
        return log.fields_of("net_moved_to_start").size() == 2;
    })) << "the joiner was not placed";
    EXPECT_THAT(log.fields_of("net_start_taken"),
                ElementsAre("travel=0 waited=host_game loaded=0 reason=match_start"));
    EXPECT_THAT(log.fields_of("net_start_received"), SizeIs(1));
    EXPECT_THAT(log.fields_of("net_moved_to_start"), Contains(StartsWith("reason=match_start respawn=false ")));
    const core::Entity camera = client.world().entities_with<engine::camera::FlyCamera>().front();
    EXPECT_GT(client.world().get<core::Transform>(camera)->translation.y, 2.0f) << "the joiner stands at its start";
    relay.stop();
    const std::lock_guard guard(held->lock);
    EXPECT_GT(held->records_cut, 0u) << "no record was held back";
    EXPECT_THAT(log.fields_of("net_other_map_dropped"), Each(Not(HasSubstr("what=player_start"))));
    EXPECT_FALSE(log.has("net_message_dropped"));
}

} // namespace
} // namespace net::starts
