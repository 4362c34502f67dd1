// Doors and map effects across machines: a client's door requests reach the
// host, the host's door and effect states go out on a change and every two
// seconds, and its fired events reach the clients' trigger graphs.
#include "client_support.hpp"

#include "base/event_log.hpp"
#include "net/doors.hpp"
#include "world/events_net.hpp"

#include <gmock/gmock.h>

namespace net::doors {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using world::door::DoorNet;
using world::door::DoorNetState;
using world::door::FiredEvent;
using world::events::MapEffectNet;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// A door state for the tests, with sealed following the weld: door(40) is sealed and door(0) is
// not. Changing the weld of a finished state leaves sealed as it was.
DoorNetState door(float weld, bool open = false)
{
    return DoorNetState{weld, std::nullopt, open, weld > 0.0f, false};
}

// A linked host and client. The host is declared first because the client's initializer reads its
// port, and so the client is also destroyed first.
struct Pair {
    Host host;
    Joiner client{host.port};
    Pair()
    {
        host.world().insert_resource(MapEffectNet{});
        client.world().insert_resource(MapEffectNet{});
        // Waits until each side knows of the other, so that a test can exchange messages at once.
        // A constructor cannot hold an ASSERT, so a failed link is reported but the test goes on.
        EXPECT_TRUE(run([&] { return client.world().resource<NetTravel>().host_seen && host.players() == 2; }));
    }
    bool run(const std::function<bool()>& done) { return run_both(&host, {&client}, done); }
    DoorNet& doors(core::World& world) { return world.resource_mut<DoorNet>(); }
};

TEST(DoorExchange, RequestsStatesAndEventsTravel)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    EXPECT_EQ(pair.doors(pair.host.world()).role, world::door::DoorRole::Host);
    EXPECT_EQ(pair.doors(pair.client.world()).role, world::door::DoorRole::Client);

    // A weld and a use reach the host as the client's.
    pair.doors(pair.client.world()).requests_out.push_back(world::door::WeldRequest{2, 15.0f, false});
    pair.doors(pair.client.world()).requests_out.push_back(world::door::UseRequest{1, {1.0f, 2.0f, 3.0f}});
    ASSERT_TRUE(pair.run([&] { return pair.doors(pair.host.world()).requests_in.size() == 2; }));
    // The request carried no peer of its own. The host adds the sender's id as it takes the
    // request in.
    EXPECT_EQ(pair.doors(pair.host.world()).requests_in[0].peer, pair.client.link().client_id);
    EXPECT_THAT(log.fields_of("net_door_request_sent"),
                ElementsAre("Weld { door: 2, damage: 15.0, unweld: false } travel=0",
                            "Use { trigger: 1, user: [1.0, 2.0, 3.0] } travel=0"));

    // The door list goes out on its first change and the client takes it.
    pair.doors(pair.host.world()).states_out = {door(0.0f), door(40.0f, true)};
    ASSERT_TRUE(pair.run([&] { return pair.doors(pair.client.world()).received.has_value(); }));
    // Nothing was sent before, so both doors count as changed.
    EXPECT_THAT(log.fields_of("net_doors_sent"),
                ElementsAre("clients=1 doors=2 changed=[0:open=false:weld=0:sealed=false:dead=false "
                            "1:open=true:weld=40:sealed=true:dead=false]"));
    EXPECT_THAT(log.fields_of("net_doors_received"), ElementsAre("doors=2 travel=0"));

    // Only the changed door is listed; repeats are silent on both sides.
    pair.doors(pair.host.world()).states_out[1].weld = 20.0f;
    ASSERT_TRUE(pair.run([&] { return log.fields_of("net_doors_received").size() == 2; }));
    // The count stays at two doors because the whole list still goes out; only the log narrows it
    // to the changed one.
    EXPECT_EQ(log.fields_of("net_doors_sent").back(), "clients=1 doors=2 changed=[1:open=true:weld=20:sealed=true:dead=false]");
    // Takes the host's clock past the two seconds after which an unchanged list is sent again.
    pair.host.frame(2.5);
    // A condition that is true at once makes each run a single frame of both sides, so this steps
    // twenty frames in which a repeat would show in the log.
    for (int i = 0; i < 20; ++i)
        pair.run([&] { return true; });
    EXPECT_THAT(log.fields_of("net_doors_sent"), SizeIs(2));
    EXPECT_THAT(log.fields_of("net_doors_received"), SizeIs(2));

    // Two events of one frame arrive in one message, in order.
    pair.doors(pair.host.world()).map_events_out = {{"Lift", true}, {"Alarm \"x\"", false}};
    ASSERT_TRUE(pair.run([&] { return pair.doors(pair.client.world()).map_events_in.size() == 2; }));
    EXPECT_EQ(pair.doors(pair.client.world()).map_events_in[1], (FiredEvent{"Alarm \"x\"", false}));
    // The flag becomes trigger or untrigger. A plain name is logged bare, one holding quotes is
    // quoted and escaped.
    EXPECT_THAT(log.fields_of("net_map_events_sent"),
                ElementsAre("clients=1 events=[Lift:trigger \"Alarm \\\"x\\\"\":untrigger]"));

    // Effects: a map with only smashed props still sends them.
    pair.host.world().resource_mut<MapEffectNet>().smash_states = {0, 1};
    ASSERT_TRUE(pair.run([&] { return log.has("net_map_effects_received"); }));
    // Every count here is zero, as smashed props have none in this line. That the message goes out
    // at all shows that they count as something to send.
    EXPECT_THAT(log.fields_of("net_map_effects_sent"),
                ElementsAre("clients=1 lights_on=0/0 emitter_triggers=0 glass_broken=0 glass_cracked=0"));
    EXPECT_EQ(*pair.client.world().resource<MapEffectNet>().received_smash_states, (std::vector<std::uint8_t>{0, 1}));
    pair.host.world().resource_mut<MapEffectNet>().trigger_lights = {true, false};
    pair.host.world().resource_mut<MapEffectNet>().glass_states = {2, 1, 0};
    ASSERT_TRUE(pair.run([&] { return log.fields_of("net_map_effects_received").size() == 2; }));
    // One light of two is on, and the glass states 2, 1 and 0 give one broken pane, one cracked
    // and one that is neither.
    EXPECT_EQ(log.fields_of("net_map_effects_sent").back(),
              "clients=1 lights_on=1/2 emitter_triggers=0 glass_broken=1 glass_cracked=1");
    EXPECT_EQ(log.fields_of("net_map_effects_received").back(), "lights_on=1 emitter_triggers=0 glass_broken=1");

    // Another map's messages are dropped.
    auto& end = *pair.host.net().end;
    const std::uint64_t peer = pair.client.link().client_id;
    // Sent straight through the host's link end, past the systems that would stamp the current
    // travel. The client has loaded travel 0, so it must refuse messages stamped 4.
    ASSERT_TRUE(protocol::send(end, peer, protocol::MapEventsMsg{4, {{"Old", true}}}));
    ASSERT_TRUE(protocol::send(end, peer, protocol::DoorStates{4, {door(1.0f)}}));
    ASSERT_TRUE(pair.run([&] { return log.has("net_map_events_dropped") && log.has("net_doors_dropped"); }));
    EXPECT_THAT(log.fields_of("net_map_events_dropped"), ElementsAre("travel=4 loaded=0 events=1"));
    EXPECT_THAT(log.fields_of("net_doors_dropped"), ElementsAre("travel=4 loaded=0 dropped=1"));
}

// Checks the send decisions as plain functions on made-up times, with no worlds or links.
TEST(DoorExchange, WhenListsGoOut)
{
    LastSentDoors none;
    EXPECT_EQ(doors_due(none, {}, 10.0), Send::No) << "no doors, no sends";
    const LastSentDoors two{{door(1.0f), door(2.0f)}, 10.0};
    // The list shrank from two doors to none, which is a change, yet an empty list is never due.
    EXPECT_EQ(doors_due(two, {}, 10.5), Send::No) << "the last door gone";
    EXPECT_EQ(doors_due(two, two.states, 11.9), Send::No);
    // The interval includes its end: 1.9 seconds after the last send is too early, exactly 2.0 is
    // a repeat. A change does not wait for it, as the next check shows at 0.5 seconds.
    EXPECT_EQ(doors_due(two, two.states, 12.0), Send::Repeat);
    EXPECT_EQ(doors_due(two, {door(1.0f), door(3.0f)}, 10.5), Send::Changed);
    // Door 0 is equal in both lists and left out. Door 2 has no earlier state to compare with, so
    // it is listed as changed.
    EXPECT_EQ(changed_doors(two.states, {door(1.0f), door(3.0f), door(0.0f)}),
              "1:open=false:weld=3:sealed=true:dead=false 2:open=false:weld=0:sealed=false:dead=false");

    LastSentEffects sent;
    protocol::MapEffectStates nothing;
    nothing.smashed = {};
    EXPECT_EQ(effects_due(sent, nothing, 10.0), Send::No);
    protocol::MapEffectStates smashed_only;
    smashed_only.smashed = {true};
    EXPECT_EQ(effects_due(sent, smashed_only, 10.0), Send::Changed);
    sent = {smashed_only, 10.0};
    EXPECT_EQ(effects_due(sent, smashed_only, 11.0), Send::No);
    EXPECT_EQ(effects_due(sent, smashed_only, 12.0), Send::Repeat);
    protocol::MapEffectStates next_map = smashed_only;
    next_map.travel = 1;
    // The smashed props are the same as last sent and only half a second has passed, so the new
    // travel number alone makes this a change.
    EXPECT_EQ(effects_due(sent, next_map, 10.5), Send::Changed) << "a new map's state goes out at once";
}

} // namespace
} // namespace net::doors
