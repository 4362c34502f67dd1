#pragma once
// Counts read from export data, tested before they size anything.
#include "pkg_assets/reader.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace pkg_assets::asset_counts {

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

} // namespace pkg_assets::asset_counts
