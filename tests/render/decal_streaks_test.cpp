// Ragdoll blood streaks: the contact rules over an injected clock, the sound's
// volume, and the system against a floor collider.
#include "render/decals.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace render::decals;

TEST(RagdollStreakRules, ContactsMustMoveFarEnough)
{
    StreakState state;
    struct Step {
        const char* name;
        glm::vec3 contact;
        float t;
        bool sound, streak;
    };
    // Distance is measured from the last contact, not from the last streak: 100 to 130 is too
    // near, and 130 to 170 passes at 40 because the point moved. The sound also has to wait a
    // quarter second, so at 3.1 s, 0.1 s after the sound at 3.0, only the streak is tried.
    const Step steps[] = {
        {"the first contact only primes", {100, 0, 0}, 1.0f, false, false},
        {"30 units away is too near", {130, 0, 0}, 2.0f, false, false},
        {"40 units further gives both", {170, 0, 0}, 3.0f, true, true},
        {"far again but within a quarter second", {300, 0, 0}, 3.1f, false, true},
        {"far again after the gap", {400, 0, 0}, 3.5f, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const StreakStep step = step_streak(state, s.contact, s.t);
        EXPECT_EQ(step.sound, s.sound);
        EXPECT_EQ(step.try_streak, s.streak);
        EXPECT_EQ(state.last_contact, s.contact) << "every contact moves the last point";
    }
}

TEST(RagdollStreakRules, VolumeBySpeed)
{
    struct Case {
        float speed_gu;
        float volume;
    };
    // The figures match the square of speed over 200, held at 2: 100 gives 0.25, and 300 would
    // give 2.25. The factor 0.02 below turns served-game units into engine units, 50 to one.
    const Case cases[] = {{300, 2.0f}, {100, 0.25f}, {0, 0.0f}, {200, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(impact_volume(glm::vec3(c.speed_gu * 0.02f, 0, 0)), c.volume, 1e-5f) << c.speed_gu;
}

namespace {

// A ragdoll of one body lying on a floor box whose top is at engine y = 0.
struct StreakApp {
    core::App app;
    core::Entity body;
    core::Entity owner;
    core::Entity floor;

    StreakApp()
    {
        app.insert_resource(core::ManualClock{});
        app.add_message<world::physics::CollisionStarted>();
        app.add_message<SpawnDecal>();
        app.add_message<audio::PlaySound>();
        app.init_resource<RagdollStreaks>();
        app.init_resource<world::physics::ContactGraph>();
        world::physics::PhysicsWorld physics;
        // A box from y = -2 to 0, given by its centre and half sizes.
        physics.add_static_box({0, -1, 0}, {50, 1, 50}, glm::quat(1, 0, 0, 0), world::collision::LEVEL_LAYER);
        app.insert_resource(std::move(physics));
        // Forgetting comes first in the chain, so the state of a ragdoll that has gone is dropped
        // before contacts are handled.
        app.add_systems(core::Update, core::chain(forget_gone_ragdolls, ragdoll_streaks));
        body = app.world().spawn(zeds::ragdoll::RagdollBody{}, world::physics::LinearVelocity{{6, 0, 0}});
        owner = app.world().spawn(zeds::ragdoll::RagdollState{{body}});
        floor = app.world().spawn(core::Name{"floor"});
    }

    // A collision start of the body on the floor at engine x, 0.25 s later.
    void touch(float x, bool body_first = true)
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
        world::physics::ContactGraph& graph = app.world().resource_mut<world::physics::ContactGraph>();
        const glm::vec3 up{0, 1, 0};
        // The normal points from the first entity of the pair to the second, so it turns round
        // when the floor comes first. The message below names the pair in the same order.
        graph.pairs = {body_first ? world::physics::ContactGraph::Pair{body, floor, {{-up, {{x, 0, 0}}}}}
                                  : world::physics::ContactGraph::Pair{floor, body, {{up, {{x, 0, 0}}}}}};
        app.world().resource_mut<core::Messages<world::physics::CollisionStarted>>().write(
            body_first ? world::physics::CollisionStarted{body, floor} : world::physics::CollisionStarted{floor, body});
        app.update();
    }

    template <class T>
    std::vector<T> sent()
    {
        std::vector<T> out;
        for (const T& m : app.world().resource<core::Messages<T>>().since(0))
            out.push_back(m);
        return out;
    }
};

} // namespace

TEST(RagdollStreaks, ContactsOnTheFloorLeaveStreaks)
{
    StreakApp s;
    s.app.update();
    s.touch(1.0f);
    EXPECT_TRUE(s.sent<SpawnDecal>().empty());
    // The second contact is 2 engine units on, well past the distance rule, and it names the floor
    // first, so the ragdoll's body must be found in either place of the pair.
    s.touch(3.0f, false); // 100 served-game units further
    const std::vector<SpawnDecal> decals = s.sent<SpawnDecal>();
    ASSERT_EQ(decals.size(), 1u);
    EXPECT_EQ(decals[0].kind, DecalKind::Streak);
    EXPECT_FALSE(decals[0].trace);
    // On the floor below the contact (engine (3, 0, 0) is served (0, 150, 0)), pointing down into it.
    EXPECT_NEAR(decals[0].at.x, 0.0f, 1e-3f);
    EXPECT_NEAR(decals[0].at.y, 150.0f, 1e-3f);
    EXPECT_NEAR(decals[0].at.z, 0.0f, 1e-3f);
    EXPECT_NEAR(decals[0].dir.z, -1.0f, 1e-5f);
    const std::vector<audio::PlaySound> sounds = s.sent<audio::PlaySound>();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].sound, "BH_EnemyGlobalSnd.Zomb_BodyImpact");
    // The body moves at 6 engine units per second, and 6 x 50 = 300, where the volume has reached
    // its limit.
    EXPECT_FLOAT_EQ(sounds[0].volume, 2.0f); // 300 served-game units per second
    EXPECT_FLOAT_EQ(sounds[0].radius, 500.0f);
}

TEST(RagdollStreaks, StateGoesWithTheRagdoll)
{
    StreakApp s;
    s.app.update();
    s.touch(1.0f);
    EXPECT_EQ(s.app.world().resource<RagdollStreaks>().by_owner.size(), 1u);
    // Only the owner goes; the body stays alive. The state is kept by owner, so the next frame has
    // to drop it even with no contact.
    s.app.world().despawn(s.owner);
    s.app.update();
    EXPECT_TRUE(s.app.world().resource<RagdollStreaks>().by_owner.empty());
}
