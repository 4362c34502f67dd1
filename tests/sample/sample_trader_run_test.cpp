// The real program shows the sample's trader: the two figures in the shop,
// the whisp trail's skin, the arrow mesh, and with the shops open the path of
// whisps from the player start to the shop.
#include "picture.hpp"
#include "program_run.hpp"

#include "sample_install.hpp"

#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

TEST(SampleTraderRun, ShowsTheFiguresTheArrowAndTheWhispsToTheOpenShop)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --mode waves --wave 2 --frames 240");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("trader_whisp_ready"),
                ElementsAre(HasSubstr(" texture=true name=SampleTraderTextures.WhispAtlas")));
    EXPECT_THAT(run.fields_of("trader_arrow_ready"),
                ElementsAre(StartsWith("mesh=DebugObjects.Arrows.debugarrow1 sections=1 textured=1 bounds_gu=")));
    const auto models = run.fields_of("shopkeeper_model");
    ASSERT_THAT(models, SizeIs(1));
    // A person of the players' seventeen bones and solid blocks, not a flat slab.
    EXPECT_THAT(models[0], StartsWith("mesh=SampleTrader.TraderFigure skins=[] bones=17 triangles=504 "));
    EXPECT_THAT(models[0], HasSubstr(R"( sequences=["Idle"] idle=Some(0) )"));
    EXPECT_THAT(run.fields_of("shopkeeper_spawned"),
                ElementsAre(StartsWith("actor=TraderLeft at_gu=(-32, 184, 44) "),
                            StartsWith("actor=TraderRight at_gu=(32, 184, 44) ")));
    EXPECT_THAT(run.fields_of("shopkeepers_ready"), ElementsAre("count=2 models=1"));
    EXPECT_THAT(run.fields_of("shop_traders"), ElementsAre("SampleShop:[TraderLeft@45 TraderRight@45]"));
    EXPECT_THAT(run.fields_of("trader_path"), Contains("on=true reason=open_shops"));
    const auto whisps = run.fields_of("trader_whisp");
    ASSERT_THAT(whisps, Not(IsEmpty()));
    EXPECT_THAT(whisps[0], StartsWith("id=1 way_points="));
    EXPECT_THAT(whisps[0], HasSubstr("(0, 160, 64)]")) << "the short route ends at the shop";
    EXPECT_THAT(run.fields_of("trader_arrow"), Contains(StartsWith("shown=true yaw=")));
    EXPECT_THAT(run.fields_of("shopkeeper_error"), IsEmpty());
}

// The arrow's package with one triangle that names a vertex its mesh lacks.
pkg_assets::testing::ByteVec arrow_with_a_stray_index()
{
    namespace t = pkg_assets::testing;
    t::PackageWriter writer;
    const std::int32_t group =
        writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Core", "Package"), .name = "Arrows"});
    const std::int32_t ref = writer.add_export(
        t::ExportSpec{.class_ref = writer.import_class("Engine", "StaticMesh"), .outer = group, .name = "debugarrow1"});
    t::StaticMeshSpec mesh;
    mesh.box = {-40, -10, -10, 40, 10, 10};
    mesh.vertices = {{-40, 0, 0, 0, 0, 1}, {40, 0, 0, 0, 0, 1}, {0, 10, 0, 0, 0, 1}};
    mesh.uv_streams = {{{0, 0}, {1, 0}, {0, 1}}};
    mesh.indices = {0, 1, 9};
    mesh.sections = {{0, 1}};
    const t::ByteVec props = t::PropertyWriter(writer).bytes();
    return t::build_two_pass(writer, ref, [&](std::size_t offset) {
        return t::concat({props, t::static_mesh_body(mesh, props.size(), offset)});
    });
}

// A damaged arrow mesh is no silent loss: the run says what it refused and
// plays on without the arrow.
TEST(SampleTraderRun, ADamagedArrowMeshIsNamed)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path() / "sample").has_value());
    std::size_t replaced = 0;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(temp.path() / "sample")) {
        if (!entry.is_regular_file() || entry.path().filename() != "DebugObjects.usx")
            continue;
        const pkg_assets::testing::ByteVec bytes = arrow_with_a_stray_index();
        ASSERT_TRUE(pkg_assets::platform::replace_file(
            entry.path(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        ++replaced;
    }
    ASSERT_EQ(replaced, 1u);
    const ProgramRun run = run_program(temp.path(), "--map Sample --window 160x90 --mode waves --wave 2 --frames 60");
    ASSERT_EQ(run.status, 0) << run.console;
    // The mesh's reader refuses the whole mesh for it: the arrow is named with why.
    const std::vector<std::string> ready = run.fields_of("trader_arrow_ready");
    ASSERT_THAT(ready, SizeIs(1));
    EXPECT_THAT(ready[0], StartsWith("mesh=DebugObjects.Arrows.debugarrow1 error="));
    EXPECT_THAT(ready[0], HasSubstr("index 9 >= vertex count 3"));
}

Picture screenshot_of(const ProgramRun& run, const pkg_assets::testing::TempDir& temp)
{
    const auto shots = run.fields_of("screenshot");
    EXPECT_THAT(shots, SizeIs(1));
    return shots.empty() ? Picture{} : read_png(temp.path() / screenshot_file(shots[0]));
}

// Facing the west wall from 32 units away: the wall is nearer than the arrow,
// which is drawn over it all the same in the wave game only.
TEST(SampleTraderRun, TheArrowIsDrawnOverANearerWall)
{
    // The shop is chosen on the countdown's first tick, a second into the game.
    const std::string view = "--map Sample --window 320x240 --frames 64 --input '5:warp:-480;-300;50;180' --screenshot 60";
    const pkg_assets::testing::TempDir with_arrow, without_arrow;
    const ProgramRun waves = run_program(with_arrow.path(), view + " --mode waves", FIXED_STEP);
    const ProgramRun plain = run_program(without_arrow.path(), view, FIXED_STEP);
    ASSERT_EQ(waves.status, 0) << waves.console;
    ASSERT_EQ(plain.status, 0) << plain.console;
    const Picture a = screenshot_of(waves, with_arrow);
    const Picture b = screenshot_of(plain, without_arrow);
    ASSERT_EQ(a.width, 320u);
    ASSERT_EQ(b.width, 320u);
    // The arrow's screen point lies W/18 = 17.8 pixels in from the corner.
    int changed = 0, all = 0;
    for (std::uint32_t y = 8; y < 28; ++y)
        for (std::uint32_t x = 8; x < 28; ++x, ++all) {
            const Rgb p = pixel(a, x, y), q = pixel(b, x, y);
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 45 ? 1 : 0;
        }
    EXPECT_GT(changed, all / 5) << "changed " << changed << " of " << all;
}

// Pixels whose red grew by more than 25 and by more than four times their green
// and blue: the sprites add red with a little green and blue (40/255 of it).
int red_added(const Picture& with, const Picture& without)
{
    int count = 0;
    for (std::uint32_t y = 0; y < std::min(with.height, without.height); ++y)
        for (std::uint32_t x = 0; x < std::min(with.width, without.width); ++x) {
            const Rgb p = pixel(with, x, y), q = pixel(without, x, y);
            const int dr = p.r - q.r, dg = p.g - q.g, db = p.b - q.b;
            count += dr > 25 && dr > 4 * std::max(dg, 0) && dr > 4 * std::max(db, 0) ? 1 : 0;
        }
    return count;
}

// With the shops open the whisps leave the player: their sprites add red.
TEST(SampleTraderRun, TheTrailAddsRedWhereItsSpritesAre)
{
    // The shops open on the countdown's first tick, a second into the game.
    const std::string view = "--map Sample --window 320x240 --frames 70 --mode waves --screenshot 66";
    const pkg_assets::testing::TempDir open_dir, closed_dir;
    const ProgramRun open = run_program(open_dir.path(), view + " --wave 2", FIXED_STEP);
    const ProgramRun closed = run_program(closed_dir.path(), view, FIXED_STEP);
    ASSERT_EQ(open.status, 0) << open.console;
    ASSERT_EQ(closed.status, 0) << closed.console;
    ASSERT_THAT(open.fields_of("trader_whisp"), Not(IsEmpty()));
    EXPECT_THAT(closed.fields_of("trader_whisp"), IsEmpty());
    const Picture with_trail = screenshot_of(open, open_dir);
    const Picture without = screenshot_of(closed, closed_dir);
    // Lamps and effects may differ a little too; the trail's sprites add far more red.
    EXPECT_GT(red_added(with_trail, without), 500);
}

} // namespace
} // namespace havenrun::sample
