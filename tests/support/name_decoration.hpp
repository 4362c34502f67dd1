#pragma once
// Copies of an install whose object names carry text that would forge log
// fields if any event printed them bare: every package's ordinary objects
// (textures, materials, meshes, sounds, actors, emitters...) get the same
// suffix, in every package that names them, so references between packages
// still meet. Classes, properties, functions, packages and the like keep their
// names, so the program still reads the data.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_names {

// Text that breaks out of a bare field in every way a name could: a blank, a
// would-be field, a quote, a list and a vector.
inline constexpr std::string_view FORGING_SUFFIX = " forged=1 \"q [l](v),c";

// The lower-cased names of the ordinary objects the packages export.
std::set<std::string> ordinary_object_names(const std::vector<std::vector<std::uint8_t>>& packages);

// The package with `suffix` added to every name in `names` (lower-cased), its
// name table written anew at the end of the file; an error text when it cannot be read.
std::expected<std::vector<std::uint8_t>, std::string> with_decorated_names(std::span<const std::uint8_t> package,
                                                                          const std::set<std::string>& names,
                                                                          std::string_view suffix);

// Copies the install at `from` to `to` with every package's ordinary object
// names decorated; the number of packages changed, or an error text.
std::expected<std::size_t, std::string> copy_with_decorated_names(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to,
                                                                   std::string_view suffix = FORGING_SUFFIX);

} // namespace test_names
