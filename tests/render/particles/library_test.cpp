/*
 * Covers how effect templates are prepared: texture bytes are adjusted, emitter descriptions
 * become an EffectTemplate with materials and beam end points, and blend codes become pipeline
 * keys. Much of the result is checked through the text of logged events, so these tests also fix
 * that wording. One test runs ParticlePlugin in an app, while the others call the functions
 * directly with local stores.
 */
#include "base/event_log.hpp"
#include "render/particles/library.hpp"
#include "render/particles/materials.hpp"
#include "render/particles/plugin.hpp"
#include "support/temp_install.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace render::particles;
using pkg_assets::emitter::ParticleEmitterKind;

TEST(ParticleTextures, PixelSwitches)
{
    struct Case {
        const char* name;
        bool opaque, doubled;
        std::vector<std::uint8_t> want;
    };
    // The fourth byte of a pixel is alpha. Doubling touches only the three colour bytes and stops
    // at 255: 10 becomes 20, while 128 and 200 both become 255. The opaque switch only sets alpha,
    // so the two can be combined in either order.
    const Case cases[] = {
        {"neither", false, false, {10, 128, 200, 77, 9}},
        {"opaque alpha", true, false, {10, 128, 200, 255, 9}},
        {"doubled colour", false, true, {20, 255, 255, 77, 9}},
        {"both", true, true, {20, 255, 255, 255, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> pixels = {10, 128, 200, 77, 9}; // a trailing odd byte stays
        adjust_pixels(pixels, c.opaque, c.doubled);
        EXPECT_EQ(pixels, c.want);
    }
}

TEST(EffectLibrary, ClassTableHoldsOneDuplicate)
{
    const std::set<std::string_view> distinct(effect_class_table.begin(), effect_class_table.end());
    // The table is read by position as well, so the repeated name keeps both of its places, 25 and
    // 51, and the set is one smaller than the table.
    EXPECT_EQ(distinct.size(), 93u);
    EXPECT_EQ(effect_class_table[25], "BHMod.FlameThrowerFlameB");
    EXPECT_EQ(effect_class_table[51], "BHMod.FlameThrowerFlameB");
}

TEST(EffectLibrary, TemplateLabelsAndEndPoints)
{
    havenrun::EventCapture events;
    pkg_assets::emitter::EmitterDesc desc;
    desc.life_span = 2.5f;
    desc.cull_distance = 4000.0f;
    EmitterRecord sprite;
    sprite.name = "Smoke";
    sprite.kind = ParticleEmitterKind::Sprite;
    sprite.draw_style = 7;
    EmitterRecord beam;
    beam.name = "Bolt";
    beam.kind = ParticleEmitterKind::Beam;
    beam.draw_style = 3;
    // A copy of the beam with beam settings added. The plain beam has none, which makes the label
    // fall back to end_by=0 and sheets=1.
    EmitterRecord tagged = beam;
    tagged.name = "Arc";
    tagged.beam = pkg_assets::emitter::BeamSettings{};
    tagged.beam->determine_end_point_by = 2;
    tagged.beam->rotating_sheets = 3;
    // Only door1 is among the tags given below. The unknown tag keeps its entry with found=false,
    // so the end points stay in step with the description's list.
    tagged.beam->beam_end_points = {{"door1", {}, 1.0f}, {"nowhere", {}, 1.0f}};
    EmitterRecord trail;
    trail.name = "Streak";
    trail.kind = ParticleEmitterKind::Trail;
    EmitterRecord other;
    other.name = "Odd";
    other.other_class = "WeirdEmitter";
    desc.emitters = {sprite, beam, tagged, trail, other};

    // The set is empty, so no texture can be found. The emitters are still built, with the
    // material left as monostate.
    const pkg_assets::package_set::PackageSet set;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> standard;
    core::Assets<ModulateMaterial> modulate;
    core::Assets<BlendMaterial> blend;
    // Holds plain pointers, so the four stores must outlive every use of it.
    const MaterialStores stores{&images, &standard, &modulate, &blend};
    const std::map<std::string, glm::vec3> tags = {{"door1", glm::vec3(1, 2, 3)}};
    const EffectTemplate effect = build_effect_template("BHMod.Test", desc, tags, set, stores);

    ASSERT_EQ(effect.emitters.size(), 5u);
    EXPECT_FLOAT_EQ(effect.cull_distance, 4000.0f);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(effect.emitters[0].material));
    ASSERT_EQ(effect.emitters[2].end_points.size(), 2u);
    EXPECT_TRUE(effect.emitters[2].end_points[0].found);
    EXPECT_EQ(effect.emitters[2].end_points[0].position, glm::vec3(1, 2, 3));
    EXPECT_FALSE(effect.emitters[2].end_points[1].found);
    // The trail and the unknown class are listed as not_drawn yet stay in the template, so emitter
    // positions match the description. The double colon appears because the style part ends with
    // one and the beam part begins with one.
    EXPECT_EQ(events.fields_of("effect_loaded"),
              std::vector<std::string>{
                  "class=BHMod.Test life_span=2.5 emitters=[Smoke:sprite:texture=false:style=7: "
                  "Bolt:beam:texture=false:style=3::end_by=0:end_points=0:found=0:sheets=1 "
                  "Arc:beam:texture=false:style=3::end_by=2:end_points=2:found=1:sheets=3 "
                  "Streak:Trail:not_drawn Odd:Other(\"WeirdEmitter\"):not_drawn]"});
}

TEST(EffectLibrary, DescribesSpawningSettings)
{
    EmitterRecord r;
    r.name = "Sparks";
    r.max_particles = 20;
    r.spawn_on_trigger_range = {1.0f, 2.5f};
    r.lifetime_range = {0.5f, 1.0f};
    r.respawn_dead_particles = true;
    // Fields left alone show their defaults, and numbers are printed without trailing zeros: 1.0
    // as 1, but 2.5 in full.
    EXPECT_EQ(describe_emitter(r),
              "Sparks:disabled=false:trigger_disabled=false:reset_on_trigger=false:spawn_on_trigger=(1,2.5):pps=0"
              ":max=20:ipps=0:rate=0:auto_initial=false:respawn=true:life=(0.5,1):delay=(0,0):auto_reset=false"
              ":auto_destroy=false");
}

TEST(EffectLibrary, InstallWithoutEffectClassesLoadsNothing)
{
    const test_install::TempMaps install("effect-library");
    havenrun::EventCapture events;
    core::App app;
    app.insert_resource(world::map::MapRequest{install.root(), "A"});
    app.add_plugins(ParticlePlugin{});
    app.update();
    // One error for each table entry, 93 distinct names plus the repeated one. A missing class is
    // reported and skipped, and loading goes on to the end.
    EXPECT_EQ(events.count("effect_error"), 94u);
    const std::vector<std::string> ready = events.fields_of("effects_ready");
    ASSERT_EQ(ready.size(), 1u);
    // Only the first 8 characters are compared, so the rest of the line may vary.
    EXPECT_EQ(ready[0].substr(0, 8), "count=0 ");
    EXPECT_TRUE(app.world().resource<EffectLibrary>().templates.empty());
}

TEST(ParticleMaterials, BlendCodesPickTheirEquations)
{
    using F = render::gpu::BlendFactor;
    struct Case {
        std::uint8_t code;
        F src, dst;
    };
    // The result is source * src + target * dst. Codes 3 and 9 both simply add. Code 8 gives twice
    // the product of the two colours, so a source of 0.5 leaves the target as it was, and code 5
    // darkens the target by the source colour.
    const Case cases[] = {{3, F::One, F::One},          {4, F::One, F::OneMinusSrcAlpha},
                          {5, F::Zero, F::OneMinusSrcColor}, {6, F::One, F::OneMinusSrcColor},
                          {7, F::SrcAlpha, F::One},     {8, F::DstColor, F::SrcColor},
                          {9, F::One, F::One}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        BlendMaterial material;
        material.blend = c.code;
        const render::gpu::PipelineKey key = blend_pipeline_key(material);
        EXPECT_EQ(key.factors.src_color, c.src);
        EXPECT_EQ(key.factors.dst_color, c.dst);
        // The alpha factors do not depend on the code; only the colour factors change.
        EXPECT_EQ(key.factors.src_alpha, F::One);
        EXPECT_EQ(key.factors.dst_alpha, F::OneMinusSrcAlpha);
        EXPECT_EQ(key.cull, render::gpu::CullMode::None);
        EXPECT_FALSE(key.depth_write);
    }
    // With both switches at 0 the depth test goes off and back faces are culled. The loop above
    // left two_sided at its default and got no culling.
    BlendMaterial untested;
    untested.z_test = 0;
    untested.two_sided = 0;
    EXPECT_FALSE(blend_pipeline_key(untested).depth_test);
    EXPECT_EQ(blend_pipeline_key(untested).cull, render::gpu::CullMode::Back);
}
