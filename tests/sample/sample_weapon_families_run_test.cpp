// Every weapon family of the sample install acts in the real program: each
// run gives one family's weapon, takes it up on its slot key and fires it on
// scripted input, and the family's own events follow: the two pistols merge
// and fire in turn, a second pistol picked up makes the two, the boomstick
// reloads itself, the assault rifle switches its fire mode, shells and
// fireballs explode, a pipe bomb sees a zed, flames burst, darts strike, a
// bolt is picked up again, the zed gun's beam zaps, the scoped rifle shows its
// scope, and a perk change drops what is too heavy.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace havenrun::sample {
namespace {

using ::testing::HasSubstr;

struct FamilyRun {
    const char* name;
    std::string options;
    // Each event must be logged at least once with a line holding the text.
    std::vector<std::pair<const char*, const char*>> expected;
};

// A zed stands 156 units ahead of the player, held still from frame 8.
const std::string ZED_AHEAD = "--zed --zed-at -100,0,45 ";

const std::vector<FamilyRun>& family_runs()
{
    static const std::vector<FamilyRun> runs = {
        {"DualPistols",
         "--frames 90 --give BHMod.Dualies --input 40:fire,50:fire",
         {{"dual_from_single", "dual=Dualies single=Single single_mag=15 single_spare=105 -> mag=30 "},
          {"gun_shot", "Dual 9mms\" hand=0 "},
          {"gun_shot", "Dual 9mms\" hand=1 anim=fireleft "}}},
        // A second pistol picked up makes the two; a family's pickup gives its weapon.
        {"PickupsGiveFamilies",
         "--frames 110 --input 20:spawn_pickup:bhmod.singlepickup,25:spawn_pickup:bhmod.flamethrowerpickup,"
         "30:key_down:w",
         {{"pickup_given", "class=bhmod.SinglePickup weapon=BHMod.Dualies replaced_single=true ammo=30+210 "},
          {"pickup_given", "class=bhmod.FlameThrowerPickup weapon=bhmod.FlameThrower "}}},
        {"BoomstickRefill",
         "--frames 165 --give BHMod.BoomStick --input 20:3,50:fire,60:fire,145:altfire",
         {{"pellet_shot", "Hunting Shotgun\" mode=0 anim=fire pellets=10 "},
          {"boomstick_loaded", "mag=2 spare=20"},
          {"pellet_shot", " mode=1 anim=fire pellets=20 "}}},
        {"FireModeSwitch",
         "--frames 90 --give BHMod.AK47AssaultRifle --input 20:3,50:altfire,60:fire",
         {{"fire_mode_toggle", "weapon=AK47 semi_auto=true"}, {"gun_shot", "weapon=AK47 "}}},
        {"ExplosiveRounds",
         "--frames 120 --give BHMod.M79GrenadeLauncher --input 20:4,50:fire",
         {{"explosive_fired", "\"M79 Grenade Launcher\" at_gu=(-256, 0, 95) speed=2500 damage=350 radius=400 "},
          {"explosive_exploded", ""}}},
        {"PipeBombs",
         "--zed --zed-at -60,60,45 --frames 200 --give BHMod.PipeBombExplosive --input 8:toggle_zeds,20:4,50:fire",
         {{"thrown_rest", "Pipe Bomb"},
          {"pipebomb_armed", ""},
          {"pipebomb_detected", "threat=1.00"},
          {"thrown_exploded", "zeds_killed=1 "}}},
        {"HuskGunCharge",
         "--frames 150 --give BHMod.HuskGun --input 20:4,50:fire_down,100:fire_up",
         {{"charge_start", "Husk Fireball Launcher"},
          {"charge_fx", "class=QVEffects.ChargeUp1stHusk spawned=true"},
          {"charge_fired", "Husk Fireball Launcher\" hold=1.6"},
          {"explosive_exploded", "\"Husk Fireball Launcher\" hit=level "}}},
        {"Flamethrower",
         ZED_AHEAD + "--frames 100 --give BHMod.FlameThrower --input 8:toggle_zeds,20:4,50:fire_down,65:fire_up",
         {{"flame_burst", "weapon=Flamethrower hit=zed "}, {"zed_burn_fx", "zed=0 started=true"}}},
        {"MedicGunAndGrenades",
         "--frames 130 --perk medic --give BHMod.MP7MMedicGun --input 20:3,50:altfire,70:nade",
         {{"dart_fired", "MP7M Medic Gun"},
          {"dart_hit", " hit=level "},
          {"perk_effect", "effect=nade_type wanted=BHMod.MedicNade thrown=BHMod.MedicNade"}}},
        {"CrossbowBolts",
         "--frames 200 --give BHMod.Crossbow --input 20:4,50:fire,60:key_down:w",
         {{"weapon_scope", "class=BHMod.Crossbow lense_material_id=4 lens_part=Some("},
          {"projectile_wall", "weapon=Crossbow"},
          {"bolt_picked_up", "id="}}},
        {"ZedGunBeam",
         ZED_AHEAD + "--frames 120 --give BHMod.ZEDGun --input 8:toggle_zeds,20:4,50:fire,60:altfire_down,90:altfire_up",
         {{"explosive_fired", "\"Zed Eradication Device\" at_gu=(-256, 0, 95) speed=3000 "},
          {"beam_start", "Zed Eradication Device"},
          {"beam_zap", "hit=zed=0 "}}},
        {"ScopedRifle",
         "--frames 100 --give BHMod.M99SniperRifle --input 20:4,50:aim_down,80:fire",
         {{"weapon_scope", "class=BHMod.M99SniperRifle lense_material_id=4 lens_part=Some("},
          {"weapon_scope", " reticle=true"},
          {"scope_portal", "active=true fov_deg=12.00 reticle=true"},
          {"projectile_wall", "M99 AMR"}}},
        {"PerkChangeDrops",
         "--frames 60 --perk support --perk-level 6 --give BHMod.M99SniperRifle,BHMod.FlameThrower "
         "--input 30:perk:commando",
         {{"perk_drop", "dropping=[\"BHMod.M99SniperRifle\", \"BHMod.FlameThrower\"] weight=30 max_carry_weight=15"}}},
    };
    return runs;
}

// A case shows as its name.
void PrintTo(const FamilyRun& family, std::ostream* out)
{
    *out << family.name;
}

class SampleWeaponFamiliesRun : public ::testing::TestWithParam<FamilyRun> {};

TEST_P(SampleWeaponFamiliesRun, TheFamilyActs)
{
    const FamilyRun& family = GetParam();
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run =
        run_program(temp.path(), "--map Sample --window 160x90 --fps 30 " + family.options, FIXED_STEP + " BH_SEED=7");
    ASSERT_EQ(run.status, 0) << run.console;
    for (const auto& [event, text] : family.expected)
        EXPECT_THAT(run.fields_of(event), ::testing::Contains(HasSubstr(text))) << event;
    EXPECT_TRUE(run.fields_of("weapon_anims_missing").empty()) << run.fields_of("weapon_anims_missing").front();
    EXPECT_TRUE(run.fields_of("alt_fire_not_implemented").empty());
    // Nothing the weapons name is missing; a body the blast throws asks for a
    // zed sound the sample does not carry yet.
    std::vector<std::string> complaints;
    for (const std::string& line : run.complaints())
        if (line.find("sound=BH_EnemyGlobalSnd.") == std::string::npos)
            complaints.push_back(line);
    EXPECT_THAT(complaints, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Families, SampleWeaponFamiliesRun, ::testing::ValuesIn(family_runs()),
                         [](const ::testing::TestParamInfo<FamilyRun>& info) { return info.param.name; });

} // namespace
} // namespace havenrun::sample
