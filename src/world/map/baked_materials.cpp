/*
 * Builds stored-light materials from translated standard ones and keeps one twin per source
 * material. On a miss in baked_twins, baked_material copies the standard settings, adds the detail
 * layer and stores the result through add_baked_material. Detail is read from the glow record at
 * that moment, so the record must be complete before the twin is first asked for.
 */
#include "world/map/baked_materials.hpp"

namespace world::map {

void with_detail(const MaterialTranslator& translator, MaterialKey key, render::baked::BakedExt& ext)
{
    const auto found = translator.glow_index.find(key);
    if (found == translator.glow_index.end())
        return;
    const auto& detail = translator.glow_records[found->second].detail;
    if (!detail)
        return;
    ext.flags |= render::baked::baked_flag::detail;
    ext.detail_linear = detail->linear;
    ext.detail_offset = detail->offset;
    ext.detail = detail->texture;
}

render::gpu::StandardMaterial standard_settings(const MaterialTranslator& translator, const StandardHandle& material)
{
    if (const render::gpu::StandardMaterial* found = translator.standards->get(material))
        return *found;
    return {};
}

// Uses translator.baked without a check, so callers must know the store exists, as baked_material
// does. Without a source no alias is registered.
BakedHandle add_baked_material(MaterialTranslator& translator, render::gpu::StandardMaterial base,
                               const render::baked::BakedExt& ext, std::optional<MaterialKey> source)
{
    base.version = 0;
    const BakedHandle handle = translator.baked->add(render::baked::BakedMaterial{std::move(base), ext, 0});
    if (source)
        alias_material(translator, *source, {1, handle});
    return handle;
}

std::optional<BakedHandle> baked_material(MaterialTranslator& translator, const StandardHandle& material)
{
    if (!translator.baked)
        return std::nullopt;
    const MaterialKey key = material_key(material);
    if (const auto known = translator.baked_twins.find(key); known != translator.baked_twins.end())
        return known->second;
    render::baked::BakedExt ext;
    with_detail(translator, key, ext);
    const BakedHandle twin = add_baked_material(translator, standard_settings(translator, material), ext, key);
    translator.baked_twins.emplace(key, twin);
    return twin;
}

} // namespace world::map
