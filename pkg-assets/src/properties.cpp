/*
 * Decodes tagged property lists from the bytes of a package's exports into typed values, and
 * offers lookups over the result. The central path is parse_list, which reads one tag after
 * another until the name "None" and hands each value to read_value, to read_struct_array or, for a
 * struct, first to try_struct_props, which calls parse_list again one level deeper. The entry
 * points build a ListRead that carries the tag budget and the remembered struct attempts through
 * that recursion. Arrays mostly stay as raw bytes with a count, and the array_ helpers and
 * object_path_list decode them later, when the caller knows the element type. Failures travel up
 * as ReadError values with a byte position.
 */
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>

namespace pkg_assets::properties {
namespace {

using reader::Bytes;
using reader::ReadError;
using reader::Result;

// Values of the low four bits of a tag's info byte. A type without a case in read_value is not an
// error: its bytes are kept as Other, so the rest of the list can still be read.
constexpr std::uint8_t type_byte = 1, type_int = 2, type_bool = 3, type_float = 4, type_object = 5, type_name = 6,
                       type_class = 8, type_array = 9, type_struct = 10, type_string = 13;
constexpr std::int64_t max_struct_array_count = 100'000;
constexpr std::uint32_t state_frame_flag = 0x02000000u;

std::unexpected<ReadError> fail(std::string text, std::size_t position)
{
    return std::unexpected(reader::message_error(std::move(text), position));
}

// An error met inside a value's own reader, moved to the outer reader's terms.
ReadError shifted(ReadError error, std::size_t base)
{
    error.position += base;
    return error;
}

// Takes an owned copy, so a stored value does not depend on the lifetime of the bytes it was read
// from.
std::vector<std::uint8_t> copy_of(Bytes bytes)
{
    return {bytes.begin(), bytes.end()};
}

bool in_names(std::span<const std::string_view> names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return eq_ignore_case(n, name); });
}

// Turns the three-bit size code of a tag into a byte count. Codes 0 to 4 are fixed sizes and
// consume nothing; codes 5, 6 and 7 read the size from the stream as one byte, two bytes or a
// signed four-byte integer. Code 3 gives 12 at once, while code 5 followed by the byte 40 gives
// 40.
Result<std::size_t> read_size(ByteReader& r, unsigned size_code)
{
    static constexpr std::array<std::size_t, 5> fixed{1, 2, 4, 12, 16};
    if (size_code < fixed.size())
        return fixed[size_code];
    if (size_code == 5) {
        const auto size = reader::read_u8(r);
        if (!size)
            return std::unexpected(size.error());
        return std::size_t{*size};
    }
    if (size_code == 6) {
        const auto size = reader::read_u16(r);
        if (!size)
            return std::unexpected(size.error());
        return std::size_t{*size};
    }
    const std::size_t at = r.position();
    const auto size = reader::read_i32(r);
    if (!size)
        return std::unexpected(size.error());
    if (*size < 0)
        return fail(fmt::format("negative property size {}", *size), at);
    return static_cast<std::size_t>(*size);
}

// The first byte tells the width: below 0x80 it is the index itself, below 0xC0 one more byte
// follows, otherwise three more. The two top bits are masked off and the remaining bytes are
// appended high byte first, so 0x81 0x05 gives (1 << 8) | 5 = 261.
Result<std::uint32_t> read_array_index(ByteReader& r)
{
    const auto b0 = reader::read_u8(r);
    if (!b0)
        return std::unexpected(b0.error());
    if (*b0 < 0x80)
        return std::uint32_t{*b0};
    const std::size_t extra = *b0 < 0xC0 ? 1 : 3;
    const auto rest = reader::read_bytes(r, extra);
    if (!rest)
        return std::unexpected(rest.error());
    std::uint32_t index = *b0 & 0x3Fu;
    for (std::uint8_t b : *rest)
        index = (index << 8) | b;
    return index;
}

// Callers pass the result straight to name_text, so the range is checked here. The position is
// taken before the read so that an error points at the index itself and not past it.
Result<std::int32_t> read_checked_name(const Package& package, ByteReader& r, std::string_view what)
{
    const std::size_t at = r.position();
    const auto index = reader::read_compact_index(r);
    if (!index)
        return index;
    if (*index < 0 || static_cast<std::size_t>(*index) >= package.names.size())
        return fail(fmt::format("{} {} out of range", what, *index), at);
    return index;
}

// Catches a declared size larger than what the value used. It applies to object, class, name and
// string values; the reported position is relative to the value and is moved by shifted in
// parse_list.
Result<void> require_consumed(const ByteReader& value, std::uint8_t type)
{
    if (value.remaining() != 0)
        return fail(fmt::format("value of type {} left {} of {} bytes unread", type, value.remaining(), value.size()),
                    value.position());
    return {};
}

// Expects lower_name in lower case. The three known structs are decoded only at their exact size,
// which is also why the reads below are dereferenced without a check; another size, or another
// name, keeps the raw bytes as Struct.
Result<PropertyValue> read_struct_value(std::int32_t struct_name, std::string_view lower_name, Bytes bytes)
{
    ByteReader v(bytes);
    if (lower_name == "vector" && bytes.size() == 12) {
        Vector out;
        out.x = *reader::read_f32(v);
        out.y = *reader::read_f32(v);
        out.z = *reader::read_f32(v);
        return out;
    }
    if (lower_name == "rotator" && bytes.size() == 12) {
        Rotator out;
        out.pitch = *reader::read_i32(v);
        out.yaw = *reader::read_i32(v);
        out.roll = *reader::read_i32(v);
        return out;
    }
    // The first and third stored bytes trade places: stored bytes 10, 20, 30, 40 are passed to
    // Color as 30, 20, 10, 40.
    if (lower_name == "color" && bytes.size() == 4)
        return Color{bytes[2], bytes[1], bytes[0], bytes[3]};
    return Struct{struct_name, copy_of(bytes)};
}

// Reads one value from exactly its declared bytes; positions are the value's own.
Result<PropertyValue> read_value(const Package& package, std::uint8_t type, std::int32_t struct_name, Bytes bytes)
{
    ByteReader v(bytes);
    const std::size_t size = bytes.size();
    switch (type) {
    case type_byte:
        if (size == 1)
            return Byte{bytes[0]};
        break;
    case type_int:
        if (size == 4)
            return Int{*reader::read_i32(v)};
        break;
    case type_float:
        if (size == 4)
            return Float{*reader::read_f32(v)};
        break;
    case type_object:
    case type_class: {
        const auto ref = package::read_object_ref(v);
        if (!ref)
            return std::unexpected(ref.error());
        if (!package::ref_in_range(package, *ref))
            return fail(fmt::format("object reference {} out of range", package::debug_text(*ref)), v.position());
        if (auto done = require_consumed(v, type); !done)
            return std::unexpected(done.error());
        return Object{*ref};
    }
    case type_name: {
        const auto index = reader::read_compact_index(v);
        if (!index)
            return std::unexpected(index.error());
        if (*index < 0 || static_cast<std::size_t>(*index) >= package.names.size())
            return fail(fmt::format("name index {} out of range", *index), v.position());
        if (auto done = require_consumed(v, type); !done)
            return std::unexpected(done.error());
        return Name{*index};
    }
    case type_array: {
        const auto count = reader::read_compact_index(v);
        if (!count)
            return std::unexpected(count.error());
        // A negative count is stored as 0. The bytes after the count are kept undecoded, since the
        // tag does not say what the elements are.
        return Array{static_cast<std::uint32_t>(std::max(*count, 0)), copy_of(bytes.subspan(v.position()))};
    }
    case type_struct:
        return read_struct_value(struct_name, lower_ascii(package::name_text(package, struct_name)), bytes);
    case type_string: {
        auto text = reader::read_fstring(v);
        if (!text)
            return std::unexpected(text.error());
        if (auto done = require_consumed(v, type); !done)
            return std::unexpected(done.error());
        return Str{std::move(*text)};
    }
    default:
        break;
    }
    return Other{type, copy_of(bytes)};
}

// One read over one slice. A struct's nested-list attempt from a given start and depth always ends
// the same way, so its outcome is remembered: crafted runs of struct headers would otherwise make the
// attempts overlap and retry each other without end. On top of that one read may parse only so many
// tags, nested attempts included, which keeps the work of a hostile read linear in its bytes while
// real lists, read about once each, stay far below the limit.
struct ListRead {
    ListRead(const Package& package, std::size_t slice_size) : package(package), tags_left(tag_budget(slice_size)) {}

    // Grows linearly with the slice, one tag per byte for each permitted depth, and the constant
    // leaves room for tiny slices: an empty slice still gets 4096 tags.
    static std::size_t tag_budget(std::size_t slice_size) { return slice_size * (max_struct_depth + 1) + 4096; }

    const Package& package;
    // Falls by one for each tag started, the closing "None" included, and is shared by the outer
    // list and the lists nested in it.
    std::size_t tags_left;
    // Key: start position and depth; value: where the nested list ended, none when it failed.
    std::unordered_map<std::uint64_t, std::optional<std::size_t>> attempts;
};

// Packs both numbers into one key without collisions. The largest depth passed is max_struct_depth
// + 1, which is below the multiplier, so two different pairs cannot give the same sum.
std::uint64_t attempt_key(std::size_t start, int depth)
{
    return static_cast<std::uint64_t>(start) * (max_struct_depth + 2) + static_cast<std::uint64_t>(depth);
}

Result<PropertyList> parse_list(ListRead& read, ByteReader& r, std::span<const std::string_view> struct_arrays,
                                int depth);

// Reads an array whose elements are each a complete property list closed by its own "None". The
// tag's declared size is not consulted; the outer list goes on where the last element ended. One
// failing element fails the array and with it the outer list.
Result<PropertyValue> read_struct_array(ListRead& read, ByteReader& r, int depth)
{
    const std::size_t at = r.position();
    const auto count = reader::read_compact_index(r);
    if (!count)
        return std::unexpected(count.error());
    // The cast makes a negative count a huge unsigned number, so this one comparison rejects both
    // ends: -1 becomes 4294967295. The loop below can then rely on a count from 0 to 100000.
    if (static_cast<std::uint32_t>(*count) > max_struct_array_count)
        return fail(fmt::format("struct array count {}", *count), at);
    StructArray out;
    // The count comes from the data, so the reservation is capped by the bytes left: a count of
    // 50000 with 200 bytes remaining reserves 200 slots. An element needs at least one byte for
    // its closing name.
    out.elements.reserve(std::min<std::size_t>(static_cast<std::size_t>(*count), r.remaining()));
    for (std::int32_t i = 0; i < *count; ++i) {
        // Elements get an empty name list, so an array inside an element is read as a plain Array
        // even when its name is one that was asked for at the top level.
        auto element = parse_list(read, r, {}, depth + 1);
        if (!element)
            return std::unexpected(element.error());
        out.elements.push_back(std::move(*element));
    }
    return out;
}

// A struct whose bytes form a nested tagged list; none when it must be read raw.
std::optional<StructProps> try_struct_props(ListRead& read, ByteReader& r, std::int32_t struct_name,
                                            std::size_t size, int depth, PropertyList& outer)
{
    const std::size_t start = r.position();
    const std::size_t declared_end = start + size;
    const std::uint64_t key = attempt_key(start, depth + 1);
    // Only a known failure, or a known end short of the declared one, saves the work. The map
    // holds the end position and not the parsed list, so a known success is parsed again to obtain
    // its properties.
    if (const auto known = read.attempts.find(key); known != read.attempts.end())
        if (!known->second || *known->second < declared_end)
            return std::nullopt;
    auto nested = parse_list(read, r, {}, depth + 1);
    // Recorded before the outcome is judged against declared_end, because a later tag may reach
    // the same start and depth with a different declared size.
    read.attempts[key] = nested ? std::optional<std::size_t>(r.position()) : std::nullopt;
    if (!nested || r.position() < declared_end) {
        r.set_position(start);
        return std::nullopt;
    }
    if (r.position() > declared_end)
        outer.overruns += 1;
    // Overruns inside the nested list are added to its parent, so the outermost list ends up with
    // the total through its nested structs.
    outer.overruns += nested->overruns;
    return StructProps{struct_name, std::move(*nested)};
}

// Reads the parts of a tag in their stored order: name index, info byte, struct name for structs,
// size, array index, value. Each part's presence or width depends on the ones before it, so the
// order of these reads cannot change. Any error drops the properties gathered so far, as a list is
// returned only once its "None" is found.
Result<PropertyList> parse_list(ListRead& read, ByteReader& r, std::span<const std::string_view> struct_arrays,
                                int depth)
{
    const Package& package = read.package;
    // This bounds the recursion. For a struct the failure is absorbed by try_struct_props and the
    // struct falls back to raw bytes; for a struct array element it fails the enclosing list.
    if (depth > max_struct_depth)
        return fail(fmt::format("property lists nested deeper than {}", max_struct_depth), r.position());
    PropertyList list;
    for (;;) {
        // Once spent, every list of the read fails, nested attempts too, so the read ends here.
        if (read.tags_left == 0)
            return fail("property list too costly to read", r.position());
        --read.tags_left;
        const auto name_index = read_checked_name(package, r, "property name index");
        if (!name_index)
            return std::unexpected(name_index.error());
        const std::string_view property_name = package::name_text(package, *name_index);
        if (eq_ignore_case(property_name, "None")) {
            // The position just after the terminator, counted in the reader's own slice;
            // find_defaults_block compares it with the slice size.
            list.end = r.position();
            return list;
        }
        const auto info = reader::read_u8(r);
        if (!info)
            return std::unexpected(info.error());
        // The low four bits hold the type, the next three the size code, and the top bit marks a
        // stored array index. For example 0xA2 is type 2 (int), size code 2 (4 bytes), with an
        // array index following.
        const std::uint8_t type = *info & 0x0F;
        std::int32_t struct_name = 0;
        if (type == type_struct) {
            const auto struct_index = read_checked_name(package, r, "struct name index");
            if (!struct_index)
                return std::unexpected(struct_index.error());
            struct_name = *struct_index;
        }
        const auto size = read_size(r, (*info >> 4) & 0x07);
        if (!size)
            return std::unexpected(size.error());
        std::uint32_t array_index = 0;
        // For a bool the top bit is the value itself, so no index may be read for it; doing so
        // would swallow the start of the next tag.
        if ((*info & 0x80) && type != type_bool) {
            const auto index = read_array_index(r);
            if (!index)
                return std::unexpected(index.error());
            array_index = *index;
        }
        Property property{*name_index, array_index, Bool{}};
        if (type == type_array && !struct_arrays.empty() && in_names(struct_arrays, property_name)) {
            auto value = read_struct_array(read, r, depth);
            if (!value)
                return std::unexpected(value.error());
            property.value = std::move(*value);
            list.properties.push_back(std::move(property));
            continue;
        }
        // A bool has no value bytes, whatever size its tag declares. The size was still read
        // above, because size codes 5 to 7 occupy bytes in the stream that must be passed over.
        if (type == type_bool) {
            property.value = Bool{(*info & 0x80) != 0};
            list.properties.push_back(std::move(property));
            continue;
        }
        if (type == type_struct) {
            const std::string lower = lower_ascii(package::name_text(package, struct_name));
            // These three are stored as plain numbers and go directly to read_value. Trying them
            // as nested lists could mistake their numbers for tags.
            if (lower != "vector" && lower != "rotator" && lower != "color") {
                if (auto nested = try_struct_props(read, r, struct_name, *size, depth, list)) {
                    property.value = std::move(*nested);
                    list.properties.push_back(std::move(property));
                    continue;
                }
            }
        }
        const std::size_t value_start = r.position();
        // Taking exactly the declared bytes keeps the list in step: the next tag starts at
        // value_start + size however read_value interprets the content.
        const auto bytes = reader::read_bytes(r, *size);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto value = read_value(package, type, struct_name, *bytes);
        // read_value counts positions from the value's first byte, so an error at byte 3 of a
        // value starting at 200 is reported at 203.
        if (!value)
            return std::unexpected(shifted(value.error(), value_start));
        property.value = std::move(*value);
        list.properties.push_back(std::move(property));
    }
}

// Moves the reader past the data that precedes the property list when state_frame_flag is set. The
// final index is present only when the first one is nonzero, so the first has to be kept until the
// end.
Result<void> skip_state_frame(ByteReader& r)
{
    const auto node = reader::read_compact_index(r);
    if (!node)
        return std::unexpected(node.error());
    if (auto second = reader::read_compact_index(r); !second)
        return std::unexpected(second.error());
    if (auto skipped = reader::read_bytes(r, 8); !skipped)
        return std::unexpected(skipped.error());
    if (auto skipped = reader::read_bytes(r, 4); !skipped)
        return std::unexpected(skipped.error());
    if (*node != 0)
        if (auto last = reader::read_compact_index(r); !last)
            return std::unexpected(last.error());
    return {};
}

// Scores how unlikely it is that a list was parsed from its true start; lower is better. It looks
// at the top-level properties only and does not descend into nested lists.
std::size_t suspicion(const Package& package, const PropertyList& list)
{
    std::size_t score = 0;
    for (const Property& p : list.properties) {
        // Type 7 has no case in read_value and so becomes Other even in a well-formed list, which
        // is why it costs nothing. Other types land here through a size mismatch or an unlisted
        // type number.
        if (const auto* other = std::get_if<Other>(&p.value); other && other->type != 7)
            ++score;
        if (const auto* raw = std::get_if<Struct>(&p.value)) {
            const std::string lower = lower_ascii(package::name_text(package, raw->struct_name));
            // A struct with one of these names is still a raw Struct only if its size was not the
            // expected one, such as a vector declared with 16 bytes.
            if (lower == "color" || lower == "vector" || lower == "rotator")
                ++score;
        }
    }
    return score;
}

// The set must hold lower-case names, as declared_property_names stores them. An empty list
// passes, so the caller tests for that separately.
bool all_names_known(const Package& package, const PropertyList& list, const std::unordered_set<std::string>& known)
{
    return std::all_of(list.properties.begin(), list.properties.end(), [&](const Property& p) {
        return known.contains(lower_ascii(package::name_text(package, p.name)));
    });
}

// Calls fn for each element attempt of an Array value, at most count times, while bytes remain.
template <typename Fn>
void for_each_array_element(const PropertyValue& value, Fn&& fn)
{
    const auto* array = std::get_if<Array>(&value);
    if (!array)
        return;
    ByteReader r(array->bytes);
    for (std::uint32_t i = 0; i < array->count && !r.at_end(); ++i)
        if (!fn(r))
            return;
}

} // namespace

bool eq_ignore_case(std::string_view a, std::string_view b)
{
    return text::equals_ignoring_ascii_case(a, b);
}

std::string lower_ascii(std::string_view text)
{
    return text::ascii_lower(text);
}

// Starts at the reader's current position and, on success, leaves it just past the closing "None".
// The budget is based on the reader's full size, not on what remains.
Result<PropertyList> parse_property_list(const Package& package, ByteReader& reader,
                                         std::span<const std::string_view> struct_array_names)
{
    ListRead read(package, reader.size());
    return parse_list(read, reader, struct_array_names, 0);
}

// The names select the arrays to be read as lists of property lists; they apply to the top level
// only and are matched without regard to case.
Result<PropertyList> read_properties_at(const Package& package, std::size_t export_index,
                                        std::span<const std::string_view> struct_array_names)
{
    ByteReader r(package::export_data(package, export_index));
    if (export_index < package.exports.size() && (package.exports[export_index].flags & state_frame_flag))
        if (auto skipped = skip_state_frame(r); !skipped)
            return std::unexpected(skipped.error());
    ListRead read(package, r.size());
    return parse_list(read, r, struct_array_names, 0);
}

// Chooses by class which arrays hold tagged lists, since the tag itself does not tell. Class names
// are compared with exact case. For other classes arrays stay raw, and array_items can decode them
// afterwards.
Result<PropertyList> export_properties(const Package& package, std::size_t export_index)
{
    static constexpr std::array<std::string_view, 1> terrain{"DecoLayers"};
    static constexpr std::array<std::string_view, 3> beam{"BeamEndPoints", "LFScaleFactors", "HFScaleFactors"};
    static constexpr std::array<std::string_view, 1> static_mesh{"Materials"};
    const std::string_view class_name = package::export_class_name(package, export_index);
    if (class_name == "TerrainInfo")
        return read_properties_at(package, export_index, terrain);
    if (class_name == "BeamEmitter")
        return read_properties_at(package, export_index, beam);
    if (class_name == "StaticMesh")
        return read_properties_at(package, export_index, static_mesh);
    return read_properties_at(package, export_index, {});
}

// Finds where a property list starts in an export by trying each offset. A candidate must end
// exactly at the end of the data, be non-empty and use only known names. The lowest suspicion
// wins, then the larger number of properties, then the earlier offset: a list of 5 properties with
// score 0 beats one of 9 with score 1.
std::optional<DefaultsBlock> find_defaults_block(const Package& package, std::size_t export_index,
                                                 const std::unordered_set<std::string>& known_names)
{
    // Without known names no non-empty list could qualify, so the scan is skipped.
    if (known_names.empty())
        return std::nullopt;
    const Bytes data = package::export_data(package, export_index);
    std::optional<DefaultsBlock> best;
    std::size_t best_score = 0;
    // Every offset reads the same slice, so nested attempts met before are already known.
    ListRead read(package, data.size());
    for (std::size_t offset = 0; offset < data.size(); ++offset) {
        // Each offset is a read of its own; outcomes remembered while spending the budget are not kept.
        if (read.tags_left == 0)
            read.attempts.clear();
        read.tags_left = ListRead::tag_budget(data.size());
        // The reader covers the whole slice and merely begins at offset, so positions mean the
        // same for each attempt. The shared attempts map and the comparison with data.size() both
        // rely on this.
        ByteReader r(data, offset);
        auto list = parse_list(read, r, {}, 0);
        if (!list || list->end != data.size() || list->properties.empty() ||
            !all_names_known(package, *list, known_names))
            continue;
        const std::size_t score = suspicion(package, *list);
        const bool better = !best || score < best_score ||
                            (score == best_score && list->properties.size() > best->list.properties.size());
        if (better) {
            best_score = score;
            best = DefaultsBlock{std::move(*list), offset};
        }
    }
    return best;
}

// Returns the first match in list order, or null. The pointer refers into the list and is valid
// only while the list lives and its properties are not changed.
const Property* find_property_at(const PropertyList& list, const Package& package, std::string_view name,
                                 std::uint32_t array_index)
{
    for (const Property& p : list.properties)
        if (p.array_index == array_index && eq_ignore_case(package::name_text(package, p.name), name))
            return &p;
    return nullptr;
}

// Index 0 is also what a tag without a stored index gets, so this finds ordinary single properties
// and the first entry of an indexed one.
const Property* find_property(const PropertyList& list, const Package& package, std::string_view name)
{
    return find_property_at(list, package, name, 0);
}

// Decodes a raw Array as consecutive property lists. All elements share one budget sized to the
// array's bytes. The first unreadable element ends the loop, and the items before it are returned.
std::vector<PropertyList> array_items(const Package& package, const Property& property)
{
    std::vector<PropertyList> items;
    const auto* array = std::get_if<Array>(&property.value);
    ListRead read(package, array ? array->bytes.size() : 0);
    for_each_array_element(property.value, [&](ByteReader& r) {
        auto list = parse_list(read, r, {}, 0);
        if (!list)
            return false;
        items.push_back(std::move(*list));
        return true;
    });
    return items;
}

// Stops at the first unreadable string and returns those before it. Empty strings are kept, so up
// to that point the results line up with the element indices.
std::vector<std::string> array_strings(const PropertyValue& value)
{
    std::vector<std::string> strings;
    for_each_array_element(value, [&](ByteReader& r) {
        auto text = reader::read_fstring(r);
        if (!text)
            return false;
        strings.push_back(std::move(*text));
        return true;
    });
    return strings;
}

// Leaves out empty and unreadable strings and carries on after them, so a result's position need
// not match its element index.
std::vector<std::string> array_nonempty_strings(const PropertyValue& value)
{
    std::vector<std::string> strings;
    for_each_array_element(value, [&](ByteReader& r) {
        if (auto text = reader::read_fstring(r); text && !text->empty())
            strings.push_back(std::move(*text));
        return true;
    });
    return strings;
}

// Null, unreadable and out-of-range references are left out without ending the loop. Paths to the
// package's own exports get the package name in front, so an export path "A.B" in package "P"
// becomes "P.A.B"; import paths are used as written.
std::vector<std::string> object_path_list(const package::LoadedPackage& package, const PropertyValue& value)
{
    std::vector<std::string> paths;
    for_each_array_element(value, [&](ByteReader& r) {
        const auto ref = package::read_object_ref(r);
        if (!ref || ref->is_null() || !package::ref_in_range(package, *ref))
            return true;
        const std::string path = package::write_object_path(package, *ref);
        paths.push_back(ref->is_import() ? path : package.name + "." + path);
        return true;
    });
    return paths;
}

std::vector<std::string> array_object_names(const Package& package, const PropertyValue& value)
{
    std::vector<std::string> names;
    for_each_array_element(value, [&](ByteReader& r) {
        const auto ref = package::read_object_ref(r);
        if (!ref)
            return false;
        names.emplace_back(package::name(package, *ref));
        return true;
    });
    return names;
}

std::vector<std::string> array_names(const Package& package, const PropertyValue& value)
{
    std::vector<std::string> names;
    for_each_array_element(value, [&](ByteReader& r) {
        const auto index = reader::read_compact_index(r);
        if (!index)
            return false;
        names.emplace_back(package::name_text(package, *index));
        return true;
    });
    return names;
}

// Compares with exact case. "Enum" and "IntProperty" give false, while "Texture" gives true.
bool is_plain_class_name(std::string_view class_name)
{
    static constexpr std::array<std::string_view, 7> meta{"Class", "State",    "Const",     "Struct",
                                                          "Function", "Enum", "TextBuffer"};
    if (std::find(meta.begin(), meta.end(), class_name) != meta.end())
        return false;
    return !class_name.ends_with("Property");
}

// Adds to the set without clearing it, so calls for several packages can collect into one set. The
// names are stored in lower case, the form find_defaults_block looks up.
void declared_property_names(const Package& package, std::unordered_set<std::string>& names)
{
    for (std::size_t i = 0; i < package.exports.size(); ++i) {
        const package::Export& entry = package.exports[i];
        // Only direct children of a "Class" export count, so a property whose outer is a function
        // or a struct is passed over.
        if (!entry.outer.is_export() || package::export_class_name(package, entry.outer.index) != "Class")
            continue;
        if (entry.class_ref.is_null() || !package::name(package, entry.class_ref).ends_with("Property"))
            continue;
        names.insert(lower_ascii(package::export_name(package, i)));
    }
}

} // namespace pkg_assets::properties
