// Weather drawn by the real plugins on an offscreen target: a dust particle
// in front of the viewer shows as a diamond of its texture.
#include <gtest/gtest.h>

#include "../particles/particle_pixels.hpp"
#include "render/particles/plugin.hpp"
#include "render/weather/weather.hpp"

namespace render::gpu::testing {
namespace {

constexpr std::array<std::uint8_t, 3> TEXEL{60, 180, 120};

TEST(WeatherDraw, ADustParticleShowsAsADiamondFacingTheViewer)
{
    ParticlePixels f;
    if (!f.start(render::particles::ParticlePlugin{}, render::weather::WeatherPlugin{}))
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    render::weather::WeatherEffect dust;
    dust.name = "Dust0";
    dust.weather_type = 2;
    dust.particle_count = 1;
    dust.max_eye_distance = 1000.0f;
    dust.life = {1000.0f, 1000.0f};
    dust.drawn = true;
    dust.location = glm::vec3(-250.0f, 0.0f, 0.0f); // the eye, served-game units
    render::weather::start_effect(dust);
    // Half-way through a long life at the effect's centre, 20 units from centre to tip: 6.4 pixels.
    dust.particles[0] = {glm::vec3(0.0f), glm::vec3(0.0f), 0.5f, 20.0f, 0.0f, 0.001f, 1.0f, 0};
    dust.mesh = render::particles::new_particle_mesh(f.app.world().resource_mut<core::Assets<Mesh>>());
    const Mesh3d drawn{dust.mesh};
    f.app.world().spawn(core::Transform{}, drawn, NoFrustumCulling{},
                        MeshMaterial3d<render::particles::BlendMaterial>{additive_material(f.app, TEXEL)},
                        std::move(dust));
    const std::optional<Readback> done = f.draw();
    ASSERT_TRUE(done);
    expect_near(pixel_at(done->image, 32, 32), {TEXEL[0], TEXEL[1], TEXEL[2]}, 3);
    expect_near(pixel_at(done->image, 32, 28), {TEXEL[0], TEXEL[1], TEXEL[2]}, 3);
    expect_near(pixel_at(done->image, 37, 37), {0, 0, 0}, 1); // outside the diamond, inside its box
    expect_near(pixel_at(done->image, 4, 4), {0, 0, 0}, 1);
}

} // namespace
} // namespace render::gpu::testing
