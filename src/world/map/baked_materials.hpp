#pragma once
// Stored-light materials of the load pass: the baked-light twins that draw a
// static mesh part's vertex light with the frame's lights on top, and the
// baked-light materials of terrain layers and decoration. Internal to the
// level loader.
#include <optional>

#include "render/baked.hpp"
#include "render/gpu/standard.hpp"
#include "world/map/translator.hpp"

namespace world::map {

// The detail stage of the material's record (flag 8, its transform and
// texture), when the record has a detail layer; the block is left as it is otherwise.
void with_detail(const MaterialTranslator& translator, MaterialKey key, render::baked::BakedExt& ext);

// Adds a baked-light material of `base` and `ext` and registers it as derived
// from `source`, so the source's texture animation moves it too.
BakedHandle add_baked_material(MaterialTranslator& translator, render::gpu::StandardMaterial base,
                               const render::baked::BakedExt& ext, std::optional<MaterialKey> source);

// The baked-light twin of a translated material: its standard settings with
// the detail of its record, made once per material. None without a
// baked-light material store (a world without the renderer).
std::optional<BakedHandle> baked_material(MaterialTranslator& translator, const StandardHandle& material);

// The standard settings of a material, or the defaults when the store does not hold it.
render::gpu::StandardMaterial standard_settings(const MaterialTranslator& translator, const StandardHandle& material);

} // namespace world::map
