// Throwing weapons and tossing money: what is asked of the pickups, what the
// refusals say, and what the pickups' answers change.
#include "inventory_fakes.hpp"

#include "base/event_log.hpp"
#include "weapons/weapon/drop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::drop {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace weapons::weapon::testing;
namespace item = game::pickups::item;

// At a level view along +x both directions are the same, so the expected velocities can be read
// off by axis.
DropOrigin standing()
{
    DropOrigin origin;
    origin.position = {100.0f, 200.0f, 50.0f};
    origin.dir = {1.0f, 0.0f, 0.0f};
    origin.hdir = {1.0f, 0.0f, 0.0f};
    return origin;
}

game::pickups::DropDone placed(std::uint32_t token, std::uint32_t pickup)
{
    // The answer's fields run reason, success, pickup, token, while this helper takes the token
    // first.
    return {"ok", true, pickup, token};
}

TEST(CashToss, TakesFiftyOfWhatIsNotReservedAndOnlyTheAnswerSpendsIt)
{
    auto events = havenrun::capture_events();
    Weapons weapons = idle_weapons({carried_weapon("BHMod.Knife", 0.0f)});
    game::dosh::Dosh dosh{120.6f, 0.0f};
    WeaponDrops drops;
    std::vector<DropItem> out;
    DropFrame toss;
    toss.toss = true;
    // Four presses with no answer between them: each has to take account of what the earlier ones
    // reserved.
    for (int press = 0; press < 4; ++press)
        drop_wishes(weapons, dosh, drops, standing(), toss, out);
    ASSERT_EQ(out.size(), 3u);
    std::vector<std::int32_t> amounts;
    for (const DropItem& item : out) {
        EXPECT_EQ(item.class_path, "BHMod.CashPickup");
        EXPECT_EQ(item.why, DropReason::Toss);
        amounts.push_back(std::get<item::Cash>(item.item).amount);
    }
    // Of 120.6 only 120 can be tossed: 50, 50 and the last 20. The fourth press finds 0.6 left and
    // is refused.
    EXPECT_THAT(amounts, ElementsAre(50, 50, 20));
    EXPECT_EQ(out[0].token, 1u);
    EXPECT_EQ(out[0].velocity, glm::vec3(500.0f, 0.0f, 200.0f));
    EXPECT_EQ(out[0].start, glm::vec3(116.0f, 190.0f, 50.0f)) << "forward and to the side, at the player's height";
    // The log rounds 120.6 up to 121, while the reserved sum is whole.
    EXPECT_THAT(events.fields_of("drop_refused"), ElementsAre("why=Toss reason=no_cash dosh=121 reserved=120"));
    EXPECT_FLOAT_EQ(dosh.total, 120.6f) << "asking reserves the money and takes none";

    EXPECT_FALSE(apply_drop_done(placed(1, 100007), drops, &weapons, dosh, false, {}));
    // The total is cut to 120 before the 50 is taken. The log shows 121->70 for the same step
    // because it prints the old total rounded.
    EXPECT_FLOAT_EQ(dosh.total, 70.0f) << "the fraction is lost";
    EXPECT_THAT(events.fields_of("dosh"), ElementsAre("reason=toss amount=-50 total=70 pickup=100007"));
    EXPECT_THAT(events.fields_of("drop_done"), ElementsAre("token=1 pickup=100007 cash=50 dosh=121->70"));

    // A refused toss gives up its reservation without touching the total. The third toss, of 20,
    // is still waiting, hence the 20 reserved below.
    apply_drop_done({"no_room", false, 0, 2}, drops, &weapons, dosh, false, {});
    EXPECT_EQ(events.fields_of("drop_refused").back(), "token=2 cash=50 reason=no_room");
    EXPECT_FLOAT_EQ(dosh.total, 70.0f);
    EXPECT_EQ(reserved_cash(drops), 20);
    EXPECT_FALSE(apply_drop_done(placed(2, 1), drops, &weapons, dosh, false, {})) << "an answered token is gone";
}

TEST(WeaponThrow, RefusalsByStateOfTheWeaponInHand)
{
    struct Case {
        const char* name;
        WeaponAction action;
        bool held;
        float timer;
        bool never_throw;
        std::string_view want;
    };
    // Each row breaks a single condition and leaves the others at rest, so the reason can only
    // come from that one.
    const Case cases[] = {
        {"a held trigger", ActionIdle{}, true, 0.0f, false, "firing"},
        {"a fire timer still running", ActionIdle{}, false, 0.1f, false, "firing"},
        {"a reload", ActionReload{}, false, 0.0f, false, "busy"},
        {"a selection", ActionSelect{}, false, 0.0f, false, "busy"},
        {"a put-down", ActionPutDown{0}, false, 0.0f, false, "busy"},
        {"a grenade toss", ActionGrenade{GrenadeDown{}, 0}, false, 0.0f, false, "busy"},
        {"a weapon that is never thrown", ActionIdle{}, false, 0.0f, true, "never_throw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = idle_weapons({carried_weapon("BHMod.Shotgun", 8.0f)});
        weapons.action = c.action;
        // The trigger is held on mode 1 and the timer runs on mode 0, so the check has to look
        // beyond a single fire mode.
        weapons.fire_held[1] = c.held;
        weapons.fire_timers[0] = c.timer;
        weapons.weapons[0].never_throw = c.never_throw;
        EXPECT_EQ(throw_check(weapons), std::unexpected(c.want));
    }
    // An empty list with index 0: the check must find that there is no weapon before it reads one.
    Weapons none = idle_weapons({}, 0);
    EXPECT_EQ(throw_check(none), std::unexpected(std::string_view("no_weapon")));
}

TEST(WeaponThrow, SecondThrowBeforeTheAnswerAndTheBlockingStates)
{
    auto events = havenrun::capture_events();
    Weapons weapons = idle_weapons({carried_weapon("BHMod.Shotgun", 8.0f, 3, rounds(6, 24, 8, 48))});
    game::dosh::Dosh dosh{10.0f, 0.0f};
    WeaponDrops drops;
    std::vector<DropItem> out;
    DropFrame both;
    both.toss = true;
    both.throw_weapon = true;
    drop_wishes(weapons, dosh, drops, standing(), both, out);
    // 10 dosh is less than a full toss of 50 but still makes one. Neither request is answered in
    // this test, so the throw stays pending to its end.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].why, DropReason::Toss) << "the toss comes first";
    EXPECT_EQ(out[1].class_path, "BHMod.ShotgunPickup");
    // The pair in the next test flies at 150 without the push, so the push is worth 100 here.
    EXPECT_EQ(out[1].velocity, glm::vec3(250.0f, 0.0f, 100.0f)) << "thrown forward, plus the sideways push";
    const auto& gives = std::get<item::Weapon>(out[1].item);
    // 6 in the magazine and 6 + 24 = 30 rounds in all: the second number includes the first.
    EXPECT_EQ(gives.drop, (game::pickups::WeaponDrop{std::nullopt, std::nullopt, 6, 30, true}));
    DropFrame again;
    again.throw_weapon = true;
    drop_wishes(weapons, dosh, drops, standing(), again, out);
    EXPECT_THAT(events.fields_of("drop_refused"),
                ElementsAre("why=Throw weapon=BHMod.Shotgun reason=already_dropping"));

    // The dead frame also sets was_dead, so it is not a new death and drops nothing by itself. The
    // last frame asks for a throw while one is still pending, and the end of the match has to be
    // the reason given.
    for (const auto& [frame, reason] : {std::pair{DropFrame{true, false, true, true, false, false}, "dead"},
                                        std::pair{DropFrame{true, false, false, false, true, false}, "lobby"},
                                        std::pair{DropFrame{false, true, false, false, false, true}, "match_over"}}) {
        events.clear();
        drop_wishes(weapons, dosh, drops, standing(), frame, out);
        ASSERT_EQ(events.fields_of("drop_refused").size(), 1u);
        EXPECT_THAT(events.fields_of("drop_refused")[0], HasSubstr(std::string("reason=") + reason));
    }
    events.clear();
    drop_wishes(weapons, dosh, drops, standing(), DropFrame{}, out);
    EXPECT_TRUE(events.lines().empty()) << "no key, nothing logged";
}

TEST(WeaponThrow, DualiesLeaveASingleWithTheRestOfTheRounds)
{
    auto events = havenrun::capture_events();
    // 15 + 25 = 40 rounds are shared evenly. The thrown gun takes 8 in the magazine and 20 in all,
    // so 7 in the magazine and 25 - 12 = 13 spare stay with the single.
    WeaponDef dualies = carried_weapon("BHMod.Dualies", 2.0f, 5, rounds(15, 25, 30, 240));
    dualies.sell_value = 125.0f;
    Weapons weapons = idle_weapons({carried_weapon("BHMod.Knife", 0.0f, 1), dualies}, 1);
    FakeGiver giver;
    // The template's own 15 and 60 rounds must not survive; the single gets the share left over
    // from the pair.
    giver.templates["BHMod.Single"] = carried_weapon("BHMod.Single", 0.0f, 4, rounds(15, 60, 15, 120));
    game::dosh::Dosh dosh;
    WeaponDrops drops;
    std::vector<DropItem> out;
    DropFrame throw_it;
    throw_it.throw_weapon = true;
    drop_wishes(weapons, dosh, drops, standing(), throw_it, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].class_path, "BHMod.DualiesPickup") << "the pair's own pickup: the single has none of its own";
    const auto& gives = std::get<item::Weapon>(out[0].item);
    EXPECT_EQ(gives.inventory, "BHMod.Dualies");
    EXPECT_EQ(gives.drop, (game::pickups::WeaponDrop{125.0f, std::nullopt, 8, 20, true}));
    EXPECT_EQ(out[0].velocity, glm::vec3(150.0f, 0.0f, 100.0f)) << "no sideways push for a dual pair";
    EXPECT_FALSE(weapons.weapons[1].removed) << "nothing leaves before the answer";

    // True here, where the weapon in hand was replaced; the cash answers above return false.
    EXPECT_TRUE(apply_drop_done(placed(out[0].token, 100001), drops, &weapons, dosh, false, giver.giver()));
    EXPECT_TRUE(weapons.weapons[1].removed);
    // The pair is only marked as removed and keeps its place, so the single is appended at index 2
    // and the other indices still hold.
    ASSERT_EQ(weapons.weapons.size(), 3u);
    EXPECT_EQ(weapons.weapons[2].ammo->mag, 7u);
    EXPECT_EQ(weapons.weapons[2].ammo->spare, 13u);
    // The price of 125 left with the thrown weapon, and the single that stays carries none.
    EXPECT_EQ(weapons.weapons[2].sell_value, std::nullopt);
    EXPECT_EQ(weapons.action, (WeaponAction{ActionSelect{}})) << "the pair is gone, so the single comes up at once";
    EXPECT_EQ(weapons.current, 2u);
    EXPECT_THAT(events.fields_of("drop_done"),
                ElementsAre("token=1 pickup=100001 weapon=BHMod.Dualies why=Throw ammo=15+25 "
                            "sell_value=Some(125.0) weight=0 kept=BHMod.Single:7+13 switched_to=BHMod.Single"));
}

TEST(DeathDrop, ThePairLeavesWholeOnTheFrameOfDeath)
{
    Weapons weapons = idle_weapons({carried_weapon("BHMod.Dualies", 2.0f, 5, rounds(15, 25, 30, 240))});
    // A reload would refuse a throw as busy, but must not hold back the drop on death.
    weapons.action = ActionReload{};
    game::dosh::Dosh dosh;
    WeaponDrops drops;
    std::vector<DropItem> out;
    DropFrame died;
    died.dead = true;
    drop_wishes(weapons, dosh, drops, standing(), died, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].why, DropReason::Death);
    // All 15 + 25 = 40 rounds go with the pair and no single is split off. The last flag is false
    // where a throw has true.
    EXPECT_EQ(std::get<item::Weapon>(out[0].item).drop,
              (game::pickups::WeaponDrop{std::nullopt, std::nullopt, 15, 40, false}));
    EXPECT_EQ(out[0].velocity, glm::vec3(500.0f, 0.0f, 200.0f));
    // A drop on death needs `dead` without `was_dead`, so the frames that follow add nothing.
    died.was_dead = true;
    drop_wishes(weapons, dosh, drops, standing(), died, out);
    EXPECT_EQ(out.size(), 1u) << "once per death";
}

TEST(DropOrigin, EngineAxesBecomeServedAxesAndTheYawFollowsTheView)
{
    core::Transform camera = core::Transform::from_translation({0.2f, 1.0f, -0.4f});
    const DropOrigin origin = origin_of(camera, nullptr);
    // At 50 game units to the engine unit: x is 0.4 * 50 = 20 from the engine's -z, y is 0.2 * 50
    // = 10 from its x, and z is (1.0 - 0.88) * 50 = 6.
    EXPECT_NEAR(origin.position.x, 20.0f, 1e-3f);
    EXPECT_NEAR(origin.position.y, 10.0f, 1e-3f);
    EXPECT_NEAR(origin.position.z, 6.0f, 1e-3f) << "the camera lowered by 0.88";
    EXPECT_EQ(origin.dir, glm::vec3(1.0f, 0.0f, 0.0f)) << "the engine's -z is the served +x";
    EXPECT_EQ(origin.yaw, 0);
    // A quarter turn to the right takes the view from the engine's -z to its +x, the served +y.
    // The yaw of 16384 is a quarter of 65536, a full turn.
    camera.rotation = glm::angleAxis(glm::radians(-90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(origin_of(camera, nullptr).yaw, 16384);
}

} // namespace
} // namespace weapons::weapon::drop
