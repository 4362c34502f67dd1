// The weapon plugin over the sample install, without a window: the golden
// "weapon_loaded" line of the knife, and the character change that re-skins
// every carried weapon's sleeves.
#include "sample_install.hpp"

#include "core/app.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "player/character.hpp"
#include "weapons/weapon/mod.hpp"
#include "world/map.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using weapons::weapon::WeaponAssets;

// Sets up an app without a window whose weapon plugin reads the start loadout from an install in a
// temporary folder. The constructor neither spawns a camera nor runs an update: a test that wants
// the weapons loaded does both itself, in that order. change() queues its requests and then runs
// one update, so several names meet in the same frame. The outcome is read from captured events
// and from the app's resources.
struct SampleWeaponApp {
    pkg_assets::testing::TempDir dir;
    core::App app;

    SampleWeaponApp()
    {
        // An ASSERT returns from its function, which a constructor does not allow, so a failed
        // write is recorded and the set-up goes on.
        EXPECT_TRUE(write_sample_install(dir.path()).has_value());
        app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
        app.insert_resource(world::map::MapRequest{dir.path(), "Sample", {}});
        app.insert_resource(player::CharacterChoice{});
        app.add_plugins(weapons::weapon::WeaponPlugin{});
    }
    void change(std::vector<std::string> names)
    {
        for (std::string& name : names)
            app.world().write_message(player::ChangeCharacter{std::move(name)});
        app.update();
    }
};

TEST(SampleWeaponLoad, TheKnifesLoadedLine)
{
    SampleWeaponApp sample;
    sample.app.world().spawn(engine::camera::FlyCamera{}, core::Transform{});
    const auto events = capture_events();
    sample.app.update();
    const auto loaded = events.fields_of("weapon_loaded");
    // The five classes of the start loadout, the knife first. The size is asserted because the
    // next check indexes the list.
    ASSERT_EQ(loaded.size(), 5u);
    // The whole line is compared, so a renamed field, a new order or another number format fails
    // here as much as a wrong value does.
    EXPECT_EQ(loaded[0],
              "class=BHMod.Knife name=\"Knife\" group=1 group_offset=0 priority=0 weight=0 "
              "modes=[\"KnifeFire:Melee:CombatStats { melee: true, damage_min: 19.0, damage_max: 19.0, spread: 0.0, "
              "headshot_mult: 1.1, range: 70.0, damage_delay: 0.3, min_dot: 1.0, dam: Some(damtypeknife(melee)) }\", "
              "\"KnifeFireB:Melee:CombatStats { melee: true, damage_min: 30.0, damage_max: 30.0, spread: 0.0, "
              "headshot_mult: 1.1, range: 70.0, damage_delay: 0.6, min_dot: 1.0, dam: Some(damtypeknife(melee)) }\"] "
              "bones=6 points=192 triangles=96 parts=5 sequences=Some([\"Select\", \"PutDown\", \"Idle\", \"Reload\", "
              "\"Fire\", \"Toss\"]) display_fov=70 view_offset_gu=[8, -5, -18] speed_bonus=Some(40.0) ammo=None "
              "iron_sights=None");
}

TEST(SampleWeaponLoad, ACharacterChangeReskinsTheSleeves)
{
    {
        SampleWeaponApp unloaded; // no fly camera: the load stops before it keeps its packages
        // The enclosing block ends this capture and its app before the loaded app below starts its
        // own.
        const auto events = capture_events();
        unloaded.change({"Sample_Sleeved"});
        EXPECT_THAT(events.fields_of("character_change"),
                    ElementsAre("name=Sample_Sleeved applied=false reason=no_assets"));
    }
    SampleWeaponApp sample;
    sample.app.world().spawn(engine::camera::FlyCamera{}, core::Transform{});
    sample.app.update();
    auto events = capture_events();
    // Both requests reach one update, yet a single event is expected, for the last name. The
    // upper-case request comes back in the record's own spelling, which is also what the character
    // choice keeps.
    sample.change({"Veverede_Rariv", "SAMPLE_SLEEVED"});
    EXPECT_THAT(events.fields_of("character_change"),
                ElementsAre("name=Sample_Sleeved sleeve=SampleTextures.Meadow weapons_swapped=[BHMod.Knife:1 "
                            "BHMod.Single:1 BHMod.Frag:1 BHMod.Syringe:1 BHMod.Welder:1]"));
    EXPECT_EQ(sample.app.world().resource<player::CharacterChoice>().local, "Sample_Sleeved");
    EXPECT_TRUE(sample.app.world().resource<WeaponAssets>().sleeve_texture);

    // Without clearing, the exact match below would still see the event of the earlier change.
    events.clear();
    sample.change({"Veverede_Rariv"});
    // A character without a sleeve lists no swapped weapons, but the stored sleeve texture must
    // still be emptied.
    EXPECT_THAT(events.fields_of("character_change"),
                ElementsAre("name=Veverede_Rariv sleeve=none weapons_swapped=[]"));
    EXPECT_FALSE(sample.app.world().resource<WeaponAssets>().sleeve_texture);

    events.clear();
    sample.change({"Nobody"});
    EXPECT_THAT(events.fields_of("character_unknown"),
                ElementsAre("requested=Nobody valid_names=[\"Sample_Sleeved\", \"Veverede_Rariv\"]"));
    // An unknown name falls back to the default character: the event keeps the requested name
    // beside the one in use.
    EXPECT_THAT(events.fields_of("character"),
                ElementsAre("name=Veverede_Rariv requested=Nobody species=bhmod.SPECIES_BHMaleHuman sleeve_texture=none "
                            "records=2 fallback=default"));
}

} // namespace
} // namespace havenrun::sample
