/*
 * Reads two kinds of export: a sound with its raw data, and a list of references to sounds. Both
 * start behind the property list, check a stored size or count before using it, and then require
 * the data to end exactly there. An error at any step is passed on and no partial result is
 * returned.
 */
#include "pkg_assets/sound.hpp"

#include "asset_reads.hpp"
#include "pkg_assets/properties.hpp"

#include <fmt/format.h>

namespace pkg_assets::sound {
namespace {

using reader::ByteReader;
using reader::Result;

// Inclusive upper limit, checked before any references are read.
constexpr std::int32_t max_group_members = 1024;

// A reader past the export's property list, which is dropped.
Result<ByteReader> reader_after_properties(const package::Package& package, std::size_t export_index)
{
    ByteReader reader(package::export_data(package, export_index));
    // Parsing is what moves the reader, so the returned reader stands at the first byte behind the
    // properties.
    if (auto list = properties::parse_property_list(package, reader); !list)
        return std::unexpected(list.error());
    return reader;
}

// Turns leftover bytes into an error, so a misread layout does not pass as a result.
Result<void> expect_end(const ByteReader& reader)
{
    if (!reader.at_end())
        return std::unexpected(reader.error(fmt::format("{} bytes left over", reader.remaining())));
    return {};
}

} // namespace

Result<SoundExport> read_sound(const package::Package& package, std::size_t export_index)
{
    auto reader = reader_after_properties(package, export_index);
    if (!reader)
        return std::unexpected(reader.error());
    const auto name_index = reader::read_compact_index(*reader);
    if (!name_index)
        return std::unexpected(name_index.error());
    if (!asset_reads::name_index_valid(package, *name_index))
        return std::unexpected(reader->error(fmt::format("bad FileType name index {}", *name_index)));
    SoundExport sound;
    sound.file_type = package::name_text(package, *name_index);
    const auto weight = reader::read_f32(*reader);
    if (!weight)
        return std::unexpected(weight.error());
    sound.weight = *weight;
    // The value is not kept, but its four bytes lie in front of the size.
    if (auto skip = reader::read_u32(*reader); !skip)
        return std::unexpected(skip.error());
    const auto size = reader::read_compact_index(*reader);
    if (!size)
        return std::unexpected(size.error());
    // The sign is tested first because a negative size would become huge when cast. A size of 100
    // with 80 bytes left is rejected here, while 80 passes and uses up the data.
    if (*size < 0 || static_cast<std::size_t>(*size) > reader->remaining())
        return std::unexpected(reader->error(fmt::format("bad data size {}", *size)));
    const auto data = reader::read_bytes(*reader, static_cast<std::size_t>(*size));
    if (!data)
        return std::unexpected(data.error());
    // Copied, so the result owns its bytes and does not depend on the reader's data.
    sound.data.assign(data->begin(), data->end());
    if (auto end = expect_end(*reader); !end)
        return std::unexpected(end.error());
    return sound;
}

Result<std::vector<package::ObjectRef>> read_sound_list(const package::Package& package, std::size_t export_index)
{
    auto reader = reader_after_properties(package, export_index);
    if (!reader)
        return std::unexpected(reader.error());
    const auto count = reader::read_compact_index(*reader);
    if (!count)
        return std::unexpected(count.error());
    // Zero is allowed and gives an empty list.
    if (*count < 0 || *count > max_group_members)
        return std::unexpected(reader->error(fmt::format("bad sound count {}", *count)));
    auto members = package::read_object_refs(*reader, *count);
    if (!members)
        return std::unexpected(members.error());
    if (auto end = expect_end(*reader); !end)
        return std::unexpected(end.error());
    // Moves the vector out of the local result instead of copying it.
    return std::move(*members);
}

} // namespace pkg_assets::sound
