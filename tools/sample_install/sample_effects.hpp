#pragma once
// The effects of the sample install: every emitter and decal class the effect
// and decal libraries look up, in script packages of the names they name,
// with the textures and the casing mesh they draw and the engine classes they
// derive from; and the effect actors of a map (an emitter and weather).
#include "sample_parts.hpp"

#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"

#include <string>
#include <vector>

namespace havenrun::sample {

// The package of the effects' textures and what each holds.
inline constexpr const char* EFFECT_TEXTURES = "SampleEffects";
// Puff: a soft grey round with alpha. Spark: an orange glow on black. Flare: a
// white glow on black, the coronas' texture. Splat and Mark: a dark red blot
// and a dark ring on neutral grey, for marks multiplied over the level. Drop:
// a thin pale streak with alpha, for rain.
ByteVec effect_texture_package();

// The engine's emitter and weather classes, and the settings of decal classes
// declared on Projector (which `classes` must already hold).
void add_effect_engine_classes(std::vector<t::ScriptClass>& classes);

struct ScriptPackage {
    std::string name; // "BHMod" for System/BHMod.u
    ByteVec bytes;
};
// Every class of the effect and decal libraries' tables, grouped by package:
// emitters of sparks, smoke and casings (the casing mesh named `casing` in
// package `meshes`), and decals casting a splat or a mark.
std::vector<ScriptPackage> effect_script_packages(const char* meshes, const char* casing);

// A casing-sized box in one section, for the casing emitter.
t::StaticMeshSpec casing_mesh();

// The map actors below take `textures`, the map's import of EFFECT_TEXTURES.
// A fountain of sparks at `at` that the event `tag` bursts.
void add_map_emitter(t::LevelBuilder& level, std::int32_t textures, const t::Vec3& at, const char* tag);
// Weather around the viewer: rain (type 0) of drops, or dust (type 2) of puffs.
void add_weather(t::LevelBuilder& level, std::int32_t textures, const t::Vec3& at, std::uint8_t type);

} // namespace havenrun::sample
