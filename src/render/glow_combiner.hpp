#pragma once
// The glow module's combiner services: a combiner's uniform block at a moment
// of its texture animation, and the log text of its stage offsets. The glow
// animation, the additive combiner animation and the level loader share them.
#include <cstddef>
#include <string>
#include <vector>

#include "render/combiner.hpp"

namespace render::glow {

// The source's static block with each stage's `linear` and offset x, y taken
// from its modifier list at t (seconds); stages without a list, lists beyond
// the eighth and every other field keep their static values.
combiner::CombParams comb_params_at(const combiner::CombSource& source, float t);

// "(x,y)" of each stage's offset in first..end (end at most 8), four decimals.
std::vector<std::string> format_stage_offsets(const combiner::CombParams& params, std::size_t first, std::size_t end);

} // namespace render::glow
