// The texture and material statistics at the end of the pass, and the
// translator's lists handed to the run time.
#include <fmt/format.h>

#include "main/event_log.hpp"
#include "render/glow.hpp"
#include "world/map/load.hpp"
#include "world/map/translator.hpp"
#include "world/uv_anim.hpp"

namespace world::map {

void log_textures_loaded(const MaterialTranslator& translator, const BspDrawCounts& bsp)
{
    std::uint64_t modulate = 0, additive = 0, env = 0;
    for (const auto& [key, entry] : translator.drawn_as) {
        if (entry.kind == DrawnAs::modulate)
            ++modulate;
        else if (entry.kind == DrawnAs::env)
            ++env;
        else
            ++additive;
    }
    const TextureFetch& t = translator.textures;
    havenrun::write_event(
        "textures_loaded",
        fmt::format("uploaded={} compressed={} bc_supported={} failed={} megabytes={:.1f} materials={} "
                    "materials_without_texture={} anisotropy={} modulate_materials={} additive_materials={} "
                    "bsp_modulate_polys={} bsp_additive_polys={} env_materials={} bsp_env_polys={}",
                    t.uploaded, t.compressed, t.settings.bc_supported, t.failed,
                    static_cast<double>(t.bytes) / 1'000'000.0, translator.memo.size(), translator.no_texture,
                    t.settings.anisotropy, modulate, additive, bsp.modulate, bsp.additive, env, bsp.env));
}

void hand_over_materials(MaterialTranslator& translator, const std::string& map, const BspDrawCounts& bsp,
                         core::Commands& commands)
{
    log_textures_loaded(translator, bsp);
    log_texture_lists(translator.textures, map);
    std::size_t targets = 0;
    for (const auto& entry : translator.uv_anims)
        targets += entry.targets.size();
    havenrun::write_event("uv_anims",
                          fmt::format("materials={} drawn_materials={}", translator.uv_anims.size(), targets));
    commands.insert_resource(world::uv_anim::MapUvAnims{std::move(translator.uv_anims), std::nullopt, std::nullopt});
}

render::glow::MapGlow build_map_glow(MaterialTranslator& translator)
{
    render::glow::MapGlow glow;
    glow.entries = std::move(translator.glow_records);
    glow.by_material = std::move(translator.glow_index);
    return glow;
}

} // namespace world::map
