// Particle effects drawn by the real plugin chain on an offscreen target: a
// sprite effect and a beam, each through the additive particle blend material,
// and the sprite material of the regular and alpha-blended styles.
#include <gtest/gtest.h>

#include "particle_pixels.hpp"
#include "render/particles/plugin.hpp"

namespace render::gpu::testing {
namespace {

using render::particles::BlendMaterial;
using render::particles::EffectLibrary;
using render::particles::EffectTemplate;
using render::particles::EmitterTemplate;
using pkg_assets::emitter::MinMax;

constexpr std::array<std::uint8_t, 3> TEXEL{200, 100, 50};

EmitterTemplate glowing(core::App& app, pkg_assets::emitter::ParticleEmitterKind kind)
{
    EmitterTemplate emitter;
    emitter.material = additive_material(app, TEXEL);
    auto& r = emitter.record;
    r.name = "Glow";
    r.kind = kind;
    r.draw_style = 3;
    r.max_particles = 1;
    r.initial_particles_per_second = 1e6f; // born in the first frame with any time in it
    r.lifetime_range = {100.0f, 100.0f};
    r.color_multiplier_range = {MinMax{1, 1}, MinMax{1, 1}, MinMax{1, 1}};
    r.opacity = 1.0f;
    r.add_location_from_other_emitter = -1;
    return emitter;
}

void spawn(ParticlePixels& f, EmitterTemplate emitter)
{
    auto effect = std::make_shared<EffectTemplate>();
    effect->class_name = "FX.Test";
    effect->emitters = {std::move(emitter)};
    f.app.world().resource_mut<EffectLibrary>().templates["FX.Test"] = std::move(effect);
    core::Commands commands(f.app.world());
    render::particles::spawn_effect(commands, f.app.world().resource<EffectLibrary>(),
                                    f.app.world().resource_mut<core::Assets<Mesh>>(), "FX.Test", glm::vec3(0.0f),
                                    {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}, 7);
    f.app.world().flush();
}

TEST(ParticleDraw, ASpriteShowsItsTextureAtTheEffect)
{
    ParticlePixels f;
    if (!f.start(render::particles::ParticlePlugin{}))
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    EmitterTemplate sprite = glowing(f.app, pkg_assets::emitter::ParticleEmitterKind::Sprite);
    // 25 served-game units a side from the centre: one engine unit across, 16 pixels.
    sprite.record.start_size_range = {MinMax{25, 25}, MinMax{25, 25}, MinMax{25, 25}};
    spawn(f, std::move(sprite));
    const std::optional<Readback> done = f.draw();
    ASSERT_TRUE(done);
    expect_near(pixel_at(done->image, 32, 32), {TEXEL[0], TEXEL[1], TEXEL[2]}, 3);
    expect_near(pixel_at(done->image, 26, 38), {TEXEL[0], TEXEL[1], TEXEL[2]}, 3);
    expect_near(pixel_at(done->image, 20, 32), {0, 0, 0}, 1);
    expect_near(pixel_at(done->image, 4, 4), {0, 0, 0}, 1);
}

TEST(ParticleDraw, ABeamRunsFromItsStartToItsEnd)
{
    ParticlePixels f;
    if (!f.start(render::particles::ParticlePlugin{}))
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    EmitterTemplate beam = glowing(f.app, pkg_assets::emitter::ParticleEmitterKind::Beam);
    // Along served y (engine +x) at 50 units a second for a 2-second life: 100 units, two engine units.
    beam.record.lifetime_range = {2.0f, 2.0f};
    beam.record.start_velocity_range = {MinMax{0, 0}, MinMax{50, 50}, MinMax{0, 0}};
    beam.record.start_size_range = {MinMax{10, 10}, MinMax{1, 1}, MinMax{1, 1}};
    pkg_assets::emitter::BeamSettings settings;
    settings.determine_end_point_by = 0;
    settings.low_frequency_points = 2;
    settings.high_frequency_points = 4;
    settings.beam_texture_u_scale = 1.0f;
    settings.beam_texture_v_scale = 1.0f;
    beam.record.beam = settings;
    spawn(f, std::move(beam));
    const std::optional<Readback> done = f.draw();
    ASSERT_TRUE(done);
    for (const std::uint32_t x : {36u, 48u, 60u})
        expect_near(pixel_at(done->image, x, 32), {TEXEL[0], TEXEL[1], TEXEL[2]}, 3);
    expect_near(pixel_at(done->image, 16, 32), {0, 0, 0}, 1); // nothing behind the start
    expect_near(pixel_at(done->image, 48, 20), {0, 0, 0}, 1); // ten units half wide, no more
}

// The regular and alpha-blended styles' sprite material over a texture
// whose left column is solid and right column half transparent: the blended
// style lays the right half over the black behind it, the regular style
// (alpha-tested at one half) draws it whole.
TEST(ParticleDraw, SpriteStylesBlendOrTestTheTexturesAlpha)
{
    struct Case {
        bool alpha_blend;
        std::uint8_t style;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.alpha_blend ? "alpha-blended" : "regular");
        ParticlePixels f;
        if (!f.start(render::particles::ParticlePlugin{}))
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
        Image image = image_of(2, 2, [](std::uint32_t x, std::uint32_t) {
            return std::array<std::uint8_t, 4>{TEXEL[0], TEXEL[1], TEXEL[2], std::uint8_t(x == 0 ? 255 : 128)};
        });
        render::particles::SpriteMaterial material;
        material.texture = f.app.world().resource_mut<core::Assets<Image>>().add(std::move(image));
        material.alpha_blend = c.alpha_blend;
        EmitterTemplate sprite = glowing(f.app, pkg_assets::emitter::ParticleEmitterKind::Sprite);
        sprite.material =
            f.app.world().resource_mut<core::Assets<render::particles::SpriteMaterial>>().add(std::move(material));
        sprite.record.draw_style = c.style;
        sprite.record.start_size_range = {MinMax{25, 25}, MinMax{25, 25}, MinMax{25, 25}};
        spawn(f, std::move(sprite));
        const std::optional<Readback> done = f.draw();
        ASSERT_TRUE(done);
        // Texel centres, a quarter of the sprite in from either side: the
        // solid one, and the half one over black (half of 200, 100, 50 in
        // linear light, stored as sRGB) or whole.
        expect_near(pixel_at(done->image, 28, 32), {TEXEL[0], TEXEL[1], TEXEL[2]}, 4);
        const std::array<int, 3> half =
            c.alpha_blend ? std::array<int, 3>{147, 72, 34} : std::array<int, 3>{TEXEL[0], TEXEL[1], TEXEL[2]};
        expect_near(pixel_at(done->image, 36, 32), half, 4);
        expect_near(pixel_at(done->image, 4, 4), {0, 0, 0}, 1);
    }
}

} // namespace
} // namespace render::gpu::testing
