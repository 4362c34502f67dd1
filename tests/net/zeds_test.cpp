// The zeds across the network: the host's snapshots and their rounding, a
// client's playback of them, hits and kill credits, zed projectiles and the
// shared wave, between real host and client worlds over loopback links.
#include "client_support.hpp"

#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "game/dosh.hpp"
#include "game/interned_names.hpp"
#include "game/trader.hpp"
#include "base/event_log.hpp"
#include "net/protocol/stamp.hpp"
#include "net/zeds/zeds.hpp"
#include "weapons/projectile.hpp"
#include "world/map_change.hpp"
#include "zeds/fireball.hpp"
#include "zeds/vomit.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace net::zeds {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::zeds::zed::Zed;
using ::zeds::zed::ZedState;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The fixed scoring value of 10 matters beyond this helper: the kill tests expect it in the credit
// line, and on Normal with a short game it pays 17 dosh.
Zed zed_at(std::uint64_t id, glm::vec3 position, float health = 100.0f)
{
    Zed zed;
    zed.id = id;
    zed.position = position;
    zed.health = health;
    zed.scoring_value = 10.0f;
    return zed;
}

// ---- the host's snapshots

TEST(ZedSnapshots, EntriesAreRoundedAsTheyTravel)
{
    // One row pairs an engine-side zed with what must go on the wire. Positions travel as whole
    // half units with the axes moved round: sent x is engine z times -100, sent y is engine x
    // times 100 and sent z is engine y times 100. Engine (1, 2, 3) therefore becomes (-300, 100,
    // 200), and the log halves that to -150,50,100.
    struct Case {
        const char* name;
        glm::vec3 position;
        float yaw;
        float health;
        glm::ivec3 pos;
        std::uint16_t sent_yaw;
        std::uint32_t sent_health;
        const char* logged;
    };
    const Case cases[] = {
        {"engine (1, 2, 3) is served (-150, 50, 100) in halves",
         {1, 2, 3},
         0,
         100,
         {-300, 100, 200},
         0,
         1000,
         "7:-150,50,100"},
        {"a negative yaw turns up a whole turn", {0, 0, 0}, -16384, 100, {0, 0, 0}, 49152, 1000, "7:0,0,0"},
        {"a whole turn is no turn", {0, 0, 0}, 65536, 100, {0, 0, 0}, 0, 1000, "7:0,0,0"},
        {"a hundredth of health is sent as one tenth", {0, 0, 0}, 0, 0.01f, {0, 0, 0}, 0, 1, "7:0,0,0"},
        {"negative health is sent as none", {0, 0, 0}, 0, -5, {0, 0, 0}, 0, 0, "7:0,0,0"},
        {"a position that is no number is sent as 0", {nan, 1, nan}, nan, 100, {0, 0, 100}, 0, 1000, "7:0,0,50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zed zed = zed_at(7, c.position, c.health);
        zed.yaw = c.yaw;
        // Yaw is sent in 65536ths of a turn and must fit 16 bits, so -16384 wraps to 65536 - 16384
        // = 49152. Health goes out in tenths: 100 becomes 1000, while 0.01 is raised to 1 so that
        // a zed still alive does not arrive with no health.
        const protocol::ZedEntry entry = build_zed_snapshot(zed);
        EXPECT_EQ(entry.pos, c.pos);
        EXPECT_EQ(entry.yaw, c.sent_yaw);
        EXPECT_EQ(entry.health, c.sent_health);
        EXPECT_EQ(snapshot_positions(protocol::ZedSnapshot{1, 0, 0.0, {entry}}), c.logged);
    }
}

// Checks the position text against fmt's own "{:.0f}" of the halved value, so a faster integer
// route must match it digit for digit. Sent 1 is 0.5 and prints as 0, sent 3 is 1.5 and prints as
// 2, and sent -1 is -0.5 and prints as -0.
TEST(ZedSnapshots, TheLoggedPositionsAreWholeUnitsAsTheFloatFormatterRoundsThem)
{
    // Halves round to even, and a value that rounds to 0 from below keeps its sign.
    std::vector<std::int32_t> halves{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::max() - 1};
    for (std::int32_t n = -1001; n <= 1001; ++n)
        halves.push_back(n);
    for (const std::int32_t n : halves) {
        protocol::ZedEntry entry;
        // Negative n wraps modulo 2^32, so -1 becomes id 4294967295. The expected text is built
        // from the stored id, so both sides print the same large number.
        entry.id = static_cast<std::uint32_t>(n);
        entry.pos = {n, -n / 3, n / 2};
        const std::string expected = fmt::format("{}:{:.0f},{:.0f},{:.0f}", entry.id, entry.pos.x * 0.5,
                                                 entry.pos.y * 0.5, entry.pos.z * 0.5);
        // Sending the same entry twice also pins the separator: one semicolon between entries and
        // none after the last.
        EXPECT_EQ(snapshot_positions(protocol::ZedSnapshot{1, 0, 0.0, {entry, entry}}), expected + ";" + expected)
            << n;
    }
}

// Sets one non-default value per travelling field and checks the encoded numbers. These numbers
// are a contract with the reading side, so a changed code or flag bit has to change in both
// places.
TEST(ZedSnapshots, TheAnimationFlagsAndLayerTravelAsThePuppetsReadThem)
{
    Zed zed = zed_at(3, {0, 0, 0});
    zed.body_anim = 4;
    // 1.257 s separates truncating from rounding: the entry must carry 125 hundredths, where
    // rounding would give 126.
    zed.body_anim_time = 1.257f;
    zed.anim.looping = true;
    zed.anim.layer = ::zeds::zed::animate::LayerPlay{6, 0.5f, 2};
    zed.decapitated = true;
    zed.burn_ticks = 3;
    zed.state = ZedState::Enraging;
    const protocol::ZedEntry entry = build_zed_snapshot(zed);
    // The body animation is sent one higher than its index, 4 as 5, while the layer's index 6
    // below travels unshifted.
    EXPECT_EQ(entry.anim, 5);
    EXPECT_EQ(entry.anim_time, 125u);
    EXPECT_EQ(entry.layer, (protocol::ZedLayer{6, 50, 2}));
    EXPECT_EQ(entry.state, 6);
    // The four bits add up to 53. Bit 2 is absent because this zed is alive; the playback tests
    // set that bit on their dead zeds.
    EXPECT_EQ(entry.flags, 1 | 4 | 16 | 32);
}

TEST(ZedSnapshots, CadenceDeadZedsAndOrder)
{
    SendStats stats;
    EXPECT_TRUE(snapshot_due(stats, 0.3f)) << "a long frame builds one snapshot";
    // After a 0.3 s frame just 0.05 s is carried over, so a stall cannot cause a long burst of
    // catch-up snapshots. That remainder pays for one more on the next frame, even with no time
    // added, and then 0.02 s is too little.
    EXPECT_FLOAT_EQ(stats.accumulator, 0.05f);
    EXPECT_TRUE(snapshot_due(stats, 0.0f)) << "and the next frame one more";
    EXPECT_FALSE(snapshot_due(stats, 0.02f));
    EXPECT_FALSE(snapshot_due(stats, nan));

    // An empty collection still uses up a sequence number, which is why the count below reaches 4
    // after three more steps.
    EXPECT_TRUE(collect_snapshot(stats, {}, 1.0, 0).zeds.empty());
    Zed dead = zed_at(9, {0, 0, 0});
    dead.state = ZedState::Dead;
    const Zed three = zed_at(3, {0, 0, 0}), five = zed_at(5, {0, 0, 0});
    // The dead zed comes first here on purpose: the expected lists are in id order, so the result
    // cannot depend on the order in which the world visits its zeds.
    const std::vector<const Zed*> visited{&dead, &three, &five};
    struct Step {
        double now;
        std::vector<std::uint32_t> ids;
    };
    // The first step at 1.0 is when zed 9 is first seen dead. It is still sent at 4.0, exactly
    // three seconds later, and is left out at 4.05, which gives clients time to learn of the
    // death.
    for (const Step& step : {Step{1.0, {3, 5, 9}}, Step{4.0, {3, 5, 9}}, Step{4.05, {3, 5}}}) {
        SCOPED_TRACE(step.now);
        const protocol::ZedSnapshot snapshot = collect_snapshot(stats, visited, step.now, 2);
        std::vector<std::uint32_t> ids;
        for (const protocol::ZedEntry& entry : snapshot.zeds)
            ids.push_back(entry.id);
        EXPECT_EQ(ids, step.ids);
        EXPECT_EQ(snapshot.travel, 2u);
    }
    EXPECT_EQ(stats.seq, 4u);
    collect_snapshot(stats, std::vector<const Zed*>{&three}, 5.0, 2);
    EXPECT_TRUE(stats.dead_since.empty()) << "a zed that is gone is forgotten";
}

// ---- the client's playback

protocol::ZedEntry entry(std::uint32_t id, float engine_x, std::uint16_t yaw = 0, std::uint8_t flags = 0)
{
    // Undoes the axis change of the wire format for one axis: engine x is carried in sent y at 100
    // per unit, so 3.0 is stored as 300. lround avoids losing a step when the float product falls
    // just under a whole number.
    protocol::ZedEntry e;
    e.id = id;
    e.pos = {0, static_cast<int>(std::lround(engine_x * 100.0f)), 0};
    e.yaw = yaw;
    e.flags = flags;
    return e;
}

protocol::ZedSnapshot snapshot(std::uint32_t seq, double send_t, std::vector<protocol::ZedEntry> zeds)
{
    return {seq, 0, send_t, std::move(zeds)};
}

// Holds a filled buffer and lets a test ask for a moment on the host's clock, hiding the clock
// offset and the playback delay. It needs at least one snapshot, since reading the offset depends
// on one having been taken.
struct Playback {
    SnapshotBuffer buffer;
    // Takes the snapshots at local time 100, so the offset is 100 minus the newest send time.
    explicit Playback(std::vector<protocol::ZedSnapshot> snapshots)
    {
        // Snapshots must be given in rising sequence order, or the buffer refuses them as old and
        // this check fails.
        for (protocol::ZedSnapshot& s : snapshots)
            EXPECT_EQ(accept_snapshot(buffer, std::move(s), 100.0, true, 10), Accepted::Taken);
    }
    // The feed at playback time p (host clock).
    ::zeds::zed::net::PuppetFeed at(double p)
    {
        // play_back expects local time, so the offset and delay it takes away are added first.
        // With snapshots sent at 10.0 and 10.1 the offset is 89.9, and asking for p = 10.05 passes
        // 99.95 plus the delay.
        auto feed = play_back(buffer, p + *buffer.offset + PLAYBACK_DELAY, 1.0f);
        EXPECT_TRUE(feed);
        return feed.value_or(::zeds::zed::net::PuppetFeed{});
    }
};

TEST(ZedPlayback, PuppetsFollowTheSnapshotsAroundThePlaybackTime)
{
    // One row gives the snapshots, the playback time and where one zed must then appear. The rows
    // bracket the rule for large moves: 7 units between snapshots are interpolated, 9 are treated
    // as a jump made at the halfway point.
    struct Case {
        const char* name;
        std::vector<protocol::ZedSnapshot> snapshots;
        double p;
        std::uint32_t id;
        std::optional<float> x; // none: not shown
        float yaw;
    };
    const auto two = [](protocol::ZedEntry a, protocol::ZedEntry b) {
        // The two snapshots are 0.1 s apart, so 10.05 is the halfway point for the rows that use
        // this helper.
        return std::vector{snapshot(1, 10.0, {a}), snapshot(2, 10.1, {b})};
    };
    // The yaw row crosses the wrap: from 65000 to 500 is 1036 steps forward through 65536, not
    // 64500 back. Half of that is 518, giving 65518. The row with equal send times has a span of
    // zero, which must not be divided by.
    const Case cases[] = {
        {"one snapshot is shown unchanged", {snapshot(1, 10.0, {entry(1, 3.0f, 700)})}, 9.9, 1, 3.0f, 700},
        {"equal send times show the earlier one",
         {snapshot(1, 10.0, {entry(1, 1.0f)}), snapshot(2, 10.0, {entry(1, 5.0f)})},
         10.0,
         1,
         1.0f,
         0},
        {"7 units glide halfway", two(entry(1, 0.0f), entry(1, 7.0f)), 10.05, 1, 3.5f, 0},
        {"9 units stay before halfway", two(entry(1, 0.0f), entry(1, 9.0f)), 10.04, 1, 0.0f, 0},
        {"9 units jump at halfway", two(entry(1, 0.0f), entry(1, 9.0f)), 10.05, 1, 9.0f, 0},
        {"yaw turns the short way", two(entry(1, 0.0f, 65000), entry(1, 0.0f, 500)), 10.05, 1, 0.0f, 65518},
        {"and arrives", two(entry(1, 0.0f, 65000), entry(1, 0.0f, 500)), 10.1, 1, 0.0f, 500},
        {"a zed only in the later snapshot is not shown yet", two(entry(1, 0.0f), entry(2, 1.0f)), 10.05, 2,
         std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playback playback(c.snapshots);
        const auto feed = playback.at(c.p);
        const auto shown = feed.zeds.find(c.id);
        // Checks presence first, and fatally, because the iterator is dereferenced below when a
        // position is expected.
        ASSERT_EQ(shown != feed.zeds.end(), c.x.has_value());
        if (!c.x)
            continue;
        EXPECT_NEAR(shown->second.position.x, *c.x, 1e-3);
        EXPECT_NEAR(shown->second.yaw, c.yaw, 0.5);
        // A time up to and including the newest snapshot does not count as late; p = 10.1 in the
        // yaw row is the edge of that.
        EXPECT_EQ(playback.buffer.late_frames, 0u);
    }
}

TEST(ZedPlayback, AGapMovesOnForATenthThenHoldsAndTheDeadNeverMove)
{
    // Both zeds move 1 unit in 0.05 s, which is 20 units a second. Past the newest snapshot the
    // walker goes on at that speed: 2.0 at 10.1 and 3.0 at 10.15, after which the 0.1 s limit
    // holds it there. Zed 2 carries the dead flag, so it stays at its last sent position.
    Playback playback({snapshot(1, 10.0, {entry(1, 0.0f), entry(2, 0.0f, 0, 2)}),
                       snapshot(2, 10.05, {entry(1, 1.0f), entry(2, 1.0f, 0, 2)})});
    struct Step {
        double p;
        float walker;
    };
    std::uint32_t late = 0;
    for (const Step& step : {Step{10.1, 2.0f}, Step{10.15, 3.0f}, Step{10.3, 3.0f}, Step{10.55, 3.0f}}) {
        SCOPED_TRACE(step.p);
        const auto feed = playback.at(step.p);
        EXPECT_NEAR(feed.zeds.at(1).position.x, step.walker, 1e-3);
        EXPECT_NEAR(feed.zeds.at(2).position.x, 1.0f, 1e-6) << "a dead zed stays where it fell";
        // The steps lie past the newest snapshot, so the late count must rise by exactly one per
        // call, including while the walker is held.
        EXPECT_EQ(playback.buffer.late_frames, ++late);
    }
}

TEST(ZedPlayback, OldBadAndTooManySnapshotsAreRefused)
{
    SnapshotBuffer buffer;
    EXPECT_EQ(accept_snapshot(buffer, snapshot(2, 1.0, {}), 5.0, true, 0), Accepted::Taken);
    // The sequence number decides: a repeated 2 is refused although its send time is newer.
    EXPECT_EQ(accept_snapshot(buffer, snapshot(2, 1.1, {}), 5.0, true, 0), Accepted::Old);
    // Send times that are not finite are refused before they can spoil the clock offset, and they
    // do not use up their number: 3 is offered again below.
    EXPECT_EQ(accept_snapshot(buffer, snapshot(3, std::numeric_limits<double>::quiet_NaN(), {}), 5.0, true, 0),
              Accepted::Old);
    EXPECT_EQ(accept_snapshot(buffer, snapshot(3, std::numeric_limits<double>::infinity(), {}), 5.0, true, 0),
              Accepted::Old);
    EXPECT_EQ(accept_snapshot(buffer, snapshot(3, 1.2, {}), 5.0, false, 0), Accepted::OtherMap);
    // Had a refused snapshot moved last_seq on, the real snapshot 3 would later be turned away as
    // old.
    EXPECT_EQ(buffer.last_seq, 2u);
    // Offers 57 more snapshots without playing any back, so the queue has to enforce its own
    // limit. The newest, 59, must survive, so room is made by dropping from the old end.
    for (std::uint32_t seq = 3; seq < 60; ++seq)
        accept_snapshot(buffer, snapshot(seq, 1.0 + seq, {}), 5.0, true, 0);
    EXPECT_THAT(buffer.queue, SizeIs(QUEUE_LIMIT));
    EXPECT_EQ(buffer.queue.back().seq, 59u);
}

// ---- host and clients over loopback

struct Match {
    Host host;
    std::vector<std::unique_ptr<Joiner>> clients;

    explicit Match(std::size_t count)
    {
        // The difficulty is shared by the whole process and scales kill money, so it is set here
        // rather than inherited from whichever test ran before.
        game::difficulty::set_difficulty_level(game::difficulty::NORMAL);
        host.world().insert_resource(game::combat::KillCount{});
        for (std::size_t i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<Joiner>(host.port));
            clients.back()->world().insert_resource(game::combat::KillCount{});
            clients.back()->world().insert_resource(game::dosh::Dosh{});
        }
        // Waits until each client has heard from the host and the host counts them together with
        // its own player, hence the plus one. Without this a test could act before the link is
        // ready and depend on thread timing.
        EXPECT_TRUE(run([&] {
            return std::ranges::all_of(clients,
                                       [](const std::unique_ptr<Joiner>& c) {
                                           return c->world().template resource<NetTravel>().host_seen;
                                       }) &&
                   host.players() == clients.size() + 1;
        }));
    }
    std::vector<Joiner*> all()
    {
        std::vector<Joiner*> out;
        for (auto& c : clients)
            out.push_back(c.get());
        return out;
    }
    bool run(const std::function<bool()>& done) { return run_both(&host, all(), done); }
    // One frame everywhere, `seconds` of real time later.
    void frame(double seconds)
    {
        host.frame(seconds);
        for (auto& c : clients)
            c->frame(seconds);
    }
    std::uint64_t peer(std::size_t client) { return clients[client]->link().client_id; }
};

// Finds a zed by its game id rather than by entity, since the id is what both worlds share. It
// returns a reference, so a missing zed has to throw.
Zed& host_zed(Match& match, std::uint64_t id)
{
    for (const core::Entity e : match.host.world().entities_with<Zed>())
        if (match.host.world().get<Zed>(e)->id == id)
            return *match.host.world().get_mut<Zed>(e);
    throw std::runtime_error("no zed");
}

// A puppet of host zed `id` on a client, hit `damage` by its weapon.
void puppet_hit(Joiner& client, std::uint64_t id, float damage)
{
    Zed* puppet = nullptr;
    for (const core::Entity e : client.world().entities_with<Zed>())
        if (client.world().get<Zed>(e)->id == id)
            puppet = client.world().get_mut<Zed>(e);
    if (!puppet) {
        // The puppet gets 1000 health whatever the host's zed has, so logged values such as 940
        // after a hit of 60 are plainly the puppet's own and cannot be mixed up with the host's
        // 100.
        Zed fresh = zed_at(id, {0, 0, 0}, 1000.0f);
        fresh.puppet = true;
        const core::Entity e = client.world().spawn(fresh);
        puppet = client.world().get_mut<Zed>(e);
    }
    // The local kill count is thrown away: whether a client has killed is decided by the host's
    // credit, not by its puppet.
    std::uint32_t kills = 0;
    ::zeds::zed::damage_zed(*puppet, damage, false, 1.0f, "Deagle", 100.0f, {}, kills);
}

TEST(ZedNet, SnapshotsReachTheClientsWhoseFeedFollowsAndAnOldMapIsLoggedOnce)
{
    const auto log = havenrun::capture_events();
    Match match(1);
    Joiner& client = *match.clients[0];
    match.host.world().spawn(zed_at(12, {1, 2, 3}));
    // Ten frames of 0.05 s give half a second of game time, so several snapshots fall due. The run
    // that follows then waits for the link threads to deliver one and for playback to reach it.
    for (int i = 0; i < 10; ++i)
        match.frame(0.05);
    ASSERT_TRUE(match.run([&] { return client.world().resource<::zeds::zed::net::PuppetFeed>().zeds.contains(12); }));
    EXPECT_THAT(log.fields_of("net_zed_snapshot").back(), HasSubstr(" zeds=1 "));
    EXPECT_THAT(log.fields_of("net_zed_snapshot").back(), HasSubstr(" at=[12:-150,50,100]"));
    const auto& feed = client.world().resource<::zeds::zed::net::PuppetFeed>();
    // The position has made the whole round trip: engine z of 3 is sent as x = -300 and turned
    // back into 3.
    EXPECT_NEAR(feed.zeds.at(12).position.z, 3.0f, 1e-4);
    // Another 1.25 s of frame time, by which both the sending and the receiving side must have
    // written their rate lines.
    for (int i = 0; i < 25; ++i)
        match.frame(0.05);
    EXPECT_TRUE(log.has("net_zed_send_rate"));
    EXPECT_THAT(log.fields_of("net_zed_send_rate").front(), HasSubstr("clients=1 "));
    EXPECT_TRUE(log.has("net_zed_receive_rate"));

    // The map goes: the buffer and the feed are emptied...
    client.world().run_schedule(world::map_change::MapUnload);
    EXPECT_THAT(log.fields_of("net_zeds_forgotten"), ElementsAre(HasSubstr("buffered_snapshots=")));
    EXPECT_TRUE(client.world().resource<::zeds::zed::net::PuppetFeed>().zeds.empty());
    // ... and the old map's snapshots are refused, logged once for the map.
    client.world().resource_mut<NetTravel>().loaded = 1;
    for (int i = 0; i < 10; ++i)
        match.frame(0.05);
    ASSERT_TRUE(match.run([&] { return log.has("net_zed_snapshot_dropped"); }));
    // These frames send more snapshots that are refused too; the single expected line shows that
    // the repeats are silent.
    for (int i = 0; i < 10; ++i)
        match.frame(0.05);
    EXPECT_THAT(log.fields_of("net_zed_snapshot_dropped"), ElementsAre(HasSubstr("travel=0 loaded=1 seq=")));
}

TEST(ZedNet, TheHitThatKillsEarnsTheCreditAndTheHostsOwnKillsNone)
{
    const auto log = havenrun::capture_events();
    Match match(2);
    // The host checks a hit against the weapons it knows the peer to hold, so both clients are
    // armed before they fire.
    arm(match.host, match.peer(0), {0, 0, 0}, test_weapon("Deagle"));
    arm(match.host, match.peer(1), {0, 0, 0}, test_weapon("Deagle"));
    match.host.world().spawn(zed_at(40, {0, 0, 0}, 100.0f));
    puppet_hit(*match.clients[0], 40, 60.0f);
    match.clients[0]->frame(0.0);
    // Waiting for the first hit to be applied fixes the order. The zed has 100 health, so the
    // first 60 leaves 40 and the second client's 60 kills; had both been sent at once, either
    // client might have earned the credit.
    ASSERT_TRUE(match.run([&] { return log.fields_of("net_zed_hit_applied").size() == 1; }));
    puppet_hit(*match.clients[1], 40, 60.0f);
    ASSERT_TRUE(match.run([&] { return log.has("net_kill_credit"); }));
    EXPECT_THAT(log.fields_of("net_zed_hit_sent"), ElementsAre("zed=40 weapon=Deagle damage=60.0 headshot=false "
                                                               "puppet_health_now=940.0",
                                                               "zed=40 weapon=Deagle damage=60.0 headshot=false "
                                                               "puppet_health_now=940.0"));
    EXPECT_THAT(log.fields_of("net_zed_hit_applied"),
                ElementsAre(fmt::format("peer={} zed=40 weapon=Deagle damage=60.0 headshot=false "
                                        "health=100.0->40.0 killed=false decapitated=false",
                                        match.peer(0)),
                            fmt::format("peer={} zed=40 weapon=Deagle damage=60.0 headshot=false "
                                        "health=40.0->0.0 killed=true decapitated=false",
                                        match.peer(1))));
    EXPECT_THAT(log.fields_of("net_kill_credit"),
                ElementsAre(fmt::format("peer={} zed=40 scoring_value=10 sent=true", match.peer(1))));
    Joiner& killer = *match.clients[1];
    ASSERT_TRUE(match.run([&] { return killer.world().resource<game::combat::KillCount>().kills == 1; }));
    // The log is shared by the worlds in this process, so a single dosh line also shows that the
    // other client was not paid. The total of 267 is the starting 250 plus 17.
    EXPECT_THAT(log.fields_of("dosh"), ElementsAre("reason=kill_credit zed=40 amount=17 total=267 team=17 kills=1 "
                                                   "headshot=false"));
    EXPECT_EQ(match.clients[0]->world().resource<game::combat::KillCount>().kills, 0u);
    EXPECT_EQ(match.host.world().resource<game::combat::KillCount>().kills, 0u) << "a client's kill is not the host's";

    // A hit on a zed that is dead, or gone, is dropped.
    puppet_hit(*match.clients[0], 40, 5.0f);
    puppet_hit(*match.clients[0], 41, 5.0f);
    ASSERT_TRUE(match.run([&] { return log.fields_of("net_zed_hit_dropped").size() == 2; }));
    EXPECT_THAT(log.fields_of("net_zed_hit_dropped"),
                ElementsAre(fmt::format("peer={} zed=40 reason=already_dead weapon=Deagle", match.peer(0)),
                            fmt::format("peer={} zed=41 reason=no_such_zed", match.peer(0))));

    // The host's own player kills one: no credit goes out.
    match.host.world().spawn(zed_at(50, {0, 0, 0}, 10.0f));
    // The host's hit counts its kill directly through this reference, with no message involved, so
    // the later value of 1 comes from the damage call alone.
    std::uint32_t& host_kills = match.host.world().resource_mut<game::combat::KillCount>().kills;
    ::zeds::zed::damage_zed(host_zed(match, 50), 20.0f, false, 1.0f, "Deagle", 1.0f, {}, host_kills);
    // An absence cannot be waited for, so a few frames give a wrongly queued credit the chance to
    // go out before the count is checked.
    for (int i = 0; i < 5; ++i)
        match.frame(0.0);
    EXPECT_EQ(log.fields_of("net_kill_credit").size(), 1u);
    EXPECT_EQ(match.host.world().resource<game::combat::KillCount>().kills, 1u);
}

TEST(ZedNet, HitsWaitForTheConnectionAndBadOnesAreRefused)
{
    const auto log = havenrun::capture_events();
    // The client comes first: with its host up, the link threads could
    // connect it before its first frame.
    const std::uint16_t port = test_ports::free_game_port();
    Joiner client(port);
    // Two different amounts are used so that the applied lines show both that the waiting hits
    // survived and that they kept their order: 100 to 90, then 90 to 70.
    puppet_hit(client, 8, 10.0f);
    puppet_hit(client, 8, 20.0f);
    client.frame();
    EXPECT_FALSE(log.has("net_zed_hit_sent"));
    Host host(port);
    host.world().insert_resource(game::combat::KillCount{});
    host.world().spawn(zed_at(8, {0, 0, 0}, 100.0f));
    // The host admits the player before the client's frames send the hits.
    ASSERT_TRUE(run_until(host, [&] { return host.players() == 2; }));
    arm(host, client.link().client_id, {0, 0, 0}, test_weapon("Deagle"));
    arm(host, client.link().client_id, {0, 0, 0}, test_weapon("Fine"));
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return log.fields_of("net_zed_hit_applied").size() == 2; }));
    EXPECT_THAT(log.fields_of("net_zed_hit_applied"),
                ElementsAre(HasSubstr("damage=10.0 headshot=false health=100.0->90.0"),
                            HasSubstr("damage=20.0 headshot=false health=90.0->70.0")));

    // Negative damage would heal; a float that is no number never passes the link; a quoted weapon.
    Zed* puppet = client.world().get_mut<Zed>(client.world().entities_with<Zed>().front());
    ASSERT_EQ(puppet->id, 8u);
    ::zeds::zed::PuppetHit healing;
    healing.damage = -50.0f, healing.source = "Bad \"gun\"";
    ::zeds::zed::PuppetHit broken;
    broken.damage = nan, broken.source = "NaN";
    ::zeds::zed::PuppetHit fine;
    fine.damage = 1.0f, fine.source = "Fine";
    // The good hit goes last: once it is applied, the two before it have been dealt with and the
    // exact list of dropped hits can be checked. The broken one leaves no host line at all, as it
    // does not cross the link.
    puppet->outgoing_hits = {healing, broken, fine};
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return log.fields_of("net_zed_hit_applied").size() == 3; }));
    EXPECT_THAT(log.fields_of("net_zed_hit_dropped"),
                ElementsAre(fmt::format("peer={} zed=8 reason=bad_damage weapon=\"Bad \\\"gun\\\"\"",
                                        client.link().client_id)));
    // Going from 70 to 69 also shows that the -50 changed nothing in between.
    EXPECT_THAT(log.fields_of("net_zed_hit_applied").back(), HasSubstr("weapon=Fine damage=1.0 headshot=false "
                                                                       "health=70.0->69.0"));
}

TEST(ZedNet, MadeUpDamageTypesAddNothingAndARealOneStillApplies)
{
    const auto log = havenrun::capture_events();
    Match match(1);
    // Building this type makes its name chain known to the process, which is what lets the same
    // names be resolved further down.
    const game::combat::DamageType real({"damtypedeagle", "damtypeinstinct", "damagetype"}, false);
    weapons::weapon::WeaponLimits deagle = test_weapon("Deagle");
    // The armed weapon must list this damage type among its kinds, or the good hit at the end
    // would be refused just like the strangers.
    deagle.kinds.push_back({real.info(), std::nullopt, deagle.damage});
    arm(match.host, match.peer(0), {0, 0, 0}, deagle);
    // The health is far above the damage sent, so no hit can be dropped because the zed is already
    // dead.
    match.host.world().spawn(zed_at(8, {0, 0, 0}, 100000.0f));

    // Made-up chains arrive as none and leave the process's damage types as they were.
    std::vector<protocol::DamageTypeNames> made_up;
    // Alternating the melee flag covers both values, as the flag is part of a chain's identity
    // along with its names.
    for (int i = 0; i < 65; ++i)
        made_up.push_back({{"madeup" + std::to_string(i), "damagetype"}, i % 2 == 0});
    made_up.push_back({{"damtypedeagle", "damtypeinstinct", "damagetype"}, true}); // the flag counts
    for (const protocol::DamageTypeNames& names : made_up) {
        EXPECT_FALSE(install_damage_type(names));
        // The lookup must find nothing after the attempt: if strangers were stored, a peer could
        // make the process-wide table grow without end.
        EXPECT_EQ(game::interned_names::find_name_list(names.classes, names.melee), nullptr);
    }
    const protocol::DamageTypeNames real_names{real.classes(), false};
    EXPECT_EQ(install_damage_type(real_names), real);

    // Over the link: one line for the link whatever the number of strangers.
    auto& end = *match.clients[0]->world().resource<protocol::NetLink>().end;
    const auto& travel = match.clients[0]->world().resource<NetTravel>();
    for (const protocol::DamageTypeNames& names : made_up) {
        protocol::NetHit hit;
        hit.zed_id = 8, hit.damage = 1.0f, hit.weapon = "Deagle", hit.dam = names;
        ASSERT_TRUE(protocol::send(end, link::HOST_PEER, stamp_message(travel, hit)));
    }
    protocol::NetHit good;
    good.zed_id = 8, good.damage = 1.0f, good.weapon = "Deagle", good.dam = real_names;
    ASSERT_TRUE(protocol::send(end, link::HOST_PEER, stamp_message(travel, good)));
    // No weapon deals a stranger: each is refused, in one line for the link, and the real one applies.
    ASSERT_TRUE(match.run([&] { return log.has("net_zed_hit_applied"); }));
    EXPECT_THAT(log.fields_of("net_zed_hit_applied"),
                ElementsAre(HasSubstr("zed=8 weapon=Deagle damage=1.0 headshot=false")));
    EXPECT_THAT(log.fields_of("net_zed_hit_refused"),
                ElementsAre(HasSubstr("reason=weapon zed=8 weapon=Deagle dam=unknown fire=none damage=1.0 ")));
    EXPECT_FALSE(log.has("net_damage_type_unknown"));
    for (const protocol::DamageTypeNames& names : made_up)
        EXPECT_EQ(game::interned_names::find_name_list(names.classes, names.melee), nullptr);
}

TEST(ZedNet, KillMoneyFollowsDifficultyAndLengthAndHitCodesAreBounded)
{
    struct Case {
        std::uint8_t difficulty;
        std::uint8_t length;
        float scoring_value;
        std::uint32_t amount;
    };
    // On a short game a score of 10 pays 17 on Normal and 35 on Beginner; on Hard and long it
    // falls to 8. The last row shows that a very small score still pays 1 rather than being
    // rounded away.
    for (const Case& c : {Case{game::difficulty::NORMAL, havenrun::LENGTH_SHORT, 10.0f, 17},
                          Case{game::difficulty::BEGINNER, havenrun::LENGTH_SHORT, 10.0f, 35},
                          Case{game::difficulty::HARD, havenrun::LENGTH_LONG, 10.0f, 8},
                          Case{game::difficulty::NORMAL, havenrun::LENGTH_LONG, 0.3f, 1}}) {
        game::difficulty::set_difficulty_level(c.difficulty);
        EXPECT_EQ(credit_amount(c.scoring_value, c.length), c.amount);
    }
    // Puts the process-wide level back so that the loop's last choice does not leak into later
    // tests.
    game::difficulty::set_difficulty_level(game::difficulty::NORMAL);
    // A host's credit is worth at most the install's best zed.
    ::zeds::zed::ZedClasses classes;
    // The score that is no number sits between 500 and 15 on purpose: a careless running maximum
    // could take it over and then settle on 15, losing the 500.
    for (const float score : {5.0f, 500.0f, std::numeric_limits<float>::quiet_NaN(), 15.0f}) {
        classes.list.emplace_back();
        classes.list.back().scoring_value = score;
    }
    EXPECT_EQ(most_scoring_value(&classes), 500.0f);
    EXPECT_EQ(most_scoring_value(nullptr), 0.0f);
    protocol::NetHit hit;
    // These values lie beyond the accepted ranges. Perk and fire are codes, so a bad one becomes
    // none, whereas the level is an amount and is lowered to 6. Perk 6, level 5 and fire 5 then
    // pass unchanged.
    hit.perk = 9, hit.perk_level = 8, hit.fire = 6;
    const protocol::NetHit bounded = clamp_hit_codes(hit);
    EXPECT_EQ(bounded.perk, std::nullopt);
    EXPECT_EQ(bounded.perk_level, 6);
    EXPECT_EQ(bounded.fire, std::nullopt);
    hit.perk = 6, hit.perk_level = 5, hit.fire = 5;
    EXPECT_EQ(clamp_hit_codes(hit), hit);
}

// Collects what the client's world was told to spawn, so a test can look at the messages after the
// frames that carried them.
struct Spawned {
    std::vector<::zeds::vomit::SpawnVomit> bile;
    std::vector<::zeds::fireball::SpawnFireball> fireballs;
};

// Runs as an ordinary system in the client's update and copies the messages out as they come. The
// Spawned resource has to exist before it runs, so the test adds that first.
void note_spawns(core::MessageReader<::zeds::vomit::SpawnVomit> bile,
                 core::MessageReader<::zeds::fireball::SpawnFireball> fireballs, core::ResMut<Spawned> seen)
{
    for (const auto& glob : bile.read())
        seen->bile.push_back(glob);
    for (const auto& shot : fireballs.read())
        seen->fireballs.push_back(shot);
}

TEST(ZedNet, ProjectilesLeaveTheFrameTheyAreMadeBileFirst)
{
    const auto log = havenrun::capture_events();
    Match match(1);
    Joiner& client = *match.clients[0];
    client.app.init_resource<Spawned>();
    client.app.add_systems(core::Update, note_spawns);
    auto& host = match.host.world();
    // Written mixed, fireball, bile, bile, fireball, so the sorted result below cannot come from
    // the writing order. Within each kind the order is kept: 5 before 6, and 7 before 9.
    host.write_message(
        ::zeds::fireball::SpawnFireball{::zeds::fireball::FireballKind::HuskFire, 7, {1, 2, 3}, {0, 0, 1}});
    host.write_message(::zeds::vomit::SpawnVomit{5, {1, 0, 0}, {0, 1, 0}});
    host.write_message(::zeds::vomit::SpawnVomit{6, {2, 0, 0}, {0, 2, 0}});
    host.write_message(
        ::zeds::fireball::SpawnFireball{::zeds::fireball::FireballKind::BossRocket, 9, {0, 0, 0}, {1, 0, 0}});
    // A single host frame must send all four; a projectile held back for a later frame would be
    // missing from the log here.
    match.host.frame();
    EXPECT_THAT(
        log.fields_of("net_projectile_sent"),
        ElementsAre("clients=1 Bile { at: [1.0, 0.0, 0.0], velocity: [0.0, 1.0, 0.0], zed_id: 5 }",
                    "clients=1 Bile { at: [2.0, 0.0, 0.0], velocity: [0.0, 2.0, 0.0], zed_id: 6 }",
                    "clients=1 Fireball { at: [1.0, 2.0, 3.0], dir: [0.0, 0.0, 1.0], zed_id: 7, rocket: false }",
                    "clients=1 Fireball { at: [0.0, 0.0, 0.0], dir: [1.0, 0.0, 0.0], zed_id: 9, rocket: true }"));
    // Bile is sent ahead of the fireballs, so once both fireballs are in, the bile is expected too
    // and can be checked without another wait.
    ASSERT_TRUE(match.run([&] { return client.world().resource<Spawned>().fireballs.size() == 2; }));
    const Spawned& seen = client.world().resource<Spawned>();
    ASSERT_THAT(seen.bile, SizeIs(2));
    EXPECT_EQ(seen.bile[0].zed, 5u);
    EXPECT_EQ(seen.bile[1].velocity, glm::vec3(0, 2, 0));
    EXPECT_EQ(seen.fireballs[0].kind, ::zeds::fireball::FireballKind::HuskFire);
    EXPECT_EQ(seen.fireballs[1].kind, ::zeds::fireball::FireballKind::BossRocket);
    EXPECT_EQ(seen.fireballs[1].zed, 9u);
    EXPECT_THAT(log.fields_of("net_projectile"), SizeIs(4));
}

TEST(ZedNet, TheWaveRecordIsSharedAndLoggedOnlyForANewWave)
{
    const auto log = havenrun::capture_events();
    Match match(1);
    auto& host = match.host.world();
    // Looks the record up afresh on each call instead of keeping a pointer, and gives null while
    // no entity carries one, which the first check relies on.
    const auto wave_record = [&]() -> const protocol::NetWave* {
        const auto carriers = host.entities_with<protocol::NetWave>();
        return carriers.empty() ? nullptr : host.get<protocol::NetWave>(carriers.front());
    };
    game::waves::WaveGame game;
    // A start value of 0 still counts as started; the logged record below says started: true.
    game.started = 0;
    game.final_wave = 4;
    host.insert_resource(game);
    match.host.frame();
    ASSERT_TRUE(wave_record()) << "the first frame inserts the record";
    EXPECT_FALSE(log.has("net_wave_shared"));

    host.resource_mut<game::waves::WaveGame>().countdown = 9;
    match.host.frame();
    EXPECT_EQ(wave_record()->share.countdown, 9);
    EXPECT_FALSE(log.has("net_wave_shared")) << "the countdown is silent";

    game::trader::Shops shops;
    shops.open = true;
    shops.selected = 1;
    host.insert_resource(shops);
    match.host.frame();
    EXPECT_EQ(wave_record()->share.shop, 1);
    EXPECT_TRUE(wave_record()->share.doors_open);
    EXPECT_FALSE(log.has("net_wave_shared")) << "a shop opening is silent";

    host.resource_mut<game::waves::WaveGame>().wave = 1;
    host.resource_mut<game::waves::WaveGame>().phase = game::waves::WavePhase::Wave;
    match.host.frame();
    // The new wave is what triggers the line, but the line shows the whole record, including the
    // countdown of 9 and the shop that were changed silently before.
    EXPECT_THAT(log.fields_of("net_wave_shared"),
                ElementsAre("WaveShare { started: true, phase: 1, wave_num: 1, final_wave: 4, countdown: 9, "
                            "total_max_monsters: 0, living: 0, waves_ended: 0, restarts: 0, shop: Some(1), "
                            "doors_open: true }"));
    Joiner& client = *match.clients[0];
    ASSERT_TRUE(match.run([&] {
        const auto& remote = client.world().resource<game::waves::RemoteWave>().record;
        // The client's copy is empty until the first record arrives, so it is tested before being
        // compared with the host's current share.
        return remote && *remote == wave_record()->share;
    }));
}

} // namespace
} // namespace net::zeds
