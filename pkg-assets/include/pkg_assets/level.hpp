#pragma once
// Level data of map packages.
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace pkg_assets::level {

// ---- Level actor list: the actor array of a map package's Level export ----

struct LevelActors {
    std::optional<std::size_t> bsp_model;      // export of class "Model" named by the level
    std::vector<std::size_t> actors;           // export slots in slot order, first occurrence kept
    std::unordered_set<std::size_t> actor_set; // the same indices
    std::size_t level_export = 0;
    std::uint32_t slot_count = 0;
    std::uint32_t null_slots = 0;
    std::uint32_t import_slots = 0;
};

// Decodes the actor list; the package's level slot runs it once (package::level_actor_slice).
std::expected<LevelActors, std::string> build_actor_list(const package::Package& package);
// Reads past the level URL from its first string and returns the model reference that follows.
reader::Result<package::ObjectRef> read_model_ref(reader::ByteReader& reader);

// ---- end of the level actor list ----

} // namespace pkg_assets::level
