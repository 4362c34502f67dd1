// The scope's cameras and reticle: camera order with and without a sky zone,
// the clamped field of view, the reticle's scale and visibility and the
// "scope_portal" line.
#include "core/app.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "weapons/scope.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace weapons::scope {
namespace {

namespace gpu = render::gpu;

// Test rig: an app with the scope plugin, three asset stores, a default SkyInfo and one fly
// camera. No update runs in the constructor, so a test can start capturing events first.
struct ScopeApp {
    core::App app;
    core::Entity main_camera;

    ScopeApp()
    {
        app.init_asset<gpu::Mesh>().init_asset<gpu::Image>().init_asset<gpu::StandardMaterial>();
        app.insert_resource(world::map::SkyInfo{});
        app.add_plugins(ScopePlugin{});
        // The pose is neither at the origin nor unrotated, so comparing the scope camera with it
        // cannot pass on a default transform.
        main_camera = app.world().spawn(engine::camera::FlyCamera{},
                                        core::Transform{{1, 2, 3}, glm::quat{0.9f, 0.1f, 0.3f, 0.0f}, glm::vec3{1}});
    }
    // Returning the whole list lets one comparison check both the order and the number of scope
    // cameras.
    std::vector<int> scope_orders()
    {
        std::vector<int> orders;
        for (const gpu::Camera& camera : core::Query<const gpu::Camera&, core::With<ScopeCamera>>(app.world()))
            orders.push_back(camera.order);
        return orders;
    }
    std::size_t sky_cameras() { return core::Query<core::Entity, core::With<ScopeSkyCamera>>(app.world()).count(); }
};

TEST(ScopeSpawn, TheScopeCameraDrawsAfterTheSkyCameraOnMapsWithASkyZone)
{
    const auto events = havenrun::capture_events();
    ScopeApp run;
    run.app.update();
    EXPECT_EQ(events.fields_of("scope_ready"), std::vector<std::string>{"size=512 sky_camera=false"});
    EXPECT_EQ(run.scope_orders(), std::vector<int>{10});
    EXPECT_EQ(run.sky_cameras(), 0u);
    ASSERT_TRUE(run.app.world().get_resource<ScopeView>());

    world::map::SkyInfo sky;
    sky.location = glm::vec3{0, 50, 0};
    run.app.world().insert_resource(sky);
    // No map is loaded here, so the test swaps the sky resource and runs the post-load schedule by
    // hand. The order list must still hold one entry, 12 in place of 10: a second scope camera
    // left behind would show up as an extra element.
    run.app.world().run_schedule(world::map_change::PostMapLoad);
    run.app.update();
    EXPECT_EQ(run.scope_orders(), std::vector<int>{12});
    EXPECT_EQ(run.sky_cameras(), 1u);
    EXPECT_EQ(events.fields_of("scope_sky"), std::vector<std::string>{"sky_camera=true"});
    EXPECT_EQ(scope_camera_order(false), 10);
}

TEST(ScopeUpdate, FollowsTheMainCameraWithAtLeastOneDegreeAndLogsOnSwitch)
{
    const auto events = havenrun::capture_events();
    ScopeApp run;
    run.app.update();
    ScopeRequest& request = run.app.world().resource_mut<ScopeRequest>();
    request.active = true;
    // Half a degree lies below the lower limit of one. The log line prints the requested 0.50,
    // while the camera gets 1 degree, 0.01745329 rad.
    request.fov = 0.5f;
    run.app.update();
    // This second update sees an unchanged request and must not log again.
    run.app.update();
    ASSERT_EQ(events.count("scope_portal"), 1u) << "keeping it on logs nothing more";
    EXPECT_EQ(events.fields_of("scope_portal")[0], "active=true fov_deg=0.50 reticle=false");
    for (auto [camera, transform] :
         core::Query<const gpu::Camera&, const core::Transform&, core::With<ScopeCamera>>(run.app.world())) {
        EXPECT_NEAR(std::get<gpu::Perspective>(camera.projection).fov_y, 0.01745329f, 1e-7f) << "1 degree";
        EXPECT_EQ(transform, *run.app.world().get<core::Transform>(run.main_camera));
        EXPECT_FALSE(camera.active) << "no picture to draw into without a renderer";
    }
    for (auto [transform, visibility] :
         core::Query<const core::Transform&, const gpu::Visibility&, core::With<ScopeReticle>>(run.app.world())) {
        EXPECT_EQ(visibility, gpu::Visibility::Hidden) << "no reticle texture";
        // The reticle uses the clamped angle too: tan(0.5 degrees) * 0.04 is about 0.00035.
        EXPECT_NEAR(transform.scale.x, std::tan(0.5f * 0.01745329f) * 0.04f, 1e-9f);
    }
    // At 12 degrees the scale is tan(6 degrees) * 0.04 = 0.1051 * 0.04, about 0.0042.
    EXPECT_NEAR(reticle_scale(12.0f * 0.01745329f), 0.0042f, 1e-5f);

    run.app.world().resource_mut<ScopeRequest>().active = false;
    run.app.update();
    EXPECT_EQ(events.count("scope_portal"), 2u);
    // The clamp must not be written back, so the request still holds 0.5 and not 1.
    EXPECT_EQ(run.app.world().resource<ScopeRequest>().fov, 0.5f) << "the request keeps its values";
}

} // namespace
} // namespace weapons::scope
