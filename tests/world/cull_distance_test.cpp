// Cull distances: far parts hidden by their distance scaled with the field of
// view, sky parts measured from the sky camera, and the periodic summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/app.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "world/cull_distance.hpp"

namespace world::cull_distance {
namespace {

using ::testing::ElementsAre;
using render::gpu::Visibility;

TEST(CullFactor, FieldOfViewClampedToTenAndEightyFive)
{
    // The expected factor is the tangent of half the clamped angle: 20 gives tan(10) = 0.1763, 5
    // is raised to 10 and gives tan(5) = 0.0875, and 90 and 120 both drop to 85 and give 0.9163.
    // With a limit of 1000 the cut-off lies at 1000 / factor, so 1000 / 0.9163 = 1091 falls
    // between the 1090 that stays and the 1093 that goes.
    struct Case { float fov; float factor; float visible_to; float culled_from; };
    const Case cases[] = {
        {90.0f, 0.9163f, 1090.0f, 1093.0f},
        {20.0f, 0.1763f, 5670.0f, 5673.0f},
        {5.0f, 0.0875f, 11420.0f, 11440.0f},
        {120.0f, 0.9163f, 1090.0f, 1093.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fov);
        const float g = fov_factor(c.fov);
        EXPECT_NEAR(g, c.factor, 1e-4f);
        // culled takes a squared distance in engine units, and a served unit is 0.02 of those, so
        // 1090 becomes 21.8 squared.
        const auto engine_squared = [](float u) { return (u * 0.02f) * (u * 0.02f); };
        EXPECT_FALSE(culled(1000.0f, engine_squared(c.visible_to), g));
        EXPECT_TRUE(culled(1000.0f, engine_squared(c.culled_from), g));
        EXPECT_FALSE(culled(0.0f, 1e12f, g)) << "distance 0 never culls";
    }
}

TEST(CullBox, DistanceToTheBoxInServedUnitsZeroInside)
{
    const glm::vec3 lo(-1, -1, -1), hi(1, 1, 1);
    EXPECT_EQ(box_distance({0, 0, 0}, lo, hi), 0.0f);
    EXPECT_EQ(box_distance({1, 1, 1}, lo, hi), 0.0f);
    EXPECT_NEAR(box_distance({3, 0, 0}, lo, hi), 100.0f, 1e-3f);
    // The gaps to the box are 3 and 4 engine units, so the diagonal is 5, and 5 / 0.02 = 250
    // served units.
    EXPECT_NEAR(box_distance({4, 5, 0}, lo, hi), 250.0f, 1e-3f);

    CullDistance part;
    part.local_min = lo;
    part.local_max = hi;
    core::Transform placed = core::Transform::from_translation({10, 0, 0});
    // The x scale doubles the half width from 1 to 2 before the move to x = 10, hence 8 to 12.
    placed.scale = {2, 1, 1};
    place_box(part, core::GlobalTransform{placed.compute_matrix()});
    EXPECT_EQ(part.world_min, glm::vec3(8, -1, -1));
    EXPECT_EQ(part.world_max, glm::vec3(12, 1, 1));
}

// Engine position of a served-game X.
glm::vec3 at_x(float x)
{
    return {0.0f, 0.0f, -x * 0.02f};
}

struct CullWorld {
    core::App app;
    std::uint32_t visibility_writes = 0;

    CullWorld()
    {
        app.insert_resource(core::ManualClock{});
        app.insert_resource(engine::camera::ViewFov{90.0f});
        app.add_plugins(CullDistancePlugin{});
        // The lambda captures this, so a CullWorld must stay at its address while its app runs. A
        // Changed query also matches newly added components, so a spawned part counts as a write.
        app.add_systems(core::Last, [this](core::Query<core::Entity, core::Changed<Visibility>> changed) {
            visibility_writes += static_cast<std::uint32_t>(changed.count());
        });
    }

    core::Entity camera(float x, bool sky = false)
    {
        if (sky)
            return app.world().spawn(engine::camera::SkyCamera{}, core::Transform::from_translation(at_x(x)));
        return app.world().spawn(engine::camera::FlyCamera{}, core::Transform::from_translation(at_x(x)));
    }

    // A part 100 units deep (served X) centred at x.
    core::Entity part(std::uint64_t actor, float x, float distance, bool in_sky = false)
    {
        CullDistance cull;
        cull.actor = actor;
        cull.distance = distance;
        // Half a box is 1 engine unit, or 50 served units, so the near face of a part at x lies at
        // x - 50.
        cull.local_min = glm::vec3(-1.0f);
        cull.local_max = glm::vec3(1.0f);
        cull.in_sky = in_sky;
        return app.world().spawn(core::Transform::from_translation(at_x(x)), cull, Visibility::Inherited);
    }

    void frame(int ms = 100)
    {
        // The clock stands still unless it is moved here, and it has to move before the update
        // that should see the time.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(ms));
        app.update();
    }
    Visibility visibility(core::Entity e) { return *app.world().get<Visibility>(e); }
};

TEST(ApplyCull, HidesFarPartsMeasuresSkyPartsFromTheSkyCamera)
{
    havenrun::EventCapture events;
    CullWorld w;
    const core::Entity main = w.camera(0.0f);
    w.camera(10000.0f, true);
    // The near part is 950 away, scaled to 870, under its limit of 1500. The far one is 2950 away,
    // scaled to 2703, which is over by the 1203 logged as min_margin. The sky part is 450 from the
    // sky camera but 10450 from the main one, against a limit of 1000.
    const core::Entity near = w.part(1, 1000.0f, 1500.0f);
    const core::Entity far = w.part(1, 3000.0f, 1500.0f);
    const core::Entity endless = w.part(2, 90000.0f, 0.0f);
    const core::Entity around = w.part(3, 0.0f, 1.0f);
    const core::Entity sky_near = w.part(4, 10500.0f, 1000.0f, true);
    w.frame();
    EXPECT_EQ(w.visibility(near), Visibility::Inherited);
    EXPECT_EQ(w.visibility(far), Visibility::Hidden);
    EXPECT_EQ(w.visibility(endless), Visibility::Inherited);
    EXPECT_EQ(w.visibility(around), Visibility::Inherited) << "a camera inside the box";
    EXPECT_EQ(w.visibility(sky_near), Visibility::Inherited) << "near the sky camera, far from the main one";
    // Actor 1 counts as culled although one of its two parts still shows, and actor 2 counts as
    // having a cull distance although its distance is 0. The logged fov is the unclamped 90, next
    // to the factor for 85.
    EXPECT_THAT(events.fields_of("cull_distance_view"),
                ElementsAre("camera_gu=(0, 0, 0) fov=90.0 factor=0.9163 actors_with_cull=4 culled_actors=1 parts=5 "
                            "culled_parts=1 nearest_culled=2950 min_margin=1203"));

    // Zoomed in, the far part comes back.
    w.app.world().resource_mut<engine::camera::ViewFov>().degrees = 20.0f;
    // 2950 * 0.1763 = 520, which is back under 1500.
    w.frame(2000);
    EXPECT_EQ(w.visibility(far), Visibility::Inherited);
    (void)main;
}

TEST(ApplyCull, WithoutASkyCameraSkyPartsAreMeasuredFromTheMainCamera)
{
    CullWorld w;
    w.camera(0.0f);
    const core::Entity sky_part = w.part(1, 10500.0f, 1000.0f, true);
    w.frame();
    EXPECT_EQ(w.visibility(sky_part), Visibility::Hidden);
}

TEST(ApplyCull, VisibilityWrittenOnlyWhenItChanges)
{
    CullWorld w;
    const core::Entity main = w.camera(0.0f);
    for (int i = 0; i < 10; ++i)
        w.part(static_cast<std::uint64_t>(i), 3000.0f + 1000.0f * static_cast<float>(i), 1500.0f);
    w.frame();
    const std::uint32_t first = w.visibility_writes;
    w.visibility_writes = 0;
    for (int i = 0; i < 5; ++i)
        w.frame();
    EXPECT_EQ(w.visibility_writes, 0u);
    // Walking up to the nearest part brings it back, and only it.
    w.app.world().get_mut<core::Transform>(main)->translation = at_x(1500.0f);
    // From 1500 the nearest part is 1450 away, 1329 scaled, and shows again; the next is 2450
    // away, 2245 scaled, and stays hidden. Running two frames also shows that the change is not
    // written a second time.
    w.frame();
    w.frame();
    EXPECT_EQ(w.visibility_writes, 1u);
    EXPECT_GE(first, 10u) << "new parts count as written";
}

TEST(ApplyCull, NoSingleMainCameraLeavesEverythingAsItIs)
{
    havenrun::EventCapture events;
    CullWorld w;
    // A single camera at 0 would hide this part, 4950 away with a limit of 100. The first frame
    // has no main camera and the second has two.
    const core::Entity far = w.part(1, 5000.0f, 100.0f);
    w.frame();
    w.camera(0.0f);
    w.camera(0.0f);
    w.frame();
    EXPECT_EQ(w.visibility(far), Visibility::Inherited);
    EXPECT_FALSE(events.has("cull_distance_view"));
}

TEST(ApplyCull, LogsAtOnceThenAtMostEveryTwoSecondsOfRealTimeAlsoInSlowGameTime)
{
    havenrun::EventCapture events;
    CullWorld w;
    w.camera(0.0f);
    w.part(1, 1000.0f, 100.0f);
    // Game time at a tenth of its speed: the summary keeps to the real clock.
    w.app.world().resource_mut<core::Time<core::Virtual>>().set_relative_speed(0.1);
    // One summary comes with the first frame and one after 2 s. Game time advances just 0.25 s
    // here, which would give a single line.
    for (int i = 0; i < 25; ++i) // 2.5 s
        w.frame();
    EXPECT_EQ(events.fields_of("cull_distance_view").size(), 2u);
    EXPECT_THAT(events.fields_of("cull_distance_view")[0], ::testing::HasSubstr("nearest_culled=950 min_margin=771"));
}

TEST(CullDistancePlugin, BhNoCullDistanceEvenEmptyTurnsItOff)
{
    pkg_assets::platform::set_env_var("BH_NO_CULL_DISTANCE", "");
    havenrun::EventCapture events;
    CullWorld w;
    // Clearing the variable before the first frame shows that the plugin reads it while being
    // added. The environment belongs to the whole process, so a leftover value would reach later
    // tests.
    pkg_assets::platform::set_env_var("BH_NO_CULL_DISTANCE", std::nullopt);
    w.camera(0.0f);
    const core::Entity far = w.part(1, 5000.0f, 100.0f);
    w.frame();
    EXPECT_EQ(w.visibility(far), Visibility::Inherited);
    EXPECT_FALSE(events.has("cull_distance_view"));
}

} // namespace
} // namespace world::cull_distance
