// The trader shops: the shop choice from the fixed seed, opening and closing,
// the distance text, the door linking, and the shop touch that greets,
// warps and puts the player out.
#include "game/trader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/hud.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "world/box_brush.hpp"
#include "world/door.hpp"

namespace game::trader {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The expected choices below follow from this start value; changing it changes which shop and
// which teleporter are drawn.
constexpr std::uint32_t MAP_SEED = 0x9E3779B9u;

Shop shop_named(std::string name, bool always_closed = false, bool always_enabled = false)
{
    Shop shop;
    shop.name = std::move(name);
    // The parameter has been moved from by now, so the url is built from the member.
    shop.url = shop.name + "Out";
    shop.always_closed = always_closed;
    shop.always_enabled = always_enabled;
    return shop;
}

// B is always closed, so only indices 0 and 2 can be chosen.
Shops three_shops()
{
    Shops shops;
    shops.rng = MAP_SEED;
    shops.shops = {shop_named("A"), shop_named("B", true), shop_named("C")};
    return shops;
}

TEST(ShopChoice, SkipsAlwaysClosedShopsAndNeverRepeatsTheSelectedOne)
{
    havenrun::EventCapture events;
    Shops shops = three_shops();
    std::vector<std::size_t> chosen;
    for (int i = 0; i < 3; ++i) {
        select_shop(shops);
        // The index counts all shops, not just the candidates, so C is 2 although it is the second
        // of the two that can be chosen.
        chosen.push_back(*shops.selected);
    }
    // The generator gives C, A, then A again, which is selected, so C.
    EXPECT_THAT(chosen, ElementsAre(2u, 0u, 2u));
    EXPECT_THAT(events.fields_of("shop_selected"), ElementsAre("shop=C url=COut", "shop=A url=AOut", "shop=C url=COut"));
}

// With a single candidate the rule against repeats has to give way, and the choice is logged
// again. Without any candidate the generator is not drawn from, so later choices from the same
// seed stay the same.
TEST(ShopChoice, OneCandidateIsChosenAgainAndNoCandidateChangesNothing)
{
    havenrun::EventCapture events;
    Shops one;
    one.rng = MAP_SEED;
    one.shops = {shop_named("Only")};
    select_shop(one);
    select_shop(one);
    EXPECT_EQ(one.selected, 0u);
    EXPECT_EQ(events.count("shop_selected"), 2u);

    Shops none;
    none.rng = MAP_SEED;
    none.shops = {shop_named("Shut", true)};
    select_shop(none);
    EXPECT_FALSE(none.selected);
    EXPECT_EQ(none.rng, MAP_SEED);
}

TEST(ShopOpening, OpensTheSelectedAndAlwaysEnabledShopsAndClosesThemAll)
{
    havenrun::EventCapture events;
    Shops shops;
    shops.rng = MAP_SEED;
    // "Never" sets both flags, which shows that always_closed wins over always_enabled.
    shops.shops = {shop_named("Plain"), shop_named("Always", false, true), shop_named("Never", true, true)};
    shops.selected = 0;
    shops.shops[0].doors = {0, 7}; // index 7 is past the movers and skipped
    world::door::Doors doors;
    doors.movers.resize(1);
    doors.movers[0].kind = world::door::MoverKind::TriggerControl; // counts its triggers
    open_shops(shops, &doors);
    EXPECT_TRUE(shops.open);
    EXPECT_TRUE(shops.shops[0].open);
    EXPECT_TRUE(shops.shops[1].open);
    EXPECT_FALSE(shops.shops[2].open);
    // Only the mover that exists is triggered, while the logged doors=2 counts the linked indices,
    // including the one that was skipped.
    EXPECT_EQ(doors.movers[0].trigger_count, 1);
    // Opening made no choice, because a shop was already selected; the single shop_selected event
    // comes from this call.
    close_shops(shops, &doors);
    EXPECT_EQ(doors.movers[0].trigger_count, 2) << "closing sends the same trigger";
    EXPECT_FALSE(shops.open);
    EXPECT_FALSE(shops.shops[0].open || shops.shops[1].open);
    EXPECT_THAT(events.fields_of("shop"),
                ElementsAre("shop=Always event=open doors=0", "shop=Plain event=open doors=2",
                            "shop=Plain event=close doors=2", "shop=Always event=close doors=0"));
    // Closing chooses the shop of the next trader time at once.
    EXPECT_EQ(events.count("shop_selected"), 1u);
    EXPECT_TRUE(shops.selected);
}

TEST(ShopOpening, AMapWithoutShopsOnlyMarksTheTraderTime)
{
    Shops shops;
    // Without shops there is nothing to trigger, so the doors may be null. The trader time is
    // still marked as open, and with no shop selected there is no distance text.
    open_shops(shops, nullptr);
    EXPECT_TRUE(shops.open);
    EXPECT_FALSE(shops.selected);
    EXPECT_FALSE(format_shop_distance(shops, glm::vec3(0.0f)));
}

TEST(ShopDistance, TruncatesToWholeMetres)
{
    Shops shops = three_shops();
    shops.selected = 0;
    shops.shops[0].location = glm::vec3(10.0f, 20.0f, 30.0f);
    EXPECT_EQ(format_shop_distance(shops, glm::vec3(10.0f + 149.9f, 20.0f, 30.0f)), "TRADER: 2m");
    EXPECT_EQ(format_shop_distance(shops, glm::vec3(10.0f, 20.0f - 49.9f, 30.0f)), "TRADER: 0m");
}

world::door::MoverState mover(std::string name, std::string tag)
{
    world::door::MoverState state;
    state.record.object_name = std::move(name);
    state.record.tag = std::move(tag);
    return state;
}

// Doors wrap a mover in an entry while plain movers are stored bare, so linking has to read the
// tag in two places.
world::door::DoorEntry door_entry(std::string name, std::string tag)
{
    world::door::DoorEntry entry;
    entry.mover = mover(std::move(name), std::move(tag));
    return entry;
}

TEST(ShopDoors, LinksMoversByTagInAnyLetterCase)
{
    havenrun::EventCapture events;
    Shops shops = three_shops();
    // Shops are linked by their event, not their name. "Elsewhere" matches no tag, and C simply
    // ends up with an empty list.
    shops.shops[0].event = "ShopDoorA";
    shops.shops[2].event = "Elsewhere";
    // Counted in one order: doors, trader doors, plain movers.
    world::door::Doors doors;
    doors.doors = {door_entry("Hatch", "Hatch")};
    doors.trader_doors = {door_entry("Door1", "shopdoora")};
    doors.movers = {mover("Lift", "Lift"), mover("Door2", "SHOPDOORA")};
    link_shop_doors(shops, doors);
    EXPECT_TRUE(shops.doors_linked);
    // The index runs on across the three lists: Hatch 0, Door1 1, Lift 2, Door2 3. Opening and
    // closing use the same numbering, so the order of the lists must agree everywhere.
    EXPECT_THAT(shops.shops[0].doors, ElementsAre(1u, 3u));
    EXPECT_THAT(events.fields_of("shop_doors"), ElementsAre(R"(A:["Door1", "Door2"] B:[] C:[])"));
}

// Served point (X, Y, Z) to the engine's axes.
glm::vec3 engine_at(float x, float y, float z)
{
    // One unit is 0.02 m and forward X becomes -z, so (50, 50, 50) gives (1, 1, -1).
    return {y * 0.02f, z * 0.02f, -x * 0.02f};
}

// Shop "In" spans 0..100 on every axis with two teleporters; shop "Bare"
// spans 200..300 and has none.
Shops touch_shops_fixture(bool open)
{
    Shops shops;
    shops.rng = MAP_SEED;
    Shop in = shop_named("In");
    in.brush = world::testing::box_brush(glm::vec3(0.0f), glm::vec3(100.0f));
    in.location = glm::vec3(50.0f);
    // A yaw other than zero, so that a boot which forgot to subtract the shop's own yaw would give
    // a wrong result.
    in.yaw = 1000;
    in.teleporters = {0, 1};
    in.open = open;
    Shop bare = shop_named("Bare");
    bare.brush = world::testing::box_brush(glm::vec3(200.0f), glm::vec3(300.0f));
    shops.shops = {in, bare};
    // Both teleporters lie outside both shops, so a player put out does not land in a shop again.
    shops.teleporters = {{"TeleA", "InOut", glm::vec3(500.0f, 0.0f, 0.0f), 0},
                         {"TeleB", "InOut", glm::vec3(-400.0f, 80.0f, 20.0f), 1000 + 16384}};
    return shops;
}

struct TouchRow {
    const char* what;
    bool wave_running;
    bool shop_open;
    // The shop the player was in at the previous call. Entering is the step from empty to a shop,
    // which is what triggers a greeting or a boot; staying inside triggers neither.
    std::optional<std::size_t> inside_before;
    bool in_shop; // the player stands in shop "In"
    bool boot_pending;
    std::vector<std::string> touch;     // "shop_touch" fields
    std::vector<std::uint8_t> messages; // Main switches
    bool booted;
};

// Switch 3 is the greeting of an open shop and 0 comes with a boot. During a wave an entry is only
// logged; the player is put out there only when a boot is pending, as happens when the wave starts
// around him.
TEST(ShopTouch, GreetsKeepsQuietAndBootsByPhaseAndOpenFlag)
{
    const std::vector<TouchRow> rows{
        {"entering the open shop in trader time", false, true, std::nullopt, true, false,
         {"shop=In open=true wave_running=false"}, {3}, false},
        {"staying in the open shop", false, true, 0, true, false, {}, {}, false},
        {"entering a closed shop in trader time", false, false, std::nullopt, true, false,
         {"shop=In open=false wave_running=false"}, {0}, true},
        {"entering any shop in a wave", true, false, std::nullopt, true, false,
         {"shop=In open=false wave_running=true"}, {}, false},
        {"standing in the shop as the wave starts", true, false, 0, true, true, {}, {0}, true},
        {"leaving the shop", false, true, 0, false, true, {}, {}, false},
    };
    for (const TouchRow& row : rows) {
        SCOPED_TRACE(row.what);
        havenrun::EventCapture events;
        Shops shops = touch_shops_fixture(row.shop_open);
        shops.inside = row.inside_before;
        shops.boot_pending = row.boot_pending;
        TouchPose pose;
        // At X = 150 the player is between the shops, which span 0 to 100 and 200 to 300.
        pose.position = row.in_shop ? engine_at(50.0f, 50.0f, 50.0f) : engine_at(150.0f, 50.0f, 50.0f);
        const std::vector<hud::LocalMessage> messages = touch_shops(shops, row.wave_running, false, pose);
        std::vector<std::uint8_t> switches;
        for (const hud::LocalMessage& message : messages) {
            EXPECT_EQ(message.message_class, hud::MessageClass::Main);
            switches.push_back(message.switch_number);
        }
        EXPECT_EQ(events.fields_of("shop_touch"), row.touch);
        EXPECT_EQ(switches, row.messages);
        EXPECT_EQ(pose.moved, row.booted);
        EXPECT_EQ(events.has("shop_boot"), row.booted);
        // A pending boot is used up by the next call in every row, even when the player has
        // already left and there is nobody to put out.
        EXPECT_FALSE(shops.boot_pending);
        // A boot also clears the shop the player is in, so walking back in counts as a new entry.
        EXPECT_EQ(shops.inside.has_value(), row.in_shop && !row.booted);
    }
}

TEST(ShopTouch, BootsOntoATeleporterWithTheCarriedOverYaw)
{
    havenrun::EventCapture events;
    Shops shops = touch_shops_fixture(false);
    shops.inside = 0;
    shops.boot_pending = true;
    TouchPose pose;
    pose.position = engine_at(50.0f, 50.0f, 50.0f);
    pose.yaw = -std::numbers::pi_v<float> / 4.0f; // an eighth of a turn: 8192 rotator units
    touch_shops(shops, true, false, pose);
    // The first draw of the map's generator is odd: the second teleporter.
    // 17384 - 1000 + 8192 + 32768 = 57344.
    EXPECT_THAT(events.fields_of("shop_boot"), ElementsAre("shop=In teleporter=TeleB to_gu=(-400, 80, 20) yaw=57344"));
    EXPECT_NE(shops.rng, MAP_SEED);
    // The teleporter at (-400, 80, 20) becomes (y, z, -x) * 0.02 = (1.6, 0.4, 8).
    EXPECT_NEAR(pose.position.x, 1.6f, 1e-5f);
    EXPECT_NEAR(pose.position.y, 0.4f, 1e-5f);
    EXPECT_NEAR(pose.position.z, 8.0f, 1e-5f);
    // Rotator yaw runs the other way from the pose's yaw. 57344 is 8192 short of a full turn, that
    // is -8192, and with the sign turned it is an eighth of a turn, +pi / 4.
    EXPECT_NEAR(pose.yaw, std::numbers::pi_v<float> / 4.0f, 1e-5f);
}

TEST(ShopTouch, AShopWithoutTeleportersKeepsThePlayer)
{
    havenrun::EventCapture events;
    Shops shops = touch_shops_fixture(false);
    TouchPose pose;
    pose.position = engine_at(250.0f, 250.0f, 250.0f);
    touch_shops(shops, false, false, pose);
    EXPECT_THAT(events.fields_of("shop_boot_failed"), ElementsAre("shop=Bare reason=no_teleporters"));
    EXPECT_FALSE(pose.moved);
    // With nowhere to go the player stays, and the shop is recorded as entered.
    EXPECT_EQ(shops.inside, 1u);
}

TEST(ShopTouch, TheWarpTestNeedsASelectedShop)
{
    havenrun::EventCapture events;
    Shops shops = touch_shops_fixture(true);
    TouchPose pose;
    touch_shops(shops, false, true, pose);
    EXPECT_FALSE(pose.moved);
    EXPECT_THAT(events.fields_of("shop_warp_test"), IsEmpty());
    shops.selected = 0;
    // The warp comes before the touch test in the same call: the player is moved into the shop and
    // then noticed there, so one call logs both events.
    touch_shops(shops, false, true, pose);
    EXPECT_THAT(events.fields_of("shop_warp_test"), ElementsAre("shop=In"));
    EXPECT_THAT(events.fields_of("shop_touch"), ElementsAre("shop=In open=true wave_running=false"));
    EXPECT_EQ(shops.inside, 0u);
}

// The plugin in a small app: the warp test moves the walker and the camera,
// and the debug mode links no door and touches nothing.
struct TraderRun {
    core::App app;
    core::Entity player = core::Entity::placeholder();

    TraderRun(std::uint8_t mode, std::vector<havenrun::InputStep> steps)
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(TraderPlugin{});
        app.insert_resource(waves::WaveGame{});
        app.insert_resource(waves::GameOptions{mode, havenrun::LENGTH_SHORT, 1, std::nullopt});
        app.insert_resource(havenrun::ScriptedInput{std::move(steps)});
        // The shops and doors are inserted after the plugin but before the first update, so the
        // plugin's systems start from these values.
        Shops shops = touch_shops_fixture(true);
        shops.shops[0].event = "InDoor";
        shops.selected = 0;
        app.insert_resource(std::move(shops));
        world::door::Doors doors;
        // The tag differs from the shop's event "InDoor" only in letter case, so the link has to
        // ignore it.
        doors.trader_doors = {door_entry("TraderDoor0", "indoor")};
        app.insert_resource(std::move(doors));
        player::walk::Walker walker;
        walker.center = engine_at(900.0f, 0.0f, 0.0f);
        walker.velocity = glm::vec3(1.0f);
        // The camera sits 0.88 m above the walker's centre. The warp must move both and keep this
        // offset.
        player = app.world().spawn(core::Transform{walker.center + glm::vec3(0.0f, 0.88f, 0.0f)},
                                   engine::camera::FlyCamera{}, walker);
    }
};

TEST(TraderPlugin, TheWarpTestPutsTheWalkerInTheSelectedShop)
{
    havenrun::EventCapture events;
    // The step is set for frame 1, so it takes the second update to run it; the doors are linked
    // by then as well.
    TraderRun run(havenrun::MODE_WAVES, {{1, "warp_shop"}});
    run.app.update();
    run.app.update();
    EXPECT_THAT(events.fields_of("shop_doors"), ElementsAre(R"(In:["TraderDoor0"] Bare:[])"));
    EXPECT_THAT(events.fields_of("shop_warp_test"), ElementsAre("shop=In"));
    const auto& walker = *run.app.world().get<player::walk::Walker>(run.player);
    EXPECT_EQ(walker.center, engine_at(50.0f, 50.0f, 50.0f));
    // The walker started with a velocity, and the warp has to clear it or he would slide on from
    // the shop's centre.
    EXPECT_EQ(walker.velocity, glm::vec3(0.0f));
    EXPECT_EQ(run.app.world().get<core::Transform>(run.player)->translation,
              engine_at(50.0f, 50.0f, 50.0f) + glm::vec3(0.0f, 0.88f, 0.0f));
}

TEST(TraderPlugin, TheDebugModeLinksNoDoorAndBootsNobody)
{
    havenrun::EventCapture events;
    TraderRun run(havenrun::MODE_DEBUG, {{0, "warp_shop"}});
    // A boot is pending and a warp is asked for in the first frame. Neither leaves an event, which
    // shows that the plugin does nothing in this mode even when there is work waiting.
    run.app.world().resource_mut<Shops>().boot_pending = true;
    run.app.update();
    EXPECT_FALSE(run.app.world().resource<Shops>().doors_linked);
    EXPECT_TRUE(events.lines().empty());
}

} // namespace
} // namespace game::trader
