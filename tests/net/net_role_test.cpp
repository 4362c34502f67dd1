// The network role's own systems: long frames, the map epoch after a travel,
// the virtual clock at the zed-time speed, client ids, and nothing at all
// running when networking is off.
#include "host_support.hpp"

#include "game/zed_time.hpp"
#include "base/event_log.hpp"
#include "world/map_change.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace net {
namespace {

using namespace server::testing;
using ::testing::ElementsAre;

// The limit includes 0.25 itself, which a double holds exactly. The 0.2499 frame is number 3 and
// leaves a gap between the lines for 2 and 4. `longest` is a running maximum, so the 0.3 frame
// still reports 0.50.
TEST(NetRole, AFrameOfAQuarterSecondIsLongAndOneJustShorterIsNot)
{
    Host host;
    const auto log = havenrun::capture_events();
    host.frame(0.25);
    host.frame(0.2499);
    host.frame(0.5);
    host.frame(0.3);
    EXPECT_THAT(log.fields_of("net_long_frame"),
                ElementsAre("seconds=0.25 longest=0.25 frame=2 map=KF-Test", "seconds=0.50 longest=0.50 frame=4 map=KF-Test",
                            "seconds=0.30 longest=0.50 frame=5 map=KF-Test"));

    // `longest` is passed by reference and must stay untouched here: comparisons with a stored NaN
    // would be false from then on.
    double longest = 0.0;
    EXPECT_FALSE(long_frame(std::numeric_limits<double>::quiet_NaN(), longest));
    EXPECT_EQ(longest, 0.0);
}

// A map load without a pending travel changes nothing. With one, `pending` moves into `loaded` and
// is cleared, so a further load does not complete the same travel again.
TEST(NetRole, AMapLoadCompletesThePendingTravel)
{
    Host host;
    const auto log = havenrun::capture_events();
    host.world().run_schedule(world::map_change::PostMapLoad);
    EXPECT_FALSE(log.has("net_travel_loaded"));
    host.world().resource_mut<NetTravel>().pending = 3;
    host.world().run_schedule(world::map_change::PostMapLoad);
    EXPECT_THAT(log.fields_of("net_travel_loaded"), ElementsAre("travel=3 was=0 map=KF-Test"));
    EXPECT_EQ(host.world().resource<NetTravel>().loaded, 3u);
    EXPECT_FALSE(host.world().resource<NetTravel>().pending);
}

TEST(NetRole, TheVirtualClockRunsAtTheZedTimeSpeedWithoutCompounding)
{
    Host host;
    struct Case {
        const char* name;
        float factor;
        double want;
    };
    // The cases share one host and depend on their order: the three bad factors must keep the 0.2
    // set before them. The wanted values are written as 0.2f because the speed is a float widened
    // to double, which does not equal the double 0.2.
    const Case cases[] = {
        {"zed time slows the clock", 0.2f, 0.2f},
        {"and keeps it there frame after frame", 0.2f, 0.2f},
        {"a factor that is not a number keeps the speed", std::numeric_limits<float>::quiet_NaN(), 0.2f},
        {"an infinite one too", std::numeric_limits<float>::infinity(), 0.2f},
        {"and a negative one", -1.0f, 0.2f},
        {"the ramp back", 0.6f, 0.6f},
        {"full speed again", 1.0f, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game::zed_time::ZedTime zed_time;
        zed_time.speed = c.factor;
        host.world().insert_resource(zed_time);
        host.frame(0.01);
        // The second frame shows that the factor is set and not multiplied in: 0.2 applied twice
        // would give 0.04.
        host.frame(0.01);
        EXPECT_EQ(host.world().resource<core::Time<core::Virtual>>().relative_speed(), c.want);
    }
}

TEST(NetRole, ClientIdsMixTheClockWithTheProcessId)
{
    constexpr std::uint64_t t = 1766140000123456789ULL;
    // The exact results pin the mixing for a fixed clock value. Process ids one apart give ids far
    // apart, and a zero is not handed out.
    EXPECT_EQ(client_id(t, 4242), 9117815839832278194ULL);
    EXPECT_EQ(client_id(t, 4243), 5024195526390108816ULL) << "same nanosecond, another process";
    EXPECT_EQ(client_id(0, 0), 1u) << "0 names the host's own player";
    EXPECT_NE(make_client_id(), 0u);
}

TEST(NetRole, WithNetworkingOffOnlyTheResourcesExist)
{
    core::App app;
    // Counts the systems of each schedule, with 0 for a schedule that does not exist yet, so the
    // counts before and after adding the plugin can be compared directly.
    auto system_counts = [&] {
        std::vector<std::size_t> counts;
        for (const core::ScheduleLabel label : {core::Startup, core::PostStartup, core::First, core::PreUpdate,
                                                core::Update, core::PostUpdate, core::Last,
                                                world::map_change::PostMapLoad})
            counts.push_back(app.world().schedules().contains(label.name)
                                 ? app.world().schedules().get(label.name)->system_count()
                                 : 0);
        return counts;
    };
    const std::vector<std::size_t> before = system_counts();
    const auto log = havenrun::capture_events();
    app.add_plugins(NetPlugin{});
    EXPECT_EQ(system_counts(), before);
    EXPECT_TRUE(log.lines().empty());
    const NetLobby& lobby = app.world().resource<NetLobby>();
    EXPECT_FALSE(lobby.active);
    EXPECT_FALSE(lobby.my_peer);
    EXPECT_EQ(app.world().resource<NetMode>().role, NetMode::Role::Off);
    // host_seen is already true with networking off, so a wait for the host ends at once. Protocol
    // is absent altogether, so code that also runs offline must check for it before fetching it.
    EXPECT_TRUE(app.world().resource<NetTravel>().host_seen);
    EXPECT_FALSE(app.world().contains_resource<protocol::Protocol>());
}

} // namespace
} // namespace net
