#pragma once
// Shared field reads of the asset readers: counts tested before they size
// anything, and vectors of three floats.
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include <cstdint>
#include <string_view>

namespace pkg_assets::asset_reads {

// A compact count whose elements of at least `element_size` bytes fit in what is
// left; else "<label> count <n> does not fit" at the position after the count.
// The product is taken in 64 bits so no count can wrap it.
inline reader::Result<std::size_t> read_fitting_count(reader::ByteReader& reader, std::size_t element_size,
                                                      std::string_view label)
{
    const auto count = reader::read_compact_index(reader);
    if (!count)
        return std::unexpected(count.error());
    if (*count < 0 || static_cast<std::uint64_t>(*count) * element_size > reader.remaining())
        return std::unexpected(reader.error(fmt::format("{} count {} does not fit", label, *count)));
    return static_cast<std::size_t>(*count);
}

// Skips `count` elements of `element_size` bytes (the count has been checked).
inline reader::Result<void> skip_elements(reader::ByteReader& reader, std::size_t count, std::size_t element_size)
{
    const auto skipped = reader::read_bytes(reader, count * element_size);
    if (!skipped)
        return std::unexpected(skipped.error());
    return {};
}

// Whether a name index read from data names an entry of the package's name table.
inline bool name_index_valid(const package::Package& package, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < package.names.size();
}

// Three floats X, Y, Z; running out fails at the component where the data ends.
inline reader::Result<glm::vec3> read_vec3(reader::ByteReader& reader)
{
    glm::vec3 v{};
    for (int i = 0; i < 3; ++i) {
        const auto component = reader::read_f32(reader);
        if (!component)
            return std::unexpected(component.error());
        v[i] = *component;
    }
    return v;
}

} // namespace pkg_assets::asset_reads
