#pragma once
// The kinds of mark by the names the event log gives them, with the
// served-game decal class behind each. Plain names only, so that tools
// writing installs can list what the decal library looks up.
#include <array>
#include <string_view>

namespace render::decals {

struct DecalKindRow {
    std::string_view name;
    std::string_view decal_class; // "Package.Class"
};

// In the order of the kinds' values.
inline constexpr std::array<DecalKindRow, 21> decal_kind_table = {{
    {"WallSplat", "QVEffects.QVBloodSplatter"},
    {"Drip", "QVEffects.QVSmallBloodDrops"},
    {"FloorSplat", "BHMod.BHBloodSplatterDecal"},
    {"Streak", "BHMod.BHBloodStreakDecal"},
    {"Vomit", "BHMod.VomitDecal"},
    {"Scorch", "BHMod.FlameThrowerBurnMark"},
    {"RocketMark", "QVEffects.RocketMarkDirt"},
    {"BulletHole", "QVEffects.BulletHoleDirt"},
    {"BulletHoleConcrete", "QVEffects.BulletHoleConcrete"},
    {"BulletHoleMetal", "QVEffects.BulletHoleMetal"},
    {"BulletHoleWood", "QVEffects.BulletHoleWood"},
    {"BulletHoleFlesh", "QVEffects.BulletHoleFlesh"},
    {"BulletHoleIce", "QVEffects.BulletHoleIce"},
    {"BulletHoleSnow", "QVEffects.BulletHoleSnow"},
    {"BulletHoleMetalArmor", "QVEffects.BulletHoleMetalArmor"},
    {"BulletHoleCloth", "QVEffects.BulletHoleCloth"},
    {"NadeScorch", "BHMod.BHScorchMark"},
    {"MedicNade", "BHMod.MedicNadeDecal"},
    {"BurnSmall", "BHMod.FlameThrowerBurnMark_Small"},
    {"BurnMedium", "BHMod.FlameThrowerBurnMark_Medium"},
    {"BurnLarge", "BHMod.FlameThrowerBurnMark_Large"},
}};

} // namespace render::decals
