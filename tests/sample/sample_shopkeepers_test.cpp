// The sample's shopkeepers headless through the real map load: two figures
// of one model, their idle clock running, and the shop they stand at.
#include "sample_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/shopkeeper.hpp"
#include "game/trader.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "world/map.hpp"
#include "world/physics_plugin.hpp"

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::Gt;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Runs the app in process and checks the outcome twice, in the captured events and in the world's
// own resources and components.
TEST(SampleShopkeepers, TwoFiguresShareOneModelAndPlayTheirIdle)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()).has_value());
    // Stands before the app is built, so that events logged from plugin setup onward fall within
    // its lifetime.
    const havenrun::EventCapture events;
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.insert_resource(world::map::MapRequest{temp.path(), std::string(SAMPLE_MAP)});
    app.add_plugins(world::map::MapPlugin{}, world::physics::PhysicsPlugin{}, game::trader::TraderPlugin{},
                    game::shopkeeper::ShopkeeperPlugin{});
    // Ten updates of 50 ms make half a second of manual time; the clock is moved before each
    // update, so even the first has time to pass on.
    for (int i = 0; i < 10; ++i) {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(50));
        app.update();
    }
    // ElementsAre with a single string also fails if the event is logged a second time.
    EXPECT_THAT(events.fields_of("shopkeepers_ready"), ElementsAre("count=2 models=1"));
    EXPECT_THAT(events.fields_of("shopkeeper_spawned"), SizeIs(2));
    EXPECT_THAT(events.fields_of("shop_traders"), ElementsAre("SampleShop:[TraderLeft@45 TraderRight@45]"));
    EXPECT_THAT(app.world().resource<game::shopkeeper::ShopkeeperModels>().models, SizeIs(1));
    std::vector<float> times;
    for (const core::Entity entity : app.world().entities_with<game::shopkeeper::Shopkeeper>())
        times.push_back(app.world().get<game::shopkeeper::Shopkeeper>(entity)->time);
    // Each holds for an empty list, so without this count the check below would pass with no
    // shopkeepers at all.
    EXPECT_THAT(times, SizeIs(2));
    EXPECT_THAT(times, Each(Gt(0.0f))) << "the idle clock runs";
}

} // namespace
} // namespace havenrun::sample
