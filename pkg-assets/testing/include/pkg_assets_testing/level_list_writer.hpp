#pragma once
// The part of a Level export's data after its property list: the actor array,
// the level URL and the BSP model reference.
#include "pkg_assets_testing/bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pkg_assets::testing {

struct LevelListSpec {
    std::vector<std::int32_t> slots;  // object references in the file's signed form
    std::optional<std::int32_t> count; // written instead of slots.size()
    std::vector<std::string> url_options;
    std::int32_t model = 0; // BSP model reference
    bool with_url = true;   // false: the data ends after the slots
};

ByteVec level_actor_list(const LevelListSpec& spec);

} // namespace pkg_assets::testing
