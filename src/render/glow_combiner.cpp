/*
 * Evaluates a combiner's stage animation at a given time on a copy of its static block, so
 * movement never accumulates from call to call, and turns the resulting offsets into log text.
 */
#include "render/glow_combiner.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace render::glow {

combiner::CombParams comb_params_at(const combiner::CombSource& source, float t)
{
    combiner::CombParams params = source.params;
    const std::size_t lists = std::min(source.stage_mods.size(), combiner::MAX_STAGES);
    for (std::size_t i = 0; i < lists; ++i) {
        if (source.stage_mods[i].empty())
            continue;
        const pkg_assets::material::UvTransform uv = pkg_assets::material::eval_modifiers(source.stage_mods[i], t);
        params.stages[i].linear = {uv.a, uv.b, uv.c, uv.d};
        params.stages[i].offset = {uv.e, uv.f, 0.0f, 0.0f};
    }
    return params;
}

std::vector<std::string> format_stage_offsets(const combiner::CombParams& params, std::size_t first, std::size_t end)
{
    std::vector<std::string> texts;
    // An end of 12 still stops after the eighth stage, and a first at or past the limit gives an
    // empty list.
    for (std::size_t i = first; i < std::min(end, combiner::MAX_STAGES); ++i)
        texts.push_back(fmt::format("({:.4f},{:.4f})", params.stages[i].offset[0], params.stages[i].offset[1]));
    return texts;
}

} // namespace render::glow
