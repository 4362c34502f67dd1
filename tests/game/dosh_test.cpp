// Money through the dosh plugin's real system: kill rewards into the team
// pot, the death penalty, the wave end's pay-out, a new game and the test
// command; and the rewards of healing a teammate.
#include "game/dosh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "game/healing.hpp"
#include "game/hud.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "support/message_tail.hpp"
#include "base/scripted_input.hpp"
#include "zeds/zed.hpp"

namespace game::dosh {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets the process-wide difficulty for one test and puts normal back after it.
struct DifficultyFor {
    // The destructor sets NORMAL rather than the level it found, so hold only one of these at a
    // time.
    explicit DifficultyFor(std::uint8_t level) { difficulty::set_difficulty_level(level); }
    ~DifficultyFor() { difficulty::set_difficulty_level(difficulty::NORMAL); }
};

// A small game around the plugin. Tests change a resource through an accessor or spawn a corpse,
// run one frame and then read the balance, so every effect they check has to come from the
// plugin's reaction in that frame.
struct DoshRun {
    core::App app;

    explicit DoshRun(std::uint8_t length = havenrun::LENGTH_NORMAL, std::vector<havenrun::InputStep> script = {})
    {
        app.add_plugins(DoshPlugin{});
        app.insert_resource(waves::GameOptions{havenrun::MODE_WAVES, length});
        app.insert_resource(waves::WaveGame{});
        app.insert_resource(havenrun::ScriptedInput{std::move(script)});
        // Runs one frame before the test body starts, so the body begins with a balance of 250 and
        // an empty pot. This frame logs no dosh event; the tests that capture events from before
        // the run rely on that.
        app.update();
    }
    Dosh& dosh() { return app.world().resource_mut<Dosh>(); }
    waves::WaveGame& wave() { return app.world().resource_mut<waves::WaveGame>(); }
    combat::PlayerHealth& health() { return app.world().resource_mut<combat::PlayerHealth>(); }
    void kill(std::uint64_t id, float score, bool puppet = false)
    {
        // The zed is spawned already dead and counted, which leaves only the payment open. A
        // puppet is one whose dosh_paid flag is set beforehand, so the reward step has nothing
        // left to pay.
        zeds::zed::Zed zed;
        zed.id = id;
        zed.scoring_value = score;
        zed.state = zeds::zed::ZedState::Dead;
        zed.kill_counted = true;
        zed.dosh_paid = puppet;
        app.world().spawn(zed);
        app.update();
    }
};

TEST(Dosh, KillRewardsByDifficultyAndLength)
{
    struct Case {
        const char* name;
        std::uint8_t difficulty, length;
        float score;
        float want;
    };
    // With a start of 250, the three rows end at 257, 262 and 251. The short game raises the same
    // score of 7 to 12, and the last row holds the lower bound of 1 on the harder level.
    const Case cases[] = {
        {"normal, normal length", difficulty::NORMAL, havenrun::LENGTH_NORMAL, 7.0f, 7.0f},
        {"normal, short game", difficulty::NORMAL, havenrun::LENGTH_SHORT, 7.0f, 12.0f},
        {"suicidal pays at least 1", difficulty::SUICIDAL, havenrun::LENGTH_NORMAL, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the run so that its first frame already sees this level, and destroyed
        // after it, so the level returns to normal once the run is gone.
        const DifficultyFor level(c.difficulty);
        DoshRun run(c.length);
        const float start = run.dosh().total;
        run.kill(5, c.score);
        EXPECT_EQ(run.dosh().total, start + c.want);
        EXPECT_EQ(run.dosh().team, c.want);
        // The corpse is still in the world for this second frame, so a reward not marked as paid
        // would be added again here.
        run.app.update();
        EXPECT_EQ(run.dosh().total, start + c.want) << "paid once";
    }
}

TEST(Dosh, APuppetsDeathPaysNothingHere)
{
    DoshRun run;
    run.kill(5, 7.0f, true);
    EXPECT_EQ(run.dosh().total, 250.0f);
}

TEST(Dosh, DeathPenaltyWaveEndAndNewGame)
{
    const auto events = havenrun::capture_events();
    DoshRun run;
    run.dosh() = Dosh{1000.0f, 50.0f};
    // The death counter alone triggers the penalty; the dead flag stays untouched here. A tenth of
    // 1000 is taken, leaving 900, and the pot of 50 is lost as well.
    ++run.health().deaths;
    run.app.update();
    EXPECT_EQ(run.dosh(), (Dosh{900.0f, 0.0f}));
    // With nothing to lose the penalty is zero, yet the death is still logged. The amount is a
    // negated zero, which is why the expected text reads -0.0.
    run.dosh() = Dosh{0.0f, 0.0f};
    ++run.health().deaths;
    run.app.update();
    run.dosh() = Dosh{100.0f, 30.0f};
    run.health().dead = true;
    ++run.wave().waves_done;
    run.app.update();
    EXPECT_EQ(run.dosh(), (Dosh{100.0f, 30.0f})) << "no pay-out while dead";
    run.health().dead = false;
    // The counter goes up again so that this frame has a wave end of its own. The living player
    // receives the whole pot, 100 + 30 = 130, and the pot is emptied.
    ++run.wave().waves_done;
    run.app.update();
    EXPECT_EQ(run.dosh(), (Dosh{130.0f, 0.0f}));
    ++run.wave().restarts;
    run.app.update();
    EXPECT_EQ(run.dosh(), (Dosh{250.0f, 0.0f}));
    // Four lines for five frames: the wave that ended while the player was dead leaves none.
    // Balances written directly by the test are not logged either.
    EXPECT_THAT(events.fields_of("dosh"),
                ElementsAre("reason=death amount=-100.0 total=900 team=0", "reason=death amount=-0.0 total=0 team=0",
                            "reason=wave_end amount=30 total=130", "reason=new_game total=250"));
}

TEST(Dosh, TheTestCommandAddsOncePerFrame)
{
    const auto events = havenrun::capture_events();
    // Both steps carry the same number, so they reach the plugin in one frame and add 5000 once:
    // 250 + 5000 = 5250, with a single event.
    DoshRun run(havenrun::LENGTH_NORMAL, {{1, "add_dosh"}, {1, "add_dosh"}});
    run.app.update();
    EXPECT_EQ(run.dosh().total, 5250.0f);
    EXPECT_THAT(events.fields_of("dosh"), ElementsAre("reason=test amount=5000 total=5250"));
}

TEST(HealRewards, OnlyHealthUpToTheCapPays)
{
    // The arguments are the heal and the health before it. From 60 only 40 of the 50 points count,
    // and 24 is 60 percent of that. A heal of 30.9 would give 18.54 and pays 18, so the fraction
    // is dropped. Health above 100 gives 0, not a negative reward.
    EXPECT_EQ(healing::heal_reward(50.0f, 60.0f), 24);
    EXPECT_EQ(healing::heal_reward(30.9f, 10.0f), 18);
    EXPECT_EQ(healing::heal_reward(250.0f, 0.0f), 60);
    EXPECT_EQ(healing::heal_reward(20.0f, 100.0f), 0);
    EXPECT_EQ(healing::heal_reward(20.0f, 120.0f), 0);
}

TEST(HealRewards, TheHealerIsPaidAndToldAndTheHealedHealsOverTime)
{
    const auto events = havenrun::capture_events();
    core::App app;
    app.add_plugins(healing::HealingPlugin{});
    app.insert_resource(Dosh{100.0f, 0.0f});
    app.insert_resource(perks::Veterancy{0, 4});
    // Ann is peer 9 with 60 health, and she is the sole teammate listed. The heal for peer 4 below
    // therefore finds nobody and brings no reward, message or event.
    app.insert_resource(combat::Teammates{{{"Ann", 9, glm::vec3(0.0f), 60.0f, true}}});
    test_messages::MessageTail<hud::LocalMessage> messages;
    test_messages::MessageTail<combat::GiveHealth> gives;
    app.world().write_message(combat::HealTeammate{"syringe", 9, 50.0f});
    app.world().write_message(combat::HealTeammate{"syringe", 9, 50.0f});
    app.world().write_message(combat::HealTeammate{"syringe", 4, 50.0f});
    app.world().write_message(healing::HealedByTeammate{"Bo", "darts", 35.0f});
    app.update();
    // Both heals of 50 are measured against 60, since the first does not change the recorded
    // health. Each pays 24, into the healer's balance and into the pot alike.
    EXPECT_EQ(app.world().resource<Dosh>(), (Dosh{148.0f, 48.0f})) << "each against the same recorded health";
    EXPECT_EQ(messages.fresh(app.world()).size(), 2u);
    EXPECT_THAT(events.fields_of("perk_effect"),
                ElementsAre("perk=BHVetFieldMedic:4 effect=heal_teammate source=syringe peer=9 name=\"Ann\" heal=50 "
                            "their_health=60 reward=24 heal_potency=1.5",
                            "perk=BHVetFieldMedic:4 effect=heal_teammate source=syringe peer=9 name=\"Ann\" heal=50 "
                            "their_health=60 reward=24 heal_potency=1.5"));
    EXPECT_THAT(events.fields_of("healed_by_teammate"), ElementsAre("amount=35 healer=\"Bo\" source=darts"));
    const auto healing = gives.fresh(app.world());
    // Stops the test before the element is read if the list is empty. The three heals of others
    // must not appear here; only the heal received becomes health for the local player.
    ASSERT_EQ(healing.size(), 1u);
    EXPECT_EQ(healing[0].source, "teammate");
    EXPECT_EQ(healing[0].amount, 35.0f);
    EXPECT_EQ(healing[0].below, 100.0f);
}

TEST(HealRewards, APeersHealSourceStaysOneField)
{
    const auto events = havenrun::capture_events();
    core::App app;
    app.add_plugins(healing::HealingPlugin{});
    // The source holds a space and an equals sign. Unquoted, its tail would read as a second
    // amount field, so the log has to quote it, while a plain word such as darts stays bare.
    app.world().write_message(healing::HealedByTeammate{"Bo", "darts amount=999", 35.0f});
    app.update();
    EXPECT_THAT(events.fields_of("healed_by_teammate"),
                ElementsAre("amount=35 healer=\"Bo\" source=\"darts amount=999\""));
}

} // namespace
} // namespace game::dosh
