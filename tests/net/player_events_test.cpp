// What the host's zeds do to a remote player reaches that player's machine:
// damage, pushes and grabs as player events, applied there as local messages;
// and the host's list of remote players from the remote pawns.
#include "client_support.hpp"

#include "game/combat.hpp"
#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "net/pawns.hpp"
#include "net/zeds/zeds.hpp"
#include "player/pawn.hpp"
#include "player/walk.hpp"

#include <gmock/gmock.h>

namespace net::zeds {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// What the client's own systems would see once an event has been applied. A grab needs no list
// here, since it leaves its mark in the PlayerPinned resource.
struct Applied {
    std::vector<game::combat::PlayerDamaged> damage;
    std::vector<player::walk::PlayerPush> pushes;
};

// Runs in the client's Update and only ever appends, so a test can look at the totals after any
// number of frames.
void note_applied(core::MessageReader<game::combat::PlayerDamaged> damage,
                  core::MessageReader<player::walk::PlayerPush> pushes, core::ResMut<Applied> seen)
{
    for (const auto& d : damage.read())
        seen->damage.push_back(d);
    for (const auto& p : pushes.read())
        seen->pushes.push_back(p);
}

// A host with one connected client. The order of the members matters: they are initialised as
// declared, and the client needs the port of a host that already exists.
struct Pair {
    Host host;
    Joiner client{host.port};
    // The recorder is installed before the first frame so that no message slips past it. The check
    // is an EXPECT because a fatal assertion cannot be used in a constructor, so a failed
    // connection is reported but the test body still runs.
    Pair()
    {
        client.app.init_resource<Applied>();
        client.app.add_systems(core::Update, note_applied);
        // Starts out unpinned, which lets tests read by_zed whether or not a grab ever arrives.
        client.world().insert_resource(game::combat::PlayerPinned{});
        EXPECT_TRUE(run([&] { return client.world().resource<NetTravel>().host_seen && host.players() == 2; }));
    }
    bool run(const std::function<bool()>& done) { return run_both(&host, {&client}, done); }
    std::uint64_t peer() { return client.link().client_id; }
    const Applied& applied() { return client.world().resource<Applied>(); }
};

TEST(PlayerEvents, DamagePushAndGrabArriveInThatOrderAndApplyLocally)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    core::World& host = pair.host.world();
    const game::combat::DamageType melee({"damtypezombiemelee", "damagetype"}, true);
    // Written in the reverse of the order expected on the wire: grab, push, then damage. The sent
    // lines below come out as both Hurts, the Push and the Grab, so the order is set by the sender
    // and not by the writing.
    host.write_message(game::combat::RemoteGrab{pair.peer(), 12, 1.5f});
    host.write_message(player::walk::PlayerPush{pair.peer(), {1, 2, 3}});
    game::combat::PlayerDamaged typed;
    typed.remote = pair.peer();
    typed.from = glm::vec3(1, 0, 0);
    typed.zed = 12;
    typed.damage_type = melee;
    typed.amount = 7.0f;
    typed.armour_applies = true;
    typed.hurt_type = game::combat::HurtType::ZombieMelee;
    host.write_message(typed);
    // A second hit without source or damage type, to check that absent options stay absent.
    game::combat::PlayerDamaged plain;
    plain.remote = pair.peer();
    plain.zed = 13;
    plain.amount = 2.0f;
    host.write_message(plain);
    game::combat::PlayerDamaged local = plain;
    // An empty remote marks damage to the host's own player.
    local.remote.reset();
    host.write_message(local); // the host's own player's: not forwarded
    pair.host.frame();
    const auto sent = log.fields_of("net_player_event_sent");
    // Four lines for five messages, all from a single host frame.
    ASSERT_THAT(sent, SizeIs(4));
    EXPECT_EQ(sent[0], fmt::format("peer={} sent=true event=Hurt {{ amount: 7.0, zed_id: 12, kind: Plain, armor_stops: "
                                   "true, dam_type: ZombieMelee, source: Some([1.0, 0.0, 0.0]), dam: "
                                   "Some(DamageType {{ classes: [\"damtypezombiemelee\", \"damagetype\"], melee: true "
                                   "}}) }}",
                                   pair.peer()));
    EXPECT_THAT(sent[1], StartsWith(fmt::format("peer={} sent=true event=Hurt {{ amount: 2.0, zed_id: 13,", pair.peer())));
    EXPECT_EQ(sent[2], fmt::format("peer={} sent=true event=Push {{ momentum: [1.0, 2.0, 3.0] }}", pair.peer()));
    EXPECT_EQ(sent[3], fmt::format("peer={} sent=true event=Grab {{ seconds: 1.5, zed_id: 12 }}", pair.peer()));

    // Both worlds run in this process and share one captured log. This event name belongs to the
    // receiving side, the one above to the sending side.
    ASSERT_TRUE(pair.run([&] { return log.fields_of("net_player_event").size() == 4; }));
    EXPECT_THAT(log.fields_of("net_player_event")[2], StartsWith("Push "));
    const Applied& applied = pair.applied();
    ASSERT_THAT(applied.damage, SizeIs(2));
    // On the client the victim is the local player, so the peer id the host used for addressing
    // must be gone. The push's target is empty for the same reason.
    EXPECT_FALSE(applied.damage[0].remote);
    EXPECT_EQ(applied.damage[0].damage_type, melee) << "the same damage type as the host's";
    EXPECT_EQ(applied.damage[0].from, glm::vec3(1, 0, 0));
    EXPECT_TRUE(applied.damage[0].armour_applies);
    EXPECT_EQ(applied.damage[0].zed, 12u);
    EXPECT_FALSE(applied.damage[1].damage_type) << "none sent, none applied";
    ASSERT_THAT(applied.pushes, SizeIs(1));
    EXPECT_FALSE(applied.pushes[0].target);
    EXPECT_EQ(applied.pushes[0].momentum, glm::vec3(1, 2, 3));
    EXPECT_EQ(pair.client.world().resource<game::combat::PlayerPinned>().by_zed, 12u);
    EXPECT_THAT(log.fields_of("player_pinned"), ElementsAre("by_zed=12 seconds=1.5"));
}

// The perk is set only in the client's world, and the host sends the grab regardless: the refusal
// happens where the event is applied.
TEST(PlayerEvents, ABerserkerIsNotGrabbedAndAStrangerGetsNothing)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    game::perks::Veterancy berserker;
    berserker.perk = 4;
    berserker.level = 3;
    pair.client.world().insert_resource(berserker);
    pair.host.world().write_message(game::combat::RemoteGrab{pair.peer(), 9, 2.0f});
    // No client has this id, so the event is logged as unsent.
    pair.host.world().write_message(game::combat::RemoteGrab{424242, 9, 2.0f});
    // Waits for the refusal's own log line. Waiting for the absence of a pin would succeed before
    // the grab had even arrived.
    ASSERT_TRUE(pair.run([&] { return log.has("perk_mod"); }));
    EXPECT_THAT(log.fields_of("perk_mod"),
                ElementsAre(fmt::format("kind=no_clot_grab perk={} zed=9", game::perks::perk_label(4, 3))));
    EXPECT_FALSE(pair.client.world().resource<game::combat::PlayerPinned>().by_zed);
    EXPECT_THAT(log.fields_of("player_pinned"), IsEmpty());
    EXPECT_THAT(log.fields_of("net_player_event_sent")[1], StartsWith("peer=424242 sent=false event=Grab "));
}

TEST(PlayerEvents, TheHostsZedsSeeTheActiveRemotePawns)
{
    Host host;
    core::World& world = host.world();
    // Puts a remote pawn straight into the host's world, so no client has to connect. Position and
    // velocity are the same for all three; only peer, active and dead vary.
    const auto remote = [&](std::uint64_t peer, bool active, bool dead) {
        player::pawn::PawnState state = player::pawn::remote_pawn_state();
        state.active = active;
        state.dead = dead;
        state.location = {1, 2, 3};
        state.velocity = {0, 0, 4};
        pawns::RemotePawn pawn;
        pawn.peer = peer;
        world.spawn(state, pawn);
    };
    remote(5, false, false);
    remote(6, true, true);
    remote(7, true, false);
    host.frame();
    const auto& players = world.resource<game::combat::RemotePlayers>().players;
    // Peer 5 is left out for being inactive. Peer 6 is dead but active, so it stays in the list
    // with alive set to false.
    ASSERT_THAT(players, SizeIs(2)) << "an inactive pawn is not seen";
    EXPECT_EQ(players[0].client, 6u);
    EXPECT_FALSE(players[0].alive);
    EXPECT_EQ(players[1].client, 7u);
    EXPECT_TRUE(players[1].alive);
    EXPECT_EQ(players[1].position, glm::vec3(1, 2, 3));
    EXPECT_EQ(players[1].velocity, glm::vec3(0, 0, 4));
}

} // namespace
} // namespace net::zeds
