// Heals across machines: a client's heals travel to the host, which heals its
// own player or forwards the heal to the healed player's client, and the
// teammates the healing code may pick from.
#include "client_support.hpp"

#include "game/combat.hpp"
#include "game/healing.hpp"
#include "base/event_log.hpp"
#include "net/heals.hpp"
#include "net/pawns.hpp"
#include "net/protocol/stamp.hpp"

#include <gmock/gmock.h>

namespace net::heals {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using game::combat::HealTeammate;
using game::healing::HealedByTeammate;

// Collects each heal message of a world for the whole test. The list is never cleared, so sizes
// and indexes count from the start of the test.
struct Healed {
    std::vector<HealedByTeammate> heals;
};

void note_heals(core::MessageReader<HealedByTeammate> heals, core::ResMut<Healed> seen)
{
    for (const HealedByTeammate& heal : heals.read())
        seen->heals.push_back(heal);
}

// Adds the collector to a world. It has to run before the frames whose heals a test counts.
void watch(core::App& app)
{
    app.init_resource<Healed>();
    app.add_systems(core::Update, note_heals);
}

// A host with any number of clients, all linked and all watched for heals.
struct Team {
    Host host;
    // A Joiner closes its error file when destroyed, so a copy made as the vector grows would
    // close it twice. Pointers keep each one in place, and its address stays good for run_both.
    std::vector<std::unique_ptr<Joiner>> clients;
    explicit Team(std::size_t count)
    {
        watch(host.app);
        for (std::size_t i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<Joiner>(host.port));
            watch(clients.back()->app);
        }
        // Done when every client has seen the host and the host counts them all and its own
        // player. With two clients that is three players.
        EXPECT_TRUE(run([&] {
            return std::ranges::all_of(clients, [](auto& c) { return c->world().template resource<NetTravel>().host_seen; }) &&
                   host.players() == clients.size() + 1;
        }));
    }
    bool run(const std::function<bool()>& done)
    {
        std::vector<Joiner*> all;
        for (auto& c : clients)
            all.push_back(c.get());
        return run_both(&host, all, done);
    }
    std::uint64_t peer(std::size_t i) { return clients[i]->link().client_id; }
    std::string name_of(std::uint64_t peer)
    {
        for (const NetPlayer& player : host.records())
            if (player.peer == peer)
                return player.name;
        // No record for the peer. The odd name makes a comparison with a real player name fail
        // visibly instead of stopping the test.
        return "?";
    }
    const std::vector<HealedByTeammate>& healed(core::World& world) { return world.resource<Healed>().heals; }
    // The peer's record holds its weapon, and from the next frame on shows `shots` more shots of it.
    void fire(std::uint64_t peer, const weapons::weapon::WeaponLimits& weapon, std::uint32_t shots)
    {
        core::World& world = host.world();
        // Finds the player's pawn by peer id. A player without a pawn is passed over silently, and
        // then no shot is shown.
        for (const core::Entity player : world.entities_with<server::PlayerSlot>())
            if (world.get<NetPlayer>(player)->peer == peer)
                if (const std::optional<core::Entity> pawn = world.get<server::PlayerSlot>(player)->pawn) {
                    world.get_mut<protocol::NetPawn>(*pawn)->pawn.weapon = weapon.class_path;
                    // This frame lets the host see the weapon with its old shot count, so that the
                    // rise after it reads as shots fired. The pawn is looked up again afterwards
                    // instead of keeping a reference across the frame.
                    host.frame();
                    world.get_mut<protocol::NetPawn>(*pawn)->pawn.flash += shots;
                }
    }
};

// One story told in steps over a host and two clients. Log lines, heals and refusal counts add up
// through it, so the numbers in later steps rest on the earlier ones.
TEST(Heals, RoutedToTheHostOrTheHealedClientBoundedAndNeverToOneself)
{
    const auto log = havenrun::capture_events();
    Team team(2);
    core::World& host = team.host.world();
    // The name in the form the log writes it, quoted where needed, so that it can stand in the
    // expected lines.
    const std::string host_name = havenrun::field_value(team.name_of(0));

    // The host heals itself.
    host.write_message(HealTeammate{"syringe", 0, 30.0f});
    // One frame is enough, since the host's own heal crosses no link.
    team.host.frame();
    EXPECT_THAT(log.fields_of("net_heal_routed"),
                ElementsAre(fmt::format("target=0 (host) amount=30 healer={} source=syringe", host_name)));
    ASSERT_THAT(team.healed(host), SizeIs(1));

    // A client heals the host with its syringe; more than a syringe heals, or
    // below nothing, is refused and counted.
    Joiner& first = *team.clients[0];
    // One kit with both a syringe and a dart, for all three players. Its heals of 20 pass below
    // and 250 does not.
    weapons::weapon::WeaponLimits kit = test_weapon("Medic kit");
    kit.syringe = weapons::weapon::HealLimit{20.0f, 1.0f, 10.0f};
    kit.dart = weapons::weapon::HealLimit{20.0f, 1.0f, 10.0f};
    arm(team.host, 0, {0, 0, 0}, kit);
    arm(team.host, team.peer(0), {1, 0, 0}, kit);
    arm(team.host, team.peer(1), {2, 0, 0}, kit);
    first.world().write_message(HealTeammate{"syringe", 0, 20.0f});
    first.world().write_message(HealTeammate{"syringe", 0, 250.0f});
    first.world().write_message(HealTeammate{"syringe", 0, -5.0f});
    // Reads the host's count of the first client's refusals for one reason. The count rises for
    // every refusal, while the log may show only the first, so the waits below rely on the count.
    const auto refused = [&](std::string_view reason) {
        return server::refused_count(host.resource<server::PeerLines>(), team.peer(0), "net_heal_refused", reason);
    };
    // Two heals are the host's own and the fair 20. The two refusals for the amount are 250 and
    // -5.
    ASSERT_TRUE(team.run([&] { return team.healed(host).size() == 2 && refused("amount") == 2; }));
    // The client sends all three, even the negative one. Judging the amount is left to the host.
    EXPECT_THAT(log.fields_of("net_heal_sent"), ElementsAre("target=0 amount=20 source=syringe sent=true",
                                                            "target=0 amount=250 source=syringe sent=true",
                                                            "target=0 amount=-5 source=syringe sent=true"));
    EXPECT_EQ(team.healed(host)[1].amount, 20.0f);
    EXPECT_EQ(team.healed(host)[1].healer, team.name_of(team.peer(0)));
    // Only the refusal of 250 has a line; the one of -5 follows within the same second and is just
    // counted.
    EXPECT_THAT(log.fields_of("net_heal_refused"),
                ElementsAre(fmt::format("peer={} reason=amount target=0 amount=250 source=syringe", team.peer(0))));

    // A client heals the other client, through the host, with a dart the host saw it fire; a tool it
    // lacks is refused, its name quoted.
    team.fire(team.peer(0), kit, 1);
    first.world().write_message(HealTeammate{"dart", team.peer(1), 20.0f});
    first.world().write_message(HealTeammate{"medic \"potion\"", team.peer(1), 20.0f});
    // Waits on the healed client's own world, so the heal has made both hops, from healer to host
    // and from host to target.
    ASSERT_TRUE(team.run([&] { return !team.healed(team.clients[1]->world()).empty() && refused("source") == 1; }));
    const HealedByTeammate& got = team.healed(team.clients[1]->world()).front();
    EXPECT_EQ(got.healer, team.name_of(team.peer(0)));
    EXPECT_EQ(got.source, "dart");
    EXPECT_EQ(got.amount, 20.0f);
    // Earlier heals are in the log too, hence Contains. A forwarded heal ends with whether it was
    // sent, where one for the host is marked as the host's.
    EXPECT_THAT(log.fields_of("net_heal_routed"),
                Contains(fmt::format("target={} amount=20 healer={} source=dart sent=true", team.peer(1),
                                     havenrun::field_value(team.name_of(team.peer(0))))));
    // A second later the counts of the unlogged refusals are told, and a second
    // after that a refusal has a line of its own again.
    team.host.frame(1.0);
    // Three refusals so far, and the one of 250 had its own line. That leaves -5 under amount and
    // the potion under source, which makes two.
    EXPECT_THAT(log.fields_of("net_refusals_unlogged"),
                ElementsAre(fmt::format("peer={} what=net_heal_refused count=2 reasons=[amount:1,source:1]", team.peer(0))));
    team.host.frame(1.0);
    first.world().write_message(HealTeammate{"medic \"potion\"", team.peer(1), 20.0f});
    ASSERT_TRUE(team.run([&] { return refused("source") == 2; }));
    EXPECT_THAT(log.fields_of("net_heal_refused").back(),
                fmt::format("peer={} reason=source target={} amount=20 source=\"medic \\\"potion\\\"\"",
                            team.peer(0), team.peer(1)));

    // Nobody to heal (no dart reaches a player without a pawn), oneself, and another map's request.
    team.fire(team.peer(0), kit, 1);
    // No player has peer 999. This one is refused for its reach, while the next, aimed at the
    // healer, is dropped as its own target.
    first.world().write_message(HealTeammate{"dart", 999, 10.0f});
    first.world().write_message(HealTeammate{"dart", team.peer(0), 10.0f});
    auto& end = *first.world().resource<protocol::NetLink>().end;
    // Sent straight through the client's link end with travel 7, which is not the host's map, so
    // it must be dropped whatever it holds.
    ASSERT_TRUE(protocol::send(end, link::HOST_PEER, protocol::Stamped<protocol::HealRequest>{7, {0, 10.0f, "old"}}));
    ASSERT_TRUE(team.run([&] { return log.has("net_other_map_dropped") && log.has("net_heal_dropped"); }));
    ASSERT_TRUE(team.run([&] { return refused("reach") == 1; }));
    // The three are the host's own heal, the syringe on the host and the dart on the other client.
    // None of the last requests was routed.
    EXPECT_THAT(log.fields_of("net_heal_routed"), SizeIs(3));
    EXPECT_THAT(log.fields_of("net_heal_dropped"), ElementsAre(fmt::format("peer={} reason=self_target", team.peer(0))));
    EXPECT_THAT(log.fields_of("net_other_map_dropped"), Contains(::testing::StartsWith("what=heal_request from=client travel=7 ")));
    // Twenty more frames, so that a heal wrongly sent back would have the chance to arrive before
    // the lists are checked.
    for (int i = 0; i < 20; ++i)
        team.run([] { return true; });
    EXPECT_THAT(team.healed(first.world()), IsEmpty()) << "no heal came back to the healer";
    EXPECT_THAT(team.healed(host), SizeIs(2));
}

TEST(Heals, AClientsRoutedHealIsPaidInTheHostsLedgerOfItsMoney)
{
    const auto log = havenrun::capture_events();
    Team team(1);
    core::World& host = team.host.world();
    Joiner& first = *team.clients[0];
    weapons::weapon::WeaponLimits kit = test_weapon("Medic kit");
    kit.syringe = weapons::weapon::HealLimit{20.0f, 1.0f, 10.0f};
    arm(team.host, 0, {0, 0, 0}, kit);
    arm(team.host, team.peer(0), {1, 0, 0}, kit);
    // A player with no entry in the ledger yet counts as having a fresh ledger's cash, so the
    // amount before the heal is defined either way.
    const auto cash = [&] {
        const auto& players = host.resource<pawns::PawnLedger>().players;
        const auto found = players.find(team.peer(0));
        return found == players.end() ? pawns::fresh_ledger().cash : found->second.cash;
    };
    const double before = cash();
    // A fair heal pays its reward and the wave's share; a refused one nothing.
    first.world().write_message(HealTeammate{"syringe", 0, 20.0f});
    first.world().write_message(HealTeammate{"syringe", 0, 250.0f});
    // Waits for the refusal as well as the routed heal, so that the refused one has been judged
    // before the cash is read.
    ASSERT_TRUE(team.run([&] { return log.has("net_heal_routed") && log.has("net_heal_refused"); }));
    EXPECT_EQ(cash(), before + 2.0 * 12.0);
    // A heal of 20 paid 24, which is 1.2 a point. At that rate a whole health of 100 makes 120,
    // where an uncapped 250 would make 300.
    EXPECT_EQ(pawns::most_heal_pay(250.0f), 120.0) << "a heal pays for at most a whole health";
}

TEST(Heals, ALoneClientsHealIsLostAndUnknownHealersArePlayer)
{
    const auto log = havenrun::capture_events();
    Joiner alone(1); // no host on port 1
    alone.world().write_message(HealTeammate{"syringe", 0, 10.0f});
    alone.frame();
    // Without a connection the heal is still logged, in the same frame, but as not sent.
    EXPECT_THAT(log.fields_of("net_heal_sent"), ElementsAre("target=0 amount=10 source=syringe sent=false"));

    core::World world;
    world.spawn(NetPlayer{3, "Ann", std::nullopt, 0, false, ""});
    const core::Query<const NetPlayer&> players(world);
    EXPECT_EQ(player_name(players, 3), "Ann");
    EXPECT_EQ(player_name(players, 4), "Player");
    // Amounts are held between 0 and 100: 250 comes down to 100 and -5 up to 0.
    EXPECT_EQ(clamp_heal(250.0f), 100.0f);
    EXPECT_EQ(clamp_heal(-5.0f), 0.0f);
}

TEST(Heals, TeammatesAreTheOtherRelayedPawnsAndTheDeadAreNotAlive)
{
    Joiner client(1); // no host: the own peer id is set by hand
    core::World& world = client.world();
    // Runs one frame so that the list is built anew from the pawns, then returns a copy that later
    // frames cannot change.
    const auto fill = [&] {
        client.frame();
        return world.resource<game::combat::Teammates>().players;
    };
    protocol::NetPawn alive{5, {}}, dead{6, {}}, mine{7, {}};
    alive.pawn.active = true;
    alive.pawn.health = 70;
    alive.pawn.loc = {1, 2, 3};
    dead.pawn.active = true;
    // Active and dead at once, to show that being active is not enough to be a valid teammate.
    dead.pawn.dead = true;
    world.spawn(alive);
    world.spawn(dead);
    world.spawn(mine);
    EXPECT_THAT(fill(), SizeIs(3)) << "before the own peer id, every relayed pawn";
    // Pawn 7 now counts as the client's own and leaves the list, while 5 and 6 stay in the order
    // they were spawned.
    world.resource_mut<NetLobby>().my_peer = 7;
    const auto mates = fill();
    ASSERT_THAT(mates, SizeIs(2));
    EXPECT_EQ(mates[0].peer, 5u);
    EXPECT_TRUE(mates[0].valid);
    EXPECT_EQ(mates[0].health, 70.0f);
    EXPECT_EQ(mates[0].position, glm::vec3(1, 2, 3));
    // No player record was spawned for peer 5, so its name is the default one.
    EXPECT_EQ(mates[0].name, "Player");
    EXPECT_EQ(mates[1].peer, 6u);
    EXPECT_FALSE(mates[1].valid) << "dead is not alive";
}

} // namespace
} // namespace net::heals
