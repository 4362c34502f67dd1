/*
 * Builds the list of actors in a package's Level export and finds the model that level refers to.
 * The export's properties are parsed first, only to learn where they end; the actor array follows
 * directly, and the model reference lies further on in the same bytes. One reader passes through
 * both, so the order of the reads is fixed. A failure up to the end of the array is an error,
 * while an unreadable model reference just leaves the model empty.
 */
#include "pkg_assets/level.hpp"

#include "pkg_assets/properties.hpp"

#include <fmt/format.h>

namespace pkg_assets::level {

// ---- Level actor list ----

namespace {

using package::ObjectRef;
using package::Package;
using reader::ByteReader;

std::optional<std::size_t> find_level_export(const Package& package)
{
    for (std::size_t i = 0; i < package.exports.size(); ++i)
        if (package::export_class_name(package, i) == "Level")
            return i;
    return std::nullopt;
}

struct ActorArray {
    std::int32_t count = 0;
    std::vector<ObjectRef> slots;
};

reader::Result<ActorArray> read_actor_array(ByteReader& r)
{
    const auto count = reader::read_i32(r);
    if (!count)
        return std::unexpected(count.error());
    // Read only to move past it. The count is checked afterwards, when the remaining bytes no
    // longer include this field.
    if (auto capacity = reader::read_i32(r); !capacity)
        return std::unexpected(capacity.error());
    // Every slot takes at least one byte.
    if (*count < 0 || static_cast<std::size_t>(*count) > r.remaining())
        return std::unexpected(r.error(fmt::format("bad actor count {}", *count)));
    auto slots = package::read_object_refs(r, *count);
    if (!slots)
        return std::unexpected(slots.error());
    return ActorArray{*count, std::move(*slots)};
}

// Gives nothing for a null or import reference, an index out of range, or an export of another
// class, so an unsuitable reference does not fail the level.
std::optional<std::size_t> model_export(const Package& package, ObjectRef ref)
{
    if (!ref.is_export() || ref.index >= package.exports.size())
        return std::nullopt;
    if (package::export_class_name(package, ref.index) != "Model")
        return std::nullopt;
    return ref.index;
}

} // namespace

std::expected<LevelActors, std::string> build_actor_list(const Package& package)
{
    const auto level = find_level_export(package);
    if (!level)
        return std::unexpected(std::string("no Level export"));
    const auto properties = properties::export_properties(package, *level);
    if (!properties)
        return std::unexpected("Level properties: " + reader::format_read_error(properties.error()));

    const reader::Bytes data = package::export_data(package, *level);
    // Taking a subspan from beyond the end is undefined, so such an offset yields an empty span
    // instead.
    const reader::Bytes rest = properties->end <= data.size() ? data.subspan(properties->end) : reader::Bytes{};
    ByteReader r(rest);
    const auto array = read_actor_array(r);
    if (!array)
        return std::unexpected("Level actor list: " + reader::format_read_error(array.error()));
    const auto model = read_model_ref(r);

    LevelActors out;
    out.level_export = *level;
    out.slot_count = static_cast<std::uint32_t>(array->count);
    for (ObjectRef slot : array->slots) {
        if (slot.is_null()) {
            ++out.null_slots;
        } else if (slot.is_import()) {
            ++out.import_slots;
        } else if (slot.index >= package.exports.size()) {
            return std::unexpected(fmt::format("actor slot refers to export {}, out of range", slot.index));
        } else if (out.actor_set.insert(slot.index).second) {
            // Only the first mention of an export is listed, in slot order. Slots 5, null, 5, 9
            // give actors 5 and 9, one null slot and a slot count of 4.
            out.actors.push_back(slot.index);
        }
    }
    if (model)
        out.bsp_model = model_export(package, *model);
    return out;
}

// Expects the reader just behind the actor array. The strings vary in length, so the reference can
// be reached only by decoding all that precedes it: four strings, a counted list of strings and
// two integers.
reader::Result<ObjectRef> read_model_ref(ByteReader& r)
{
    for (int i = 0; i < 4; ++i)
        if (auto text = reader::read_fstring(r); !text)
            return std::unexpected(text.error());
    const auto options = reader::read_compact_index(r);
    if (!options)
        return std::unexpected(options.error());
    for (std::int32_t i = 0; i < *options; ++i)
        if (auto text = reader::read_fstring(r); !text)
            return std::unexpected(text.error());
    for (int i = 0; i < 2; ++i)
        if (auto value = reader::read_i32(r); !value)
            return std::unexpected(value.error());
    return package::read_object_ref(r);
}

// ---- end of the level actor list ----

} // namespace pkg_assets::level
