// What the sample's maps can spawn mid-game is drawn out of sight from the
// first frame: headless through the real loaders on the sample install.
#include "sample_install.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "render/decals.hpp"
#include "render/particles/effect.hpp"
#include "render/particles/plugin.hpp"
#include "world/map.hpp"

#include <set>
#include <utility>

namespace havenrun::sample {
namespace {

namespace particles = render::particles;
namespace gpu = render::gpu;

// The materials of the warm-up draws, by material type and index.
template <class M>
void add_warm_ups(core::World& world, std::set<std::pair<int, std::uint32_t>>& into, int type)
{
    // The query matches entities that carry both the WarmUpOnly marker and a material of type M,
    // so ordinary draws don't count. Each material type needs its own call.
    for (auto [entity, warm, with] :
         core::Query<core::Entity, const gpu::WarmUpOnly&, const gpu::MeshMaterial3d<M>&>(world)) {
        (void)entity;
        (void)warm;
        // The type number keeps equal indices of different material types apart: index 3 is stored
        // as (0, 3) for one type and (1, 3) for another. Draws that share a material collapse into
        // one entry.
        into.emplace(type, with.material.id().index);
    }
}

// Collects the materials of the warm-up draws after one update, then looks up every material the
// effect library refers to. The test itself spawns no effect, so a match can't come from one it
// started.
TEST(SampleWarmUp, EveryEffectMaterialIsDrawnOutOfSightBeforeAnEffectSpawns)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()));
    core::App app;
    app.insert_resource(world::map::MapRequest{temp.path(), std::string(SAMPLE_MAP)});
    app.add_plugins(particles::ParticlePlugin{});
    // A single update is all the app gets: a warm-up draw that appeared a frame later would be
    // missed and fail the lookups.
    app.update();

    std::set<std::pair<int, std::uint32_t>> warmed;
    // The numbers 0, 1 and 2 must agree with those that key returns below, or the lookups would
    // compare different material types.
    add_warm_ups<gpu::StandardMaterial>(app.world(), warmed, 0);
    add_warm_ups<particles::ModulateMaterial>(app.world(), warmed, 1);
    add_warm_ups<particles::BlendMaterial>(app.world(), warmed, 2);
    const auto key = [](const particles::ParticleMaterial& material) {
        return std::visit(
            []<class H>(const H& handle) -> std::pair<int, std::uint32_t> {
                // An emitter without a material gets -1, which the loop skips. The final else
                // takes whatever alternative remains, so a new material type needs its own branch
                // here and its own add_warm_ups call.
                if constexpr (std::is_same_v<H, std::monostate>)
                    return {-1, 0};
                else if constexpr (std::is_same_v<H, core::Handle<gpu::StandardMaterial>>)
                    return {0, handle.id().index};
                else if constexpr (std::is_same_v<H, core::Handle<particles::ModulateMaterial>>)
                    return {1, handle.id().index};
                else
                    return {2, handle.id().index};
            },
            material);
    };
    const auto& library = app.world().resource<particles::EffectLibrary>();
    // The window's breaking glass (Sample), the husk's and the flamethrower's
    // flames (Sample-Waves), and every other effect of the library.
    for (const char* name : {"BHMod.BreakWindowGlassEmitter", "BHMod.FlameThrowerFlameB"})
        ASSERT_TRUE(particles::find_template(library, name)) << name;
    // Counts uses, not distinct materials: three emitters sharing one material add three here but
    // one entry to warmed.
    std::size_t materials = 0;
    for (const auto& [name, effect] : library.templates)
        for (const particles::EmitterTemplate& emitter : effect->emitters) {
            SCOPED_TRACE(name + " " + emitter.record.name);
            if (const auto k = key(emitter.material); k.first >= 0) {
                EXPECT_TRUE(warmed.contains(k));
                ++materials;
            }
            // Mesh sections are checked even when the emitter has no material of its own.
            for (const particles::MeshSection& section : emitter.mesh_sections) {
                EXPECT_TRUE(warmed.contains({0, section.material.id().index}));
                ++materials;
            }
        }
    // With an empty library the loops would check nothing and still pass.
    EXPECT_GT(materials, 0u);
    EXPECT_LE(warmed.size(), materials); // one draw per material, shared ones once
}

TEST(SampleWarmUp, EveryDecalSplatIsDrawnOutOfSightBeforeADecalLands)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()));
    core::App app;
    app.insert_resource(world::map::MapRequest{temp.path(), "Sample-Waves"});
    app.add_plugins(render::decals::DecalPlugin{});
    app.update();

    std::set<std::pair<int, std::uint32_t>> warmed;
    // Only ModulateMaterial draws are gathered, under the same 1 that the splat lookup uses.
    add_warm_ups<particles::ModulateMaterial>(app.world(), warmed, 1);
    const auto& library = app.world().resource<render::decals::DecalLibrary>();
    // The bullet holes (Sample) and the bloat's vomit (Sample-Waves) among them.
    EXPECT_TRUE(library.classes.contains(render::decals::DecalKind::BulletHole));
    EXPECT_TRUE(library.classes.contains(render::decals::DecalKind::Vomit));
    std::size_t splats = 0;
    for (const auto& [kind, decal] : library.classes)
        for (const render::decals::Splat& splat : decal.splats) {
            SCOPED_TRACE(decal.class_path);
            EXPECT_TRUE(warmed.contains({1, splat.material.id().index}));
            ++splats;
        }
    // Classes without splats would leave the loop with nothing to check.
    EXPECT_GT(splats, 0u);
}

} // namespace
} // namespace havenrun::sample
