#pragma once
// Body model loading helpers shared by everything that reads a skeleton.
#include <cstddef>
#include <optional>
#include <string_view>

#include "render/skinned/model.hpp"

namespace player::body::load {

// The first bone of the skeleton with this name, ASCII case ignored.
std::optional<std::size_t> find_bone(const render::skinned::SkinnedModel& model, std::string_view name);

} // namespace player::body::load
