// The players' pawns across the network: the own pawn's updates, the host's
// relay into NetPawn records, and every machine's remote pawns that play the
// records back, between real host and client worlds over loopback links.
#include "client_support.hpp"

#include "core/transform.hpp"
#include "game/buy_menu.hpp"
#include "base/event_log.hpp"
#include "net/link/replication.hpp"
#include "net/pawns.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/protocol/wire.hpp"
#include "player/pawn.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace net::pawns {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Serves as a broken send time and second, and narrows to a float NaN where it is assigned to a
// coordinate.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Places lie on engine x alone, so a test can tell from one number which update won or how far
// playback has gone. Fields not set here keep their defaults.
protocol::PawnUpdate update(std::uint32_t seq, double send_t, float x = 0.0f, bool active = true)
{
    protocol::PawnUpdate u;
    u.seq = seq;
    u.send_t = send_t;
    u.loc = {x, 0.0f, 0.0f};
    u.active = active;
    return u;
}

// One engine unit is 50 served units and the axes change places: engine (1, 2, 3) is logged as
// (-150,50,100), and the velocity of 4 as speed=200.
player::pawn::PawnState own_state()
{
    player::pawn::PawnState state;
    state.active = true;
    state.location = {1.0f, 2.0f, 3.0f};
    state.velocity = {0.0f, 0.0f, -4.0f};
    return state;
}

// ---- the own pawn

TEST(OwnPawn, FieldsCadenceAndRounding)
{
    // Cash is cut toward zero (250.9 gives 250, -3.7 gives -3), while health is rounded to the
    // nearest whole (99.5 gives 100, 99.49 gives 99) and never goes below 0.
    struct Field {
        float dosh, health;
        std::int32_t sent_dosh, sent_health;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Values past the 32-bit range must be pinned to its ends and NaN must become 0, because
    // converting such a float to an integer directly is undefined in C++.
    for (const Field& f : {Field{250.9f, 99.5f, 250, 100}, Field{-3.7f, -20.0f, -3, 0}, Field{inf, inf, INT32_MAX, INT32_MAX},
                           Field{std::nanf(""), std::nanf(""), 0, 0}, Field{-inf, 2.4f, INT32_MIN, 2},
                           Field{12.9f, 0.5f, 12, 1}, Field{-0.7f, 99.49f, 0, 99},
                           Field{-3e9f, 3e9f, INT32_MIN, INT32_MAX}, Field{0.0f, -inf, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << f.dosh << " " << f.health);
        EXPECT_EQ(dosh_field(f.dosh), f.sent_dosh);
        EXPECT_EQ(health_field(f.health), f.sent_health);
    }
    // The state itself stays active through both calls below, so the inactive result can come only
    // from the fourth argument, which says whether the match runs.
    player::pawn::PawnState state = own_state();
    state.alt_fire = true;
    state.firing = true;
    state.hurt_from = glm::vec3(1.0f);
    const protocol::PawnUpdate u = pawn_update(state, 4, 2.5, true, 3, 10.0f, 1, 50.0f);
    EXPECT_EQ(u.fire_mode, 1);
    EXPECT_TRUE(u.weapon_flag);
    EXPECT_EQ(u.hurt_source, glm::vec3(1.0f));
    EXPECT_EQ(u.speed, state.velocity);
    EXPECT_FALSE(pawn_update(state, 4, 2.5, false, 3, 10.0f, 1, 50.0f).active) << "outside a match";
    EXPECT_EQ(served_position({1.0f, 2.0f, 3.0f}), "(-150,50,100)");

    // The accumulator carries unspent time between calls. After a 3 second pause 0.05 is left, so
    // a call with no time passed is due as well. Then 0.04 falls short of the 0.05 interval, 0.44
    // short of the 0.5 one used outside a match, and 0.54 passes it.
    float accumulator = 0.0f;
    EXPECT_TRUE(update_due(accumulator, 3.0f, true)) << "a long pause gives one update";
    EXPECT_FLOAT_EQ(accumulator, 0.05f);
    EXPECT_TRUE(update_due(accumulator, 0.0f, true));
    EXPECT_FALSE(update_due(accumulator, 0.04f, true));
    EXPECT_FALSE(update_due(accumulator, 0.4f, false));
    EXPECT_TRUE(update_due(accumulator, 0.1f, false));
}

TEST(OwnPawn, NothingBeforeTheFirstMatchThenTwentyAndTwoAHertzAndTheSequenceRuns)
{
    const auto log = havenrun::capture_events();
    Host host;
    // The pawn is there from the start, so the silence of the first twenty frames is due to the
    // match flag and not to a missing pawn.
    host.world().spawn(own_state());
    for (int i = 0; i < 20; ++i)
        host.frame(0.05);
    EXPECT_FALSE(log.has("net_pawn_sent")) << "nothing before the first match";
    host.world().resource_mut<NetLobby>().local_match_started = true;
    for (int i = 0; i < 10; ++i)
        host.frame(0.05);
    EXPECT_THAT(log.fields_of("net_pawn_sent"), SizeIs(10));
    // Twenty silent frames of 0.05 make one second, so the first update leaves on the twenty-first
    // at 1.050. Its sequence is 1: the frames that sent nothing used up no numbers.
    EXPECT_THAT(log.fields_of("net_pawn_sent").front(),
                StartsWith("seq=1 send_t=1.050 wall="));
    EXPECT_THAT(log.fields_of("net_pawn_sent").front(),
                HasSubstr(" active=true loc_gu=(-150,50,100) speed=200 yaw_deg=0.0 pitch_deg=0.0 on_ground=false "
                          "weapon=none flash=0 reloads=0 dead=false"));
    EXPECT_THAT(log.fields_of("net_pawn_created"), ElementsAre(StartsWith("peer=0 name=")));

    // Clearing the flag does not bring back the silence from before the first match. Four frames
    // of 0.25 make one second, which at one update per half second adds two to the ten already
    // sent, now marked inactive.
    host.world().resource_mut<NetLobby>().local_match_started = false;
    for (int i = 0; i < 4; ++i)
        host.frame(0.25);
    const auto sent = log.fields_of("net_pawn_sent");
    ASSERT_THAT(sent, SizeIs(12)) << "twice a second outside the match";
    EXPECT_THAT(sent.back(), StartsWith("seq=12 "));
    EXPECT_THAT(sent.back(), HasSubstr(" active=false "));
    // The host's own pawn takes no link, yet it lands in a record like any other, under peer 0.
    // With no client joined it is the sole record, so front() finds it.
    const protocol::NetPawn* record = host.world().get<protocol::NetPawn>(host.world().entities_with<protocol::NetPawn>().front());
    EXPECT_EQ(record->peer, 0u);
    EXPECT_EQ(record->pawn.seq, 12u);
}

// ---- the host's relay

TEST(PawnRelay, NewestOfAFrameOldOnesCountedAndReportedByPeer)
{
    // The largest sequence wins, and between two equal ones the later in the list: of 7, 9 and 9
    // the second 9 is taken, known by its send time 1.2.
    EXPECT_EQ(newest_update(std::vector{update(7, 1.0), update(9, 1.1), update(9, 1.2)})->send_t, 1.2);
    EXPECT_FALSE(newest_update({}));

    const auto log = havenrun::capture_events();
    Host host;
    // The higher id is created first on purpose: the report further down must list peer 3 before
    // peer 12.
    Client twelve(host.port, 12), three(host.port, 3);
    // Three players are the host itself and the two clients.
    ASSERT_TRUE(run_until(host, [&] { return host.players() == 3; }, {&twelve, &three}));
    // Gives null while the peer has no record yet, which makes it usable as a wait condition. The
    // record is looked up anew for each check instead of holding a pointer across frames, in which
    // the world may change.
    const auto record_of = [&](std::uint64_t peer) -> const protocol::NetPawn* {
        for (const core::Entity e : host.world().entities_with<protocol::NetPawn>())
            if (host.world().get<protocol::NetPawn>(e)->peer == peer)
                return host.world().get<protocol::NetPawn>(e);
        return nullptr;
    };
    ASSERT_TRUE(protocol::send(*twelve.link, link::HOST_PEER, update(7, 1.0)));
    ASSERT_TRUE(protocol::send(*twelve.link, link::HOST_PEER, update(9, 1.1)));
    ASSERT_TRUE(protocol::send(*three.link, link::HOST_PEER, update(6, 1.0)));
    // No host frame runs during the sleep, so 7 and 9 are taken in together. Were they split over
    // two frames, the count for peer 12 would be 2 and the check below would fail.
    std::this_thread::sleep_for(200ms); // both of twelve's arrive before the frame
    ASSERT_TRUE(run_until(host, [&] { return record_of(12) && record_of(3); }));
    EXPECT_EQ(record_of(12)->pawn.seq, 9u);
    EXPECT_EQ(host.world().resource<RelayStats>().updates.at(12), 1u) << "one count for one frame's updates";

    // Sequence 5 comes after 6 was accepted. The place 40 would show in the record if the update
    // were taken by mistake.
    ASSERT_TRUE(protocol::send(*three.link, link::HOST_PEER, update(5, 0.9, 40.0f)));
    // The wait has to look at the counter, since a stale update is counted but leaves the record
    // as it was, so the record gives no sign of its arrival.
    ASSERT_TRUE(run_until(host, [&] { return host.world().resource<RelayStats>().updates.at(3) == 2; }));
    EXPECT_EQ(record_of(3)->pawn.seq, 6u) << "an older update changes nothing";
    EXPECT_EQ(record_of(3)->pawn.loc.x, 0.0f);
    // One record each for 12 and 3. The host has spawned no pawn in this test, so none appears for
    // peer 0.
    EXPECT_THAT(log.fields_of("net_pawn_created"), SizeIs(2));
    EXPECT_FALSE(log.has("net_pawn_relay")) << "the second has not turned";
    // Stepping a full second crosses into a new one, which writes the line and clears the counts.
    // The next second therefore has nothing to report.
    host.frame(1.0);
    EXPECT_THAT(log.fields_of("net_pawn_relay"), ElementsAre("peer=3:updates=2 peer=12:updates=1"));
    host.frame(1.0);
    EXPECT_THAT(log.fields_of("net_pawn_relay"), SizeIs(1)) << "no line without updates";

    // A slot is found by its link: the host's own update without a host slot has none.
    RelayStats stats;
    // The three calls share these stats in order. Neither the call within the same second nor the
    // one with NaN may clear the counts, or the last call at second 2 would have nothing to
    // report.
    stats.updates = {{12, 1}};
    EXPECT_EQ(relay_report(stats, 0.5), std::nullopt) << "still second 0";
    EXPECT_EQ(relay_report(stats, nan), std::nullopt);
    EXPECT_EQ(relay_report(stats, 2.0), "peer=12:updates=1");
}

// A frame's events as the relay sees them: a pawn update of `peer`, the same
// with its bytes cut after `keep` of them, another message.
link::LinkEvent update_event(std::uint64_t peer, const protocol::PawnUpdate& value,
                             std::size_t keep = std::numeric_limits<std::size_t>::max())
{
    link::LinkEvent event;
    event.peer = peer;
    event.type = protocol::message_type<protocol::PawnUpdate>;
    event.payload = protocol::encode(value);
    // The smaller of the two lengths is taken so that resize can only shorten the payload. With
    // the default it stays whole, where a plain resize to a larger size would pad it with zeros.
    event.payload.resize(std::min(keep, event.payload.size()));
    return event;
}

link::LinkEvent other_event(std::uint64_t peer)
{
    // The bytes are those of a readable pawn update with a high sequence, and just the type
    // differs. A reader that skipped the type check would pick 99 as the newest and be caught.
    link::LinkEvent event = update_event(peer, update(99, 9.0));
    event.type = protocol::message_type<protocol::ZedSnapshot>;
    return event;
}

// Every peer's newest update of a frame, read the long way: each update in
// full, newest_update over those of a peer, peers by their first.
std::vector<std::pair<std::uint64_t, protocol::PawnUpdate>> newest_read_in_full(std::span<const link::LinkEvent> events)
{
    // Kept beside the map because the map sorts by peer number, while the result must follow the
    // order in which peers first had a readable update.
    std::vector<std::uint64_t> order;
    std::map<std::uint64_t, std::vector<protocol::PawnUpdate>> by_peer;
    for (const link::LinkEvent& event : events)
        if (auto value = protocol::read<protocol::PawnUpdate>(event)) {
            // The test must come before the line that adds the value, since indexing the map
            // creates the peer's entry and the peer would then never be put in the order.
            if (!by_peer.contains(event.peer))
                order.push_back(event.peer);
            by_peer[event.peer].push_back(*value);
        }
    std::vector<std::pair<std::uint64_t, protocol::PawnUpdate>> out;
    // Dereferencing the result needs no check: a peer gets into the order only together with a
    // first value in its list, so newest_update has something to return.
    for (const std::uint64_t peer : order)
        out.push_back({peer, *newest_update(by_peer[peer])});
    return out;
}

TEST(PawnRelay, NewestOfEachPeerReadsOnlyWhatCanBeIt)
{
    // Such an update looks like a candidate by its sequence and fails only when read in full. In
    // the case with 5, 6 and 40, the cut 40 seems newest, so the search must fall back to 6, sent
    // at 1.1.
    const std::size_t cut = 3; // the sequence reads, the rest does not
    // Expected results name an update by its send time rather than its sequence, because the
    // sequence cannot tell two equal ones apart: of the two 9s from peer 7, the one sent at 1.2
    // must win.
    struct Case {
        const char* name;
        std::vector<link::LinkEvent> events;
        std::vector<std::pair<std::uint64_t, double>> expected; // peer, send_t
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"peers by their first update",
         {update_event(5, update(3, 1.0)), update_event(2, update(1, 1.1)), update_event(5, update(4, 1.2))},
         {{5, 1.2}, {2, 1.1}}},
        {"out of order: the largest sequence, the later of equal ones",
         {update_event(7, update(9, 1.0)), update_event(7, update(8, 1.1)), update_event(7, update(9, 1.2)),
          update_event(7, update(2, 1.3))},
         {{7, 1.2}}},
        {"the newest unreadable: the newest that reads",
         {update_event(4, update(5, 1.0)), update_event(4, update(6, 1.1)), update_event(4, update(40, 1.2), cut)},
         {{4, 1.1}}},
        {"a peer's first unreadable: ordered by its first that reads",
         {update_event(8, update(1, 1.0), cut), update_event(3, update(1, 1.1)), update_event(8, update(2, 1.2))},
         {{3, 1.1}, {8, 1.2}}},
        {"no update of a peer reads; other messages and empty ones",
         {update_event(6, update(1, 1.0), cut), other_event(1), update_event(6, update(2, 1.0), 0),
          update_event(1, update(1, 1.4))},
         {{1, 1.4}}},
    };
    for (const Case& c : cases) {
        const auto newest = newest_updates(c.events);
        std::vector<std::pair<std::uint64_t, double>> got;
        for (const auto& [peer, value] : newest)
            got.emplace_back(peer, value.send_t);
        EXPECT_EQ(got, c.expected) << c.name;
        // The table checks peers and send times. This compares complete updates, so a wrong value
        // in another field of the chosen update shows up too.
        EXPECT_EQ(newest, newest_read_in_full(c.events)) << c.name;
    }
}

// ---- the host's checks

// An engine position of served-game units (served X, Y, Z).
glm::vec3 at_gu(float x, float y, float z)
{
    return world::map::engine_point({x, y, z});
}

// Each case is a short story told to judge_move: it returns nothing for an accepted place and a
// reason for a refused one, and what it accepted in one step decides what the next may do.
TEST(PawnChecks, APositionMustBeReachableSinceTheLastAcceptedOneAndOverTheLevel)
{
    // The first flag says that the match runs, the second that there is level beneath the place,
    // the third that the way is clear. The third is true when left out, so only the walled world
    // sets it.
    constexpr MoveWorld running{true, true};
    constexpr MoveWorld lobby{false, true};
    constexpr MoveWorld no_floor{true, false};
    constexpr MoveWorld walled{true, true, false};
    struct Step {
        glm::vec3 loc;
        double now;
        MoveWorld world;
        std::optional<std::string_view> want;
    };
    struct Case {
        const char* name;
        std::optional<glm::vec3> start; // a start the host sent, before the first step
        std::vector<Step> steps;
    };
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    // Distance is measured from the last accepted place and drawn from a budget that time refills.
    // A jump of 1100 after 0.05 seconds passes, but a second one 0.05 later does not, though it is
    // no longer than the first. In the teleport case the step to 20 is fine, because it counts
    // from 0 and not from the refused 20000.
    const Case cases[] = {
        {"a walk at running speed is taken step by step",
         std::nullopt,
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt},
          {at_gu(15, 0, 0), 0.05, running, std::nullopt},
          {at_gu(30, 10, 0), 0.10, running, std::nullopt},
          {at_gu(300, 10, 0), 1.10, running, std::nullopt}}},
        {"twenty thousand units in a step is a teleport, and the pawn stays",
         std::nullopt,
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt},
          {at_gu(20000, 0, 0), 0.05, running, "teleport"},
          {at_gu(20, 0, 0), 0.10, running, std::nullopt}}},
        {"a late update carrying a second of moves still fits",
         std::nullopt,
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt}, {at_gu(250, 0, -300), 1.0, running, std::nullopt}}},
        {"a stream of short jumps cannot outrun the budget",
         std::nullopt,
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt},
          {at_gu(1100, 0, 0), 0.05, running, std::nullopt},
          {at_gu(2200, 0, 0), 0.10, running, "teleport"}}},
        {"a long fall is honest, a fall through the floor is not",
         std::nullopt,
         {{at_gu(0, 0, 2000), 0.0, running, std::nullopt},
          {at_gu(0, 0, 0), 1.0, running, std::nullopt},
          {at_gu(0, 0, -1500), 1.1, no_floor, "outside_level"}}},
        {"out of any level and not a number",
         std::nullopt,
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt},
          {at_gu(0, 600000, 0), 0.5, running, "outside_level"},
          {glm::vec3(nan_f, 0.0f, 0.0f), 0.6, running, "invalid"}}},
        {"before the match nobody minds where a pawn goes",
         std::nullopt,
         {{at_gu(0, 0, 0), 0.0, lobby, std::nullopt}, {at_gu(9000, 0, 0), 0.05, lobby, std::nullopt}}},
        {"a start the host sent is taken from anywhere, once",
         start_centre({5000, 0, 0}),
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt},
          {start_centre({5000, 10, 0}), 0.05, running, std::nullopt},
          {at_gu(0, 0, 0), 0.10, running, "teleport"}}},
        {"a step the level stops is blocked, and the pawn stays",
         std::nullopt,
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt},
          {at_gu(45, 0, 0), 0.05, walled, "blocked"},
          {at_gu(20, 0, 0), 0.10, running, std::nullopt}}},
        {"a start the host sent is taken whatever stands between",
         start_centre({5000, 0, 0}),
         {{at_gu(0, 0, 0), 0.0, running, std::nullopt}, {start_centre({5000, 0, 0}), 0.05, walled, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh track for each case, kept through all its steps: the accepted place, the budget
        // and a pending start must not leak from one case into the next.
        PawnTrack track;
        // A pending start is not used up by an update from elsewhere: the pawn may still report
        // its old place at 0 first. It is spent on the update that arrives there, even 10 units
        // off, after which going back to 0 is a teleport.
        track.start = c.start;
        for (const Step& step : c.steps) {
            // Copied before the call because judge_move writes an accepted place into the track.
            const std::optional<glm::vec3> before = track.loc;
            EXPECT_EQ(judge_move(track, step.loc, step.now, step.world), step.want);
            if (step.want)
                EXPECT_EQ(track.loc, before) << "a refused update leaves the accepted place";
        }
    }
    // A correction's start puts the pawn's centre back where it was accepted.
    const glm::vec3 centre = at_gu(120, -40, 75);
    // The two functions must undo each other. Otherwise a corrected pawn would come back at a
    // slightly different place than the one the host holds for it. The tolerance allows for float
    // rounding in the two conversions.
    const glm::vec3 back = start_centre(start_location_of(centre));
    EXPECT_NEAR(glm::distance(back, centre), 0.0f, 1e-4f);
}

// A client's pawn over a floor with a wall, a step and a door: the host
// sweeps each move from the place it last accepted, through the frame's
// older updates, against the level as it stands.
TEST(PawnChecks, AMoveIsSweptAgainstTheLevelThroughTheFramesUpdates)
{
    const auto log = havenrun::capture_events();
    // The physics world is inserted while the app is set up, so that it is there before the first
    // host frame.
    Host host([](core::App& app) { app.insert_resource(world::physics::PhysicsWorld{}); });
    auto& physics = host.world().resource_mut<world::physics::PhysicsWorld>();
    const glm::quat flat{1.0f, 0.0f, 0.0f, 0.0f};
    // A box is given by its centre and half its size. The floor's top thus lies at y 0, the wall
    // spans x 2.8 to 3.2 and z -1 to 1, and the step rises to 0.6, which is 30 served units.
    physics.add_static_box({0.0f, -0.5f, 0.0f}, {100.0f, 0.5f, 100.0f}, flat, world::collision::LEVEL_LAYER);
    physics.add_static_box({3.0f, 2.0f, 0.0f}, {0.2f, 2.0f, 1.0f}, flat, world::collision::LEVEL_LAYER); // a wall
    physics.add_static_box({0.0f, 0.3f, -3.0f}, {1.0f, 0.3f, 0.5f}, flat, world::collision::LEVEL_LAYER); // a step of 30
    // The id is kept because a later frame opens the door by removing this collider. The door
    // mirrors the wall at x -3 but sits on its own layer, so the sweep has to look at both layers.
    const world::physics::ColliderId door =
        physics.add_static_box({-3.0f, 2.0f, 0.0f}, {0.2f, 2.0f, 1.0f}, flat, world::collision::DOOR_LAYER);
    Client client(host.port, 21);
    ASSERT_TRUE(run_until(host, [&] { return host.players() == 2; }, {&client}));
    host.host_request(true);
    client.ready_request();
    // Game time advances by 0.1 a frame while the short sleep gives the link real time to deliver.
    // The limit of 300 frames, or 30 game seconds, ends the wait if the match never starts. The
    // match must run, as moves in the lobby are not held to any distance.
    for (int i = 0; i < 300 && !host.game().match_started; ++i) {
        host.frame(0.1); // the lobby starts the match a second after all are ready
        client.events.poll();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(host.game().match_started);
    // Zero stands for no record yet. It cannot be mistaken for an accepted update, because the
    // sequences sent below begin at 1.
    const auto accepted = [&]() -> std::uint32_t {
        for (const core::Entity e : host.world().entities_with<protocol::NetPawn>())
            if (host.world().get<protocol::NetPawn>(e)->peer == 21)
                return host.world().get<protocol::NetPawn>(e)->pawn.seq;
        return 0;
    };
    // Earlier places of a frame serve as waypoints, and only the last one decides whether the
    // frame is accepted.
    struct Frame {
        const char* name;
        std::vector<glm::vec3> places; // engine units, sent before one frame, the last judged
        bool open_door = false;
        bool taken = true;
    };
    // The frames build on each other, so their order matters. After the refused step through the
    // wall the pawn still stands at x 2.3, and a straight line to x 3.8 would hit the wall again.
    // Passing z 1.5, beyond the wall's end at z 1, makes the same goal reachable. In the door case
    // with x -4.5 the waypoint is out of reach, but the last place can be reached directly, so the
    // frame is taken.
    const Frame frames[] = {
        {"the first place", {{0.0f, 1.0f, 0.0f}}},
        {"a walk along the floor", {{1.0f, 1.0f, 0.0f}, {2.3f, 1.0f, 0.0f}}},
        {"a step through the wall", {{3.8f, 1.0f, 0.0f}}, false, false},
        {"round the wall's end in three updates of a frame", {{2.3f, 1.0f, 1.5f}, {3.8f, 1.0f, 1.5f}, {3.8f, 1.0f, 0.0f}}},
        {"back round it", {{3.8f, 1.0f, -1.5f}, {0.0f, 1.0f, -1.5f}}},
        {"up the step and down again", {{0.0f, 1.6f, -3.0f}, {0.0f, 1.0f, -4.5f}}},
        {"to the door", {{0.0f, 1.0f, -1.5f}, {-2.0f, 1.0f, 0.0f}}},
        {"through the closed door", {{-3.8f, 1.0f, 0.0f}}, false, false},
        {"a way through the door between places it cannot reach", {{-4.5f, 1.0f, 0.0f}, {-2.0f, 1.0f, 0.2f}}},
        {"through the door once it is open", {{-3.8f, 1.0f, 0.0f}}, true},
    };
    // The sequence runs on through refused frames, since a repeated or lower number would be
    // ignored as old. The first two frames use 1 to 3, the refused one uses 4 and leaves 3
    // accepted, and the way round the wall uses 5 to 7 and ends with 7.
    std::uint32_t seq = 0;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        if (frame.open_door)
            host.world().resource_mut<world::physics::PhysicsWorld>().remove(door);
        // Read before anything is sent, as a refused frame must leave exactly this sequence in the
        // record.
        const std::uint32_t before = accepted();
        for (const glm::vec3 place : frame.places) {
            ++seq;
            protocol::PawnUpdate moved = update(seq, 1.0 + seq);
            moved.loc = place;
            ASSERT_TRUE(protocol::send(*client.link, link::HOST_PEER, moved));
        }
        std::this_thread::sleep_for(200ms); // all of them arrive before the frame
        // A full second passes for each set of places, which leaves ample distance budget for
        // these moves of a few units. The refusals seen here thus come from the sweep.
        host.frame(1.0);
        EXPECT_EQ(accepted(), frame.taken ? seq : before);
    }
    // A sequence that stays put does not say why, so the log is checked for the reason.
    EXPECT_THAT(log.fields_of("net_pawn_refused"), Contains(StartsWith("peer=21 reason=blocked ")));
}

TEST(PawnChecks, OthersSeeTheHostsKillsCashAndHealth)
{
    struct Case {
        const char* name;
        std::uint32_t kills;
        std::int32_t dosh, health;
        PlayerLedger ledger;
        std::uint32_t shown_kills;
        std::int32_t shown_dosh, shown_health;
    };
    // The claim is shown up to what the ledger allows: 420 of a possible 900 stays 420, while a
    // claim of two thousand million against 650.5 shows 650, the fraction dropped. Health is held
    // between 0 and 100, and cash below zero shows as 0.
    const Case cases[] = {
        {"an honest pawn shows as it is", 3, 420, 85, {3, 900.0}, 3, 420, 85},
        {"forged kills, cash and health", 4'000'000'000u, 2'147'483'647, 1'000'000, {2, 650.5}, 2, 650, 100},
        {"cash and health below zero", 0, -50, -20, {0, 300.0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        protocol::PawnUpdate claimed = update(1, 1.0);
        claimed.kills = c.kills;
        claimed.dosh = c.dosh;
        claimed.health = c.health;
        const protocol::PawnUpdate shown = ledger_view(claimed, c.ledger);
        EXPECT_EQ(shown.kills, c.shown_kills);
        EXPECT_EQ(shown.dosh, c.shown_dosh);
        EXPECT_EQ(shown.health, c.shown_health);
    }
    // The ledger is a ceiling for what a client may claim. Moving cash for a peer it does not know
    // yet starts from a fresh entry, so no setup for peer 7 is needed.
    PawnLedger ledger;
    move_cash(ledger, 7, 100.0);
    EXPECT_EQ(ledger.players.at(7).cash, fresh_ledger().cash + 100.0);
    move_cash(ledger, 7, -1e9);
    EXPECT_EQ(ledger.players.at(7).cash, 0.0) << "charged down to nothing, never below";
    // The respawn follows straight on the empty ledger, which shows that it lifts cash from 0 to
    // 250.
    respawn_cash(ledger, 7);
    EXPECT_EQ(ledger.players.at(7).cash, 250.0) << "a respawn leaves the most any difficulty does";
    EXPECT_EQ(most_kill_pay(10.0f), 2.0 * 35.0) << "beginner's double score, a short game's bonus, the wave's share";
}

TEST(PawnChecks, ASpeedIsShownAtMostAsFastAsAPawnMoves)
{
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        glm::vec3 speed, shown; // served units a second, engine axes
    };
    // Movement along the floor and falling have separate limits, 1200 and 4000 served units a
    // second, and a speed within both passes unchanged. A NaN in one component brings the whole
    // speed to zero.
    const Case cases[] = {
        {"a running pawn's speed as it is", {300.0f, -50.0f, 200.0f}, {300.0f, -50.0f, 200.0f}},
        {"ten million along the floor, the fastest along it", {1e7f, 0.0f, 0.0f}, {1200.0f, 0.0f, 0.0f}},
        {"a fall past any honest one", {0.0f, -1e9f, 0.0f}, {0.0f, -4000.0f, 0.0f}},
        {"not a number", {nan_f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is in served units but the function works in engine units, hence 0.02 going in
        // and out. The 1200 limit, for example, is 24 engine units a second.
        const glm::vec3 shown = movable_speed(c.speed * 0.02f) / 0.02f;
        EXPECT_NEAR(shown.x, c.shown.x, 0.5f);
        EXPECT_NEAR(shown.y, c.shown.y, 0.5f);
        EXPECT_NEAR(shown.z, c.shown.z, 0.5f);
        protocol::PawnUpdate claimed = update(1, 1.0);
        claimed.speed = c.speed * 0.02f;
        EXPECT_EQ(ledger_view(claimed, {0, 0.0}).speed, movable_speed(claimed.speed)) << "as the host relays it";
        // The limit is applied again when a machine takes in a record, so playback does not depend
        // on the host having done it. A speed of NaN costs the record nothing but its speed:
        // unlike a broken place, it is still buffered.
        RemotePawn pawn = first_remote_pawn(5, claimed, 100.0);
        // Must stop the test on failure, because back() on an empty list is undefined.
        ASSERT_THAT(pawn.samples, SizeIs(1));
        EXPECT_EQ(pawn.samples.back().pawn.speed, movable_speed(claimed.speed)) << "as every machine plays it";
    }
}

TEST(PawnChecks, TheLedgerHoldsWhatAClientMayEarnBesideItsKills)
{
    // Heals the host routed: the reward for the health given and its share at the wave's end.
    struct Heal {
        float amount;
        double pay;
    };
    // The pay is 1.2 for each whole point of health, for at most 100 points: 20 gives 24, half a
    // point gives 0 rather than 0.6, and 100 and a thousand million both give 120.
    for (const Heal& h : {Heal{20.0f, 24.0}, Heal{0.5f, 0.0}, Heal{100.0f, 120.0}, Heal{1e9f, 120.0}})
        EXPECT_EQ(most_heal_pay(h.amount), h.pay) << h.amount;

    // The start weapons a new pawn of a perk and level brings, and those a change brings, sell at the trader.
    struct Start {
        const char* name;
        std::pair<std::uint8_t, std::uint8_t> had, now;
        // The value on spawn depends on the new perk and level alone. The value on a change also
        // looks at the old pair and is zero if nothing new comes with it.
        double on_spawn, on_change;
    };
    // Pairs are perk and level. Going from level five to six as support counts the new gun's full
    // 225, not the 25 it is worth above the old one.
    const Start starts[] = {
        {"a support of level five's shotgun", {1, 4}, {1, 5}, 200.0, 200.0},
        {"a support of level six's hunting shotgun", {1, 5}, {1, 6}, 225.0, 225.0},
        {"a medic of level five brings armour, nothing to sell", {0, 4}, {0, 5}, 0.0, 0.0},
        {"a level below five brings nothing", {2, 1}, {2, 4}, 0.0, 0.0},
        {"a sharpshooter turned support", {2, 5}, {1, 5}, 200.0, 200.0},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(start_weapons_sale(s.now.first, s.now.second), s.on_spawn);
        EXPECT_EQ(changed_start_weapons_sale(s.had, s.now), s.on_change);
    }
    EXPECT_EQ(changed_start_weapons_sale({1, 6}, {1, 6}), 0.0) << "the same perk brings nothing new";

    // A weapon the host gave sells for three quarters of its price.
    game::buy_menu::ShopCatalogue catalogue;
    game::buy_menu::ShopItem shotgun;
    shotgun.class_path = "BHMod.Shotgun";
    shotgun.cost = 501;
    catalogue.items.push_back(shotgun);
    EXPECT_EQ(most_sale(catalogue, "bhmod.shotgun"), 375.0);
    EXPECT_EQ(most_sale(catalogue, "BHMod.LAW"), 0.0) << "what the trader does not buy sells for nothing";
}

// ---- the remote pawns' playback

TEST(RemotePawnPlayback, RecordsAroundThePlaybackTime)
{
    struct Case {
        const char* name;
        std::vector<protocol::PawnUpdate> records; // taken at local time 100
        double t;                                  // playback time on the sender's clock
        float speed;
        float x;
        std::uint32_t late;
    };
    // The dead pawn keeps a speed on purpose. If playback ignored the dead flag, it would have
    // moved by 10 x 0.1 = 1 at the time tested, where 0 is expected.
    const auto dead = [] {
        protocol::PawnUpdate u = update(1, 10.0);
        u.speed = {10.0f, 0.0f, 0.0f};
        u.dead = true;
        return u;
    }();
    const auto moving = [] {
        protocol::PawnUpdate u = update(1, 10.0);
        u.speed = {10.0f, 0.0f, 0.0f};
        return u;
    }();
    // Past the newest record a pawn moves on by speed, time and time scale: 10 x 0.05 gives 0.5,
    // the time stops growing at 0.1 seconds, and a scale of 0.2 turns 1.0 into 0.2. Between two
    // records a gap of 7 units is blended, so halfway shows 3.5, but one of 9 jumps at the
    // midpoint.
    const Case cases[] = {
        {"a lone sample past playback moves on, late", {moving}, 10.05, 1.0f, 0.5f, 1},
        {"and at most a tenth", {moving}, 12.0, 1.0f, 1.0f, 1},
        {"zed time slows the extrapolation", {moving}, 10.1, 0.2f, 0.2f, 1},
        {"the dead are held", {dead}, 10.1, 1.0f, 0.0f, 1},
        {"playback at the oldest send time shows it", {update(1, 10.0, 1.0f), update(2, 10.1, 2.0f)}, 10.0, 1.0f, 1.0f, 0},
        {"7 units glide", {update(1, 10.0, 0.0f), update(2, 10.1, 7.0f)}, 10.05, 1.0f, 3.5f, 0},
        {"9 units stay before halfway", {update(1, 10.0, 0.0f), update(2, 10.1, 9.0f)}, 10.04, 1.0f, 0.0f, 0},
        {"9 units snap at halfway", {update(1, 10.0, 0.0f), update(2, 10.1, 9.0f)}, 10.05, 1.0f, 9.0f, 0},
        {"an inactive side snaps", {update(1, 10.0, 0.0f, false), update(2, 10.1, 1.0f)}, 10.06, 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemotePawn pawn = first_remote_pawn(5, c.records.front(), 100.0);
        for (std::size_t i = 1; i < c.records.size(); ++i)
            EXPECT_TRUE(take_record(pawn, c.records[i], 100.0));
        // The offset is now 100 minus the newest send time: choose `now` for playback time t.
        const double now = c.t + *pawn.offset + PLAYBACK_DELAY;
        // This call also changes the pawn: it counts a late frame when playback has run past the
        // newest record. One call a case therefore gives a count of 0 or 1.
        const auto shown = shown_record(pawn, now, c.speed);
        ASSERT_TRUE(shown);
        EXPECT_NEAR(shown->loc.x, c.x, 1e-4);
        EXPECT_EQ(pawn.late_frames, c.late);
    }
}

TEST(RemotePawnPlayback, YawTurnsThroughPiAndBadOrOldRecordsAreNotBuffered)
{
    // The short way from 3.1 to -3.1 is about 0.083 across pi, so the middle is pi. Blending the
    // plain numbers would give 0 and turn the pawn the wrong way round. The sign at pi may be
    // either, hence the absolute value.
    protocol::PawnUpdate a = update(1, 10.0), b = update(2, 10.1);
    a.yaw = 3.1f;
    b.yaw = -3.1f;
    RemotePawn pawn = first_remote_pawn(5, a, 100.0);
    ASSERT_TRUE(take_record(pawn, b, 100.0));
    const auto half = shown_record(pawn, 10.05 + *pawn.offset + PLAYBACK_DELAY, 1.0f);
    ASSERT_TRUE(half);
    EXPECT_NEAR(std::fabs(half->yaw), std::numbers::pi_v<float>, 1e-3) << "through pi, not through 0";

    // The later send time does not help: newness goes by sequence, and 2 is already buffered. The
    // refusals after it use the unused 3, so their cause is the broken time or place.
    EXPECT_FALSE(take_record(pawn, update(2, 10.2), 100.0)) << "not newer";
    EXPECT_FALSE(take_record(pawn, update(3, nan), 100.0));
    EXPECT_FALSE(take_record(pawn, update(3, std::numeric_limits<double>::infinity()), 100.0));
    protocol::PawnUpdate nowhere = update(3, 10.2);
    nowhere.loc.x = nan;
    EXPECT_FALSE(take_record(pawn, nowhere, 100.0)) << "a place that is not a number";
    EXPECT_THAT(pawn.samples, SizeIs(2));
    // The pawn is still made from a broken first record, but without a clock offset and with
    // nothing to show.
    const RemotePawn broken = first_remote_pawn(5, update(1, nan), 100.0);
    EXPECT_FALSE(broken.offset);
    EXPECT_THAT(broken.samples, IsEmpty());

    // However the send times run, the buffer stays bounded and trims.
    for (std::uint32_t seq = 3; seq < 200; ++seq)
        take_record(pawn, update(seq, 10.0 + seq), 100.0 + seq);
    // The loop adds 197 records without a single playback call, so the limit alone must hold the
    // buffer down. It drops the oldest, and 199 is still at the end.
    EXPECT_THAT(pawn.samples, SizeIs(SAMPLE_LIMIT));
    EXPECT_EQ(pawn.samples.back().pawn.seq, 199u);
    // Playback is far beyond the last record here, and showing a pawn discards the samples it has
    // passed, down to the last two.
    shown_record(pawn, 1000.0, 1.0f);
    EXPECT_THAT(pawn.samples, SizeIs(2));

    // The offset falls to a smaller difference at once and rises by a millisecond a record.
    RemotePawn clock = first_remote_pawn(5, update(1, 10.0), 100.0);
    take_record(clock, update(2, 10.1), 100.05);
    EXPECT_NEAR(*clock.offset, 89.95, 1e-9);
    take_record(clock, update(3, 10.2), 101.0);
    EXPECT_NEAR(*clock.offset, 89.951, 1e-9);
}

// ---- remote pawns on every machine

struct Pair {
    Host host;
    // Must stay declared after the host: members are built in order of declaration, and this one
    // needs the host's port.
    Joiner client{host.port};
    Pair()
    {
        // A constructor cannot use the fatal ASSERT checks, so a failed join is reported here and
        // the test goes on. Both sides must agree: the client has seen the host, and the host
        // counts two players.
        EXPECT_TRUE(run_both(&host, {&client}, [&] {
            return client.world().resource<NetTravel>().host_seen && host.players() == 2;
        }));
    }
    // The host steps first, and both get the same time, which keeps the two game clocks together.
    void frame(double seconds)
    {
        host.frame(seconds);
        client.frame(seconds);
    }
    bool run(const std::function<bool()>& done) { return run_both(&host, {&client}, done); }
};

std::size_t remote_pawns(core::World& world)
{
    return world.entities_with<RemotePawn>().size();
}

// The playback data and the shown state sit on the same entity, so the peer is found through the
// one and the other is returned. Null means that this machine shows no pawn for the peer yet.
const player::pawn::PawnState* remote_state(core::World& world, std::uint64_t peer)
{
    for (const core::Entity e : world.entities_with<RemotePawn>())
        if (world.get<RemotePawn>(e)->peer == peer)
            return world.get<player::pawn::PawnState>(e);
    return nullptr;
}

TEST(RemotePawns, EachMachineShowsTheOtherAndNotItself)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    const std::uint64_t client_peer = pair.client.link().client_id;
    pair.host.world().spawn(own_state());
    player::pawn::PawnState theirs = own_state();
    theirs.location = {5.0f, 0.0f, 0.0f};
    theirs.weapon = "Deagle";
    pair.client.world().spawn(theirs);
    // Each world has its own flag, and each sends its own pawn's updates by it. With one left
    // unset, the other machine would wait in vain for an active pawn.
    pair.host.world().resource_mut<NetLobby>().local_match_started = true;
    pair.client.world().resource_mut<NetLobby>().local_match_started = true;
    ASSERT_TRUE(pair.run([&] {
        // The condition itself advances both worlds, so each time it is asked another update can
        // be sent, relayed and played.
        pair.frame(0.05);
        // Both pawns are checked for null before either is read, and the order of the conditions
        // ensures that.
        return remote_state(pair.host.world(), client_peer) && remote_state(pair.client.world(), 0) &&
               remote_state(pair.client.world(), 0)->active && remote_state(pair.host.world(), client_peer)->active;
    }));
    EXPECT_EQ(remote_pawns(pair.host.world()), 1u) << "the host's own record has no remote pawn there";
    EXPECT_EQ(remote_pawns(pair.client.world()), 1u) << "nor the client's";
    EXPECT_EQ(remote_state(pair.host.world(), client_peer)->weapon, "Deagle");
    EXPECT_FALSE(remote_state(pair.host.world(), client_peer)->local);
    // The host's pawn has a velocity of -4 along z, so playback running up to 0.1 seconds past the
    // newest record may show it 0.4 away from 3. The tolerance of 0.5 covers that.
    EXPECT_NEAR(remote_state(pair.client.world(), 0)->location.z, 3.0f, 0.5f);
    EXPECT_THAT(log.fields_of("net_remote_pawn_spawned"),
                Contains(StartsWith(fmt::format("peer={} name=", client_peer))));
    EXPECT_THAT(log.fields_of("net_remote_pawn_spawned"), Contains(StartsWith("peer=0 name=")));
    EXPECT_THAT(log.fields_of("net_remote_pawn"), Contains(HasSubstr(" weapon=Deagle ")));
}

TEST(RemotePawns, SpawnCharacterChangeAndRemovalFollowTheRecords)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    core::World& world = pair.client.world();
    const std::uint64_t own = *world.resource<NetLobby>().my_peer;
    // Put straight into the client's world with no host behind it, so the test decides when the
    // record comes and goes.
    protocol::NetPawn stranger{77, update(1, 1.0, 1.0f)};
    const core::Entity record = world.spawn(stranger);
    world.spawn(protocol::NetPawn{own, update(1, 1.0)});
    pair.client.frame(0.0);
    // The second frame must not spawn the pawn again; the exact match on the log below would then
    // find two lines.
    pair.client.frame(0.0);
    // With no NetPlayer for 77 the name is a question mark and a default character is used. Engine
    // x 1 shows as served Y 50.
    EXPECT_THAT(log.fields_of("net_remote_pawn_spawned"),
                ElementsAre(MatchesRegex("peer=77 name=\\? character=Veverede_Rariv entity=[0-9]+ loc_gu=\\(0,50,0\\)")));
    EXPECT_EQ(remote_pawns(world), 1u) << "no pawn for the own record";

    NetPlayer player;
    player.peer = 77;
    player.name = "Evil \"one\"";
    player.character = "Fenn";
    // Player data may arrive after the pawn is already shown. The character is then changed on the
    // existing pawn, and the next frame, with nothing new, must not log it again.
    const core::Entity named = world.spawn(player);
    pair.client.frame(0.0);
    EXPECT_THAT(log.fields_of("net_remote_pawn_character"), ElementsAre("peer=77 from=Veverede_Rariv to=Fenn"));
    pair.client.frame(0.0);
    EXPECT_THAT(log.fields_of("net_remote_pawn_character"), SizeIs(1));

    world.despawn(record);
    world.despawn(named);
    pair.client.frame(0.0);
    pair.client.frame(0.0);
    EXPECT_THAT(log.fields_of("net_remote_pawn_removed"), ElementsAre(StartsWith("peer=77 entity=")));
    // Both the entities and the lookup by peer must be cleared. An entry left behind would refer
    // to an entity that is gone.
    EXPECT_EQ(remote_pawns(world), 0u);
    EXPECT_TRUE(world.resource<RemotePawns>().pawns.empty());
}

TEST(RemotePawns, AHostileHostsHundredThousandPawnsLeaveSixRecordsAndSixPawns)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    core::World& world = pair.client.world();
    link::ReplicaSet flood;
    for (std::uint64_t i = 0; i < 100000; ++i)
        flood[1000000 + i] = {protocol::record_kind<protocol::NetPawn>,
                              protocol::encode(protocol::NetPawn{100 + i, update(1, 1.0)})};
    // The records are turned into spawn operations and handed directly to the function that
    // applies them, as if the host had sent them on the replication channel. This keeps the test
    // quick and free of link timing.
    for (link::ReplicaOp& op : link::replica_spawns(flood)) {
        link::LinkEvent event;
        event.peer = link::HOST_PEER;
        event.channel = link::Channel::Replication;
        event.type = op.type;
        event.payload = std::move(op.payload);
        protocol::apply_replica(world, world.resource_mut<protocol::NetLink>(), event);
    }
    // Ids 1000000 to 1000005 are taken, and 1000006 is the first beyond the limit. The other
    // 99,994 are all dropped, yet one log line is written, so a flood cannot fill the log either.
    EXPECT_EQ(world.entities_with<protocol::NetPawn>().size(), 6u);
    EXPECT_THAT(log.fields_of("net_record_dropped"),
                ElementsAre(fmt::format("id=1000006 record={} reason=over_limit",
                                        protocol::record_kind<protocol::NetPawn>)));
    pair.client.frame(0.0);
    pair.client.frame(0.0);
    EXPECT_EQ(remote_pawns(world), 6u);

    // A record that goes makes room for another.
    link::LinkEvent gone;
    // A despawn carries nothing but the record's id. This one names the first of the six kept, so
    // the count falls to 5 and is below the limit again.
    gone.channel = link::Channel::Replication;
    gone.type = link::REPLICA_DESPAWN;
    protocol::put_varint(gone.payload, 1000000);
    protocol::apply_replica(world, world.resource_mut<protocol::NetLink>(), gone);
    EXPECT_EQ(world.entities_with<protocol::NetPawn>().size(), 5u);
}

} // namespace
} // namespace net::pawns
