#include "sample_characters.hpp"

#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <string>
#include <utility>
#include <vector>

namespace havenrun::sample {

namespace {

constexpr std::array<const char*, 4> MOVEMENT = {"RunF", "RunB", "RunL", "RunR"};

ByteVec pawn_defaults(t::PackageWriter& writer)
{
    t::PropertyWriter p(writer);
    for (std::uint32_t i = 0; i < MOVEMENT.size(); ++i)
        p.add_name("MovementAnims", MOVEMENT[i], i);
    p.add_name("IdleWeaponAnim", "Idle_Rifle")
        .add_vector("PrePivot", 0, 0, -2)
        .add_float("RagDeathVel", 200.0f)
        .add_float("RagDeathUpKick", 100.0f)
        .add_name("FireRootBone", "Root")
        .add_name("SpineBone1", "Spine")
        .add_name("SpineBone2", "Spine2");
    return p.bytes();
}

const std::vector<std::pair<std::string, std::string>> PAWN_DECLARED = {
    {"MovementAnims", "NameProperty"}, {"IdleWeaponAnim", "NameProperty"}, {"PrePivot", "StructProperty"},
    {"RagDeathVel", "FloatProperty"},  {"RagDeathUpKick", "FloatProperty"}, {"FireRootBone", "NameProperty"},
    {"SpineBone1", "NameProperty"},    {"SpineBone2", "NameProperty"},
};

// The banner's skeleton named as a body's, playing every sequence the pawn class names.
ByteVec body_package()
{
    t::BannerPackageSpec spec;
    spec.mesh = "Fenn";
    spec.animation = "FennAnims";
    spec.bones = {"Root", "Spine", "Spine2", "WeaponR_Bone"};
    spec.sequences = {MOVEMENT.begin(), MOVEMENT.end()};
    for (const char* name : {"Idle_Rifle", "Weapon_Switch", "DeathF", "DeathB", "DeathL", "DeathR"})
        spec.sequences.emplace_back(name);
    spec.texture_package = "SampleTextures";
    spec.texture = "Meadow";
    return t::banner_package(spec);
}

} // namespace

void add_character_classes(t::PackageWriter& writer, std::string_view package)
{
    if (package != "BHMod")
        return;
    t::add_script_class(writer, {.name = "SPECIES_BHMaleHuman"});
    t::add_script_class(writer, {.name = "BHHumanPawn", .declared = PAWN_DECLARED, .defaults = pawn_defaults(writer)});
}

void write_character_files(t::InstallWriter& install)
{
    install.package("Animations", "BH_Characters.ukx", body_package());
    install.file("System/BHCharacters.upl",
                 "[Public]\n"
                 "Player=(DefaultName=\"Veverede_Rariv\",Species=BHMod.SPECIES_BHMaleHuman,Mesh=BH_Characters.Fenn,"
                 "BodySkin=SampleTextures.Meadow,FaceSkin=SampleTextures.Meadow,Ragdoll=BH_Fenn,"
                 "Portrait=SampleTextures.Meadow,Menu=SP;MP)\n");
    install.file("KarmaData/BH_Characters_Fenn.ka",
                 "<KARMA><ASSET id=\"BH_Fenn\"><MODEL id=\"pelvis_model\" type=\"dynamics_only\"/>"
                 "<PART id=\"pelvis\" model=\"pelvis_model\"/></ASSET></KARMA>\n");
}

} // namespace havenrun::sample
