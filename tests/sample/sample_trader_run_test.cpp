// The real program shows the sample's trader: the two figures in the shop,
// the whisp trail's skin, the arrow mesh, and with the shops open the path of
// whisps from the player start to the shop.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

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
    EXPECT_THAT(models[0], StartsWith("mesh=SampleTrader.TraderFigure skins=[] "));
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

} // namespace
} // namespace havenrun::sample
