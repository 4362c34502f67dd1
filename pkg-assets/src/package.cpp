/*
 * Decodes the bytes of a package file into name, import and export tables, then answers questions
 * about names, object paths, classes and raw export data. The parse runs in a fixed order: the
 * header gives the count and place of each table, names are read next because later rows are
 * checked against them, then imports, then exports. Texts and data are kept as offsets into
 * buffers the package owns, so the views handed out depend on that package staying alive. Wrapping
 * a parsed package as a loaded one adds a hash index over export paths, which path lookups probe.
 * The level's actor list is built on first request and kept in a slot the package points to.
 */
#include "pkg_assets/package.hpp"

#include "pkg_assets/level.hpp"
#include "pkg_assets/properties.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace pkg_assets::package {

// Holds a result that is built once. A once_flag can be neither copied nor moved, so the slot sits
// behind a shared pointer; as a direct member it would stop a package from being moved.
struct LevelSlot {
    std::once_flag once;
    std::optional<LevelRecord> record;
};

namespace {

using reader::Result;

// Keeps counts well inside the positive 32-bit range, so a count can be compared with signed file
// references without overflow.
constexpr std::uint32_t max_table_count = 10'000'000;
constexpr std::size_t max_path_names = 64;

std::unexpected<ReadError> fail(std::string text, std::size_t position)
{
    return std::unexpected(reader::message_error(std::move(text), position));
}

Result<std::uint32_t> read_count(ByteReader& r, std::string_view label)
{
    // The position is taken before the read so that an error points at the field itself, not past
    // it.
    const std::size_t at = r.position();
    const auto count = reader::read_u32(r);
    if (!count)
        return count;
    // The count is unsigned here but shown signed in the message: 0xFFFFFFFF is rejected and
    // reported as -1.
    if (*count > max_table_count)
        return fail(fmt::format("bad {} count {}", label, static_cast<std::int32_t>(*count)), at);
    return count;
}

Result<std::size_t> read_table_offset(ByteReader& r)
{
    const std::size_t at = r.position();
    const auto offset = reader::read_i32(r);
    if (!offset)
        return std::unexpected(offset.error());
    // An offset equal to the file size passes, which suits an empty table; a table with rows there
    // fails when its first row is read.
    if (*offset < 0 || static_cast<std::size_t>(*offset) > r.size())
        return fail(fmt::format("table offset {} outside file", *offset), at);
    return static_cast<std::size_t>(*offset);
}

Result<std::int32_t> read_name_index(ByteReader& r, std::size_t name_count)
{
    const std::size_t at = r.position();
    const auto value = reader::read_compact_index(r);
    if (!value)
        return value;
    // This check is what lets later code trust stored indices, and it needs the complete name
    // table. With no names, every index is refused.
    if (*value < 0 || static_cast<std::size_t>(*value) >= name_count)
        return fail(fmt::format("name index {} out of range (0..{})", *value, name_count), at);
    return value;
}

// Never reserve more entries than the remaining bytes could hold.
std::size_t affordable(std::uint32_t count, const ByteReader& r, std::size_t min_entry_size)
{
    // A count of 10,000,000 with 700 bytes left and rows of at least 7 bytes reserves only 100
    // entries. The count itself is not reduced, so the row loop still reports the shortage.
    return std::min<std::size_t>(count, r.remaining() / min_entry_size);
}

// Fast paths of the table readers. A row is decoded straight from the bytes when the longest
// form of the row fits in what remains and every check passes; otherwise nothing is consumed and
// the checked reading below takes the row, with its exact error.
constexpr std::size_t max_compact = 5;
// Three compact indices and one fixed 32-bit reference, 19 bytes at most. With that many left, the
// row can be decoded through a raw pointer without a length check per field.
constexpr std::size_t max_import_row = 3 * max_compact + 4;
// Five compact indices plus the fixed outer reference and flags, 33 bytes at most.
constexpr std::size_t max_export_row = 5 * max_compact + 4 + 4;

using reader::detail::decode_compact;

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor the
// pointer's alignment matters.
std::uint32_t load_u32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Reads a compact index into `out`, true when it decoded and `accept` holds for it.
template <typename Accept>
[[gnu::always_inline]] inline bool take_compact(const std::uint8_t*& p, std::int32_t& out, Accept&& accept)
{
    // On failure the pointer stays put, but `out` may already hold the refused value, so callers
    // must not use it after false.
    const std::size_t used = decode_compact(p, out);
    if (used == 0 || !accept(out))
        return false;
    p += used;
    return true;
}

// The copy allows any alignment; the caller must guarantee eight readable bytes.
std::uint64_t load_u64(const std::uint8_t* p)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// True when no byte of the `size` at `text` has its high bit set; checked eight at a time, the
// last word overlapping the one before.
bool all_ascii(const std::uint8_t* text, std::size_t size)
{
    std::uint64_t high = 0;
    if (size >= 8) {
        // For 20 bytes the loop reads words at 0 and 8 and the final load starts at 12. For
        // exactly 8 the loop does not run and the final load covers everything.
        for (std::size_t i = 0; i + 8 < size; i += 8)
            high |= load_u64(text + i);
        high |= load_u64(text + size - 8);
    } else {
        // Short texts gather in the lowest byte of the word, which the mask below also tests.
        for (std::size_t i = 0; i < size; ++i)
            high |= text[i];
    }
    return (high & 0x8080808080808080u) == 0;
}

// Adds a name that can stay in the file as it is. Each refusal comes before the reader or the
// table is touched, so read_names can start the same row again.
bool fast_name_row(ByteReader& r, Package& p)
{
    if (r.remaining() < max_compact)
        return false;
    const std::uint8_t* at = r.data().data() + r.position();
    std::int32_t length = 0;
    // At most five bytes are used and at least five remain, so the subtraction below cannot wrap.
    // The extra 4 is the flags field that follows the text.
    const std::size_t used = decode_compact(at, length);
    // Plain 8-bit names only; the others go the checked way.
    if (used == 0 || length <= 0 || static_cast<std::size_t>(length) + 4 > r.remaining() - used)
        return false;
    const std::size_t offset = r.position() + used;
    // Entries store 32-bit offsets, so text ending beyond that range has to go into the converted
    // buffer instead.
    if (offset + static_cast<std::size_t>(length) > UINT32_MAX)
        return false;
    const std::uint8_t* text = at + used;
    std::size_t size = static_cast<std::size_t>(length);
    if (!all_ascii(text, size))
        return false;
    // Flags must be read before `size` is shortened, since they sit after the full stored length,
    // terminator included.
    const std::uint32_t flags = load_u32(text + size);
    // Drops one trailing zero byte from the view: a stored length of 5 for "Core" plus its
    // terminator becomes size 4. The reader still advances by the full length.
    if (text[size - 1] == 0)
        --size;
    // ASCII is its own UTF-8: the text stays where it is in the file. The row is filled in
    // place, as a whole row copied from the stack would wait on its field-wise stores.
    NameEntry& entry = p.names.emplace_back();
    entry.offset = static_cast<std::uint32_t>(offset);
    entry.size = static_cast<std::uint32_t>(size);
    entry.flags = flags;
    r.set_position(offset + static_cast<std::size_t>(length) + 4);
    return true;
}

// The tables a reference may point into, sized by the header before any row is read: a parse
// that succeeds holds exactly that many rows.
struct RefBounds {
    // Held in 64 bits so that negating the count and comparing it with any 32-bit value are exact.
    // With 3 imports and 5 exports, values from -3 to 5 are accepted.
    std::int64_t imports = 0;
    std::int64_t exports = 0;
    // The file's signed form: v > 0 is Export(v - 1), v < 0 Import(-v - 1), 0 Null.
    bool hold(std::int32_t value) const { return value >= -imports && value <= exports; }
};

// Decodes the whole row into locals and appends only when every field has passed, so false leaves
// both the reader and the table as they were.
bool fast_import_row(ByteReader& r, Package& p, RefBounds bounds)
{
    if (r.remaining() < max_import_row)
        return false;
    const auto names = static_cast<std::int64_t>(p.names.size());
    const auto is_name = [names](std::int32_t v) { return v >= 0 && v < names; };
    const std::uint8_t* at = r.data().data() + r.position();
    const std::uint8_t* const start = at;
    std::int32_t class_package = 0, class_name = 0, object_name = 0;
    if (!take_compact(at, class_package, is_name) || !take_compact(at, class_name, is_name))
        return false;
    // This reference is a plain four-byte integer, unlike the compact indices around it.
    const auto package = static_cast<std::int32_t>(load_u32(at));
    if (!bounds.hold(package))
        return false;
    at += 4;
    if (!take_compact(at, object_name, is_name))
        return false;
    Import& entry = p.imports.emplace_back();
    entry.class_package = class_package;
    entry.class_name = class_name;
    entry.package = object_ref_from_index(package);
    entry.object_name = object_name;
    r.set_position(r.position() + static_cast<std::size_t>(at - start));
    return true;
}

// Works like the import version, with the same promise that a refused row changes nothing.
bool fast_export_row(ByteReader& r, Package& p, RefBounds bounds)
{
    if (r.remaining() < max_export_row)
        return false;
    const auto names = static_cast<std::int64_t>(p.names.size());
    const auto in_table = [bounds](std::int32_t v) { return bounds.hold(v); };
    const std::uint8_t* at = r.data().data() + r.position();
    const std::uint8_t* const start = at;
    std::int32_t class_ref = 0, super_ref = 0, name = 0, size = 0, offset = 0;
    if (!take_compact(at, class_ref, in_table) || !take_compact(at, super_ref, in_table))
        return false;
    const auto outer = static_cast<std::int32_t>(load_u32(at));
    if (!bounds.hold(outer))
        return false;
    at += 4;
    if (!take_compact(at, name, [names](std::int32_t v) { return v >= 0 && v < names; }))
        return false;
    const std::uint32_t flags = load_u32(at);
    at += 4;
    if (!take_compact(at, size, [](std::int32_t v) { return v >= 0; }))
        return false;
    // A row with size 0 carries no offset field at all. Reading one anyway would eat the first
    // byte of the next row, so the offset stays 0.
    if (size > 0) {
        // Offsets are taken only when they keep the data inside the file.
        const std::size_t file = r.size();
        // The offset is compared with the file size first, which keeps the subtraction from
        // wrapping. In a 1000-byte file, offset 900 with size 100 fits, while size 101 sends the
        // row to the checked reader for its error.
        const auto fits = [&](std::int32_t v) {
            return v >= 0 && static_cast<std::size_t>(v) <= file &&
                   static_cast<std::size_t>(size) <= file - static_cast<std::size_t>(v);
        };
        if (!take_compact(at, offset, fits))
            return false;
    }
    Export& entry = p.exports.emplace_back();
    entry.class_ref = object_ref_from_index(class_ref);
    entry.super_ref = object_ref_from_index(super_ref);
    entry.outer = object_ref_from_index(outer);
    entry.name = name;
    entry.flags = flags;
    entry.serial_offset = static_cast<std::uint32_t>(offset);
    entry.serial_size = static_cast<std::uint32_t>(size);
    r.set_position(r.position() + static_cast<std::size_t>(at - start));
    return true;
}

// Number of rows and position from the start of the file, as given by the header.
struct TablePlace {
    std::uint32_t count = 0;
    std::size_t offset = 0;
};

Result<void> read_header(ByteReader& r, Package& p, TablePlace& names, TablePlace& exports, TablePlace& imports)
{
    const auto tag = reader::read_u32(r);
    if (!tag)
        return std::unexpected(tag.error());
    // The error position 4 is the one just after the tag.
    if (*tag != 0x9E2A83C1u && *tag != 0x9E2A83C2u)
        return fail(fmt::format("not a package (magic 0x{:08x})", *tag), 4);
    p.tag = *tag;
    const auto version = reader::read_u16(r);
    if (!version)
        return std::unexpected(version.error());
    const auto licensee = reader::read_u16(r);
    if (!licensee)
        return std::unexpected(licensee.error());
    // Tested only after the licensee field is read, so a file cut off between the two reports the
    // short read rather than the version.
    if (*version < 68)
        return fail(fmt::format("unsupported package version {}", *version), 8);
    p.version = *version;
    p.licensee = *licensee;
    const auto flags = reader::read_u32(r);
    if (!flags)
        return std::unexpected(flags.error());
    p.flags = *flags;
    // The header lists names, exports, imports, each as a count followed by an offset. This order
    // is part of the format and differs from the order in which the tables are later parsed.
    for (auto [place, label] : {std::pair{&names, "name"}, {&exports, "export"}, {&imports, "import"}}) {
        const auto count = read_count(r, label);
        if (!count)
            return std::unexpected(count.error());
        const auto offset = read_table_offset(r);
        if (!offset)
            return std::unexpected(offset.error());
        *place = {*count, *offset};
    }
    const auto guid = reader::read_bytes(r, p.guid.size());
    if (!guid)
        return std::unexpected(guid.error());
    std::copy(guid->begin(), guid->end(), p.guid.begin());
    const auto generations = read_count(r, "generation");
    if (!generations)
        return std::unexpected(generations.error());
    // Each generation is two 32-bit values, hence 8 bytes.
    p.generations.reserve(affordable(*generations, r, 8));
    for (std::uint32_t i = 0; i < *generations; ++i) {
        const auto export_count = reader::read_u32(r);
        if (!export_count)
            return std::unexpected(export_count.error());
        const auto name_count = reader::read_u32(r);
        if (!name_count)
            return std::unexpected(name_count.error());
        p.generations.push_back({*export_count, *name_count});
    }
    return {};
}

// Keeps a converted name text in the package's own buffer, whose offsets stay within 32 bits
// and whose sizes within the row's 31.
Result<NameEntry> keep_converted_name(Package& p, std::string_view text, std::uint32_t flags, std::size_t at)
{
    // Entries refer to this buffer by offset, not by pointer, because it may move in memory as it
    // grows.
    std::vector<char>& buffer = p.converted_names;
    // The buffer never grows past UINT32_MAX, as this test holds before each append, so the
    // subtraction cannot wrap.
    if (text.size() > INT32_MAX || text.size() > UINT32_MAX - buffer.size())
        return fail("converted names exceed 4 GB", at);
    // The entry must be made before the insert, while the buffer's size is still the start of the
    // new text.
    const NameEntry entry{.offset = static_cast<std::uint32_t>(buffer.size()),
                          .size = static_cast<std::uint32_t>(text.size()),
                          .converted = 1,
                          .flags = flags};
    buffer.insert(buffer.end(), text.begin(), text.end());
    return entry;
}

Result<void> read_names(ByteReader& r, Package& p, TablePlace place)
{
    r.set_position(place.offset);
    // The shortest row is a one-byte length and four bytes of flags.
    p.names.reserve(affordable(place.count, r, 5));
    for (std::uint32_t i = 0; i < place.count; ++i) {
        // Rows refused here include empty names, names with bytes above 0x7F and rows cut short;
        // they are read again from their first byte.
        if (fast_name_row(r, p))
            continue;
        const std::size_t at = r.position();
        auto text = reader::read_fstring(r);
        if (!text)
            return std::unexpected(text.error());
        const auto flags = reader::read_u32(r);
        if (!flags)
            return std::unexpected(flags.error());
        const auto entry = keep_converted_name(p, *text, *flags, at);
        if (!entry)
            return std::unexpected(entry.error());
        p.names.push_back(*entry);
    }
    return {};
}

// References are checked only once every table is read: a broken row further on (a bad name
// index, a short table) is the error then, and of the references the first in table order. The
// rows keep what they read; the first reference outside the tables is remembered here.
struct RefCheck {
    RefBounds bounds;
    std::optional<ReadError> first_bad;
};

// A reference just read in the file's signed form, noted when it points outside the tables.
Result<ObjectRef> noted_ref(Result<std::int32_t> value, RefCheck& check, std::string_view table, std::size_t row)
{
    // A failed read stops the parse at once, whereas an out-of-range value is only noted and the
    // row is kept. Imports are read before exports, so a bad import reference wins over a bad
    // export one.
    if (!value)
        return std::unexpected(value.error());
    const ObjectRef ref = object_ref_from_index(*value);
    // The message uses the zero-based form: value 9 in export row 2, with 5 exports, gives "export
    // 2 has out-of-range reference Export(8)".
    if (!check.bounds.hold(*value) && !check.first_bad)
        check.first_bad =
            reader::message_error(fmt::format("{} {} has out-of-range reference {}", table, row, debug_text(ref)), 0);
    return ref;
}

Result<void> read_imports(ByteReader& r, Package& p, TablePlace place, RefCheck& check)
{
    r.set_position(place.offset);
    // Three one-byte indices and a four-byte reference make the shortest row, 7 bytes.
    p.imports.reserve(affordable(place.count, r, 7));
    const RefBounds bounds = check.bounds; // kept in registers across the rows
    for (std::uint32_t i = 0; i < place.count; ++i) {
        // The fast path refuses a bad reference without noting it; the checked reading below then
        // meets the same value and records it with this row's number.
        if (fast_import_row(r, p, bounds))
            continue;
        const auto class_package = read_name_index(r, p.names.size());
        if (!class_package)
            return std::unexpected(class_package.error());
        const auto class_name = read_name_index(r, p.names.size());
        if (!class_name)
            return std::unexpected(class_name.error());
        const auto package = noted_ref(reader::read_i32(r), check, "import", i);
        if (!package)
            return std::unexpected(package.error());
        const auto object_name = read_name_index(r, p.names.size());
        if (!object_name)
            return std::unexpected(object_name.error());
        p.imports.push_back({*class_package, *class_name, *package, *object_name});
    }
    return {};
}

Result<void> read_serial_range(ByteReader& r, Export& entry)
{
    const std::size_t at = r.position();
    const auto size = reader::read_compact_index(r);
    if (!size)
        return std::unexpected(size.error());
    if (*size < 0)
        return fail(fmt::format("negative export size {}", *size), at);
    // No offset follows an empty size, so the entry keeps the range it was created with.
    if (*size == 0)
        return {};
    const auto offset = reader::read_compact_index(r);
    if (!offset)
        return std::unexpected(offset.error());
    // Sign extension turns a negative offset into a huge unsigned one, so the single upper-bound
    // test below catches it too. An offset of -1 becomes 18446744073709551615, which is also what
    // the message prints.
    const auto offset_bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(*offset));
    const auto size_bits = static_cast<std::uint64_t>(*size);
    if (offset_bits > r.size() || size_bits > r.size() - offset_bits)
        return fail(fmt::format("export data {}+{} runs past end of file ({} bytes)", offset_bits, size_bits, r.size()),
                    at);
    // Both came from non-negative 32-bit compact indices.
    entry.serial_offset = static_cast<std::uint32_t>(offset_bits);
    entry.serial_size = static_cast<std::uint32_t>(size_bits);
    return {};
}

Result<void> read_exports(ByteReader& r, Package& p, TablePlace place, RefCheck& check)
{
    r.set_position(place.offset);
    // Four one-byte indices (class, super, name, size) and two four-byte fields give 12 bytes; the
    // offset is absent when the size is 0.
    p.exports.reserve(affordable(place.count, r, 12));
    const RefBounds bounds = check.bounds; // kept in registers across the rows
    for (std::uint32_t i = 0; i < place.count; ++i) {
        if (fast_export_row(r, p, bounds))
            continue;
        Export entry;
        const auto class_ref = noted_ref(reader::read_compact_index(r), check, "export", i);
        if (!class_ref)
            return std::unexpected(class_ref.error());
        const auto super_ref = noted_ref(reader::read_compact_index(r), check, "export", i);
        if (!super_ref)
            return std::unexpected(super_ref.error());
        const auto outer = noted_ref(reader::read_i32(r), check, "export", i);
        if (!outer)
            return std::unexpected(outer.error());
        const auto object_name = read_name_index(r, p.names.size());
        if (!object_name)
            return std::unexpected(object_name.error());
        const auto flags = reader::read_u32(r);
        if (!flags)
            return std::unexpected(flags.error());
        entry.class_ref = *class_ref;
        entry.super_ref = *super_ref;
        entry.outer = *outer;
        entry.name = *object_name;
        entry.flags = *flags;
        // The entry is appended only after its data range passes, so the table never holds an
        // export whose data runs past the file.
        if (auto range = read_serial_range(r, entry); !range)
            return range;
        p.exports.push_back(entry);
    }
    return {};
}

// Path hashes work on the dot-separated parts of a path, lower-cased and taken eight bytes at a
// time. A path's hash continues its outer's, and a path hashes the same whichever of its names
// the dots came from.
constexpr std::uint64_t path_seed = 0x9E3779B97F4A7C15u;

std::uint64_t mix(std::uint64_t hash, std::uint64_t word)
{
    // Multiplication carries changes only towards higher bits; the shift folds them back into the
    // low half.
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
    return hash ^ (hash >> 32);
}

// ASCII 'A'..'Z' to 'a'..'z' in each byte of the word; other bytes, 0x80 and up included, stay.
std::uint64_t lower_ascii_word(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    // The high bits are cleared first so that the additions cannot carry into the next byte: the
    // largest sum is 0x7F + 0x3F = 0xBE.
    const std::uint64_t low7 = word & (0x7F * ones);
    const std::uint64_t from_a = low7 + (0x80 - 'A') * ones; // high bit set from 'A' up
    const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ones;
    // A byte's high bit survives only when it reached 'A' but not past 'Z'. 'Z' gives 0x5A + 0x25
    // = 0x7F and counts as upper case, while '[' gives 0x80 and cancels out. Bytes that had their
    // high bit set are masked off.
    const std::uint64_t upper = (from_a ^ past_z) & ~word & (0x80 * ones);
    // Shifting 0x80 right by two gives 0x20, the bit that separates the cases: 0x41 becomes 0x61.
    return word | (upper >> 2);
}

std::uint64_t hash_part(std::uint64_t hash, std::string_view part)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
    std::size_t i = 0;
    for (; i + 8 <= part.size(); i += 8)
        hash = mix(hash, lower_ascii_word(load_u64(bytes + i)));
    // An 11-byte part is one full word, a 3-byte tail and then its length. The length keeps parts
    // apart that differ only in trailing zero bytes, since those leave the tail unchanged.
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i + k < part.size(); ++k)
        tail |= std::uint64_t{bytes[i + k]} << (8 * k);
    return mix(mix(hash, lower_ascii_word(tail)), part.size());
}

std::uint64_t path_hash(std::uint64_t hash, std::string_view path)
{
    for (;;) {
        const std::size_t dot = path.find('.');
        // Without a dot, substr takes the whole remainder. "A.B" therefore hashes as part "B"
        // continued from the hash of "A", which is what lets an inner export reuse its outer's
        // hash.
        hash = hash_part(hash, path.substr(0, dot));
        if (dot == std::string_view::npos)
            return hash;
        path.remove_prefix(dot + 1);
    }
}

// The final mix, so that the slot (low bits) and the tag (high half) both depend on every part.
std::uint64_t slot_key(std::uint64_t hash)
{
    hash = (hash ^ (hash >> 33)) * 0xC4CEB9FE1A85EC53u;
    return hash ^ (hash >> 33);
}

// Needs a reference that is not null and is in range: whatever is not an import is used as an
// index into the exports.
ObjectRef next_in_chain(const Package& package, ObjectRef ref)
{
    if (ref.is_import())
        return package.imports[ref.index].package;
    return package.exports[ref.index].outer;
}

const LevelRecord& no_slot_record()
{
    // A function-local static, so the returned reference stays valid and its creation is
    // thread-safe.
    static const LevelRecord record = std::unexpected(std::string("no level slot"));
    return record;
}

} // namespace

Package::Package() : level_slot(std::make_shared<LevelSlot>()) {}

LoadedPackage::LoadedPackage(std::string loaded_name, Package package)
    : Package(std::move(package)), name(std::move(loaded_name))
{
    // Path hashes: an export whose outer comes earlier in the table continues the outer's hash
    // with its name; any other (outer later or an import, chains at the name limit)
    // hashes its walked path.
    std::vector<std::uint64_t> hashes(exports.size());
    // Starts at the limit so that a walked path is never continued: its entry keeps 64, and
    // exports inside it are walked as well.
    std::vector<std::uint8_t> lengths(exports.size(), max_path_names);
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const ObjectRef outer = exports[i].outer;
        // Whichever branch is taken, the hash must equal that of the text from write_object_path,
        // because lookups compare against that text.
        if (outer.is_null()) {
            hashes[i] = path_hash(path_seed, export_name(*this, i));
            lengths[i] = 1;
        } else if (outer.is_export() && outer.index < i && lengths[outer.index] < max_path_names) {
            // Needs an outer from an earlier row, whose hash is already final. The length limit
            // matters because the written path drops outer names beyond 64, so a longer continued
            // hash would no longer match it.
            hashes[i] = path_hash(hashes[outer.index], export_name(*this, i));
            lengths[i] = static_cast<std::uint8_t>(lengths[outer.index] + 1);
        } else {
            hashes[i] = path_hash(path_seed, write_object_path(*this, ObjectRef::export_at(i)));
        }
    }
    // A power of two lets a mask replace the modulo. At least half the slots stay empty, which
    // guarantees that probing ends: 100 exports get 256 slots.
    std::size_t slot_count = 16;
    while (slot_count < exports.size() * 2)
        slot_count *= 2;
    path_index.slots.assign(slot_count, 0);
    path_index.mask = slot_count - 1;
    // The keys overwrite the hashes in place. This has to wait until the loop above is done, since
    // inner exports continue the unmixed values.
    std::vector<std::uint64_t>& keys = hashes;
    for (std::uint64_t& key : keys)
        key = slot_key(key);
    // The slots are met in random order: ask for the slot a few rows ahead while placing this one.
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < exports.size(); ++i) {
        if (i + ahead < keys.size())
            __builtin_prefetch(&path_index.slots[keys[i + ahead] & path_index.mask]);
        std::size_t at = keys[i] & path_index.mask;
        // Linear probing with wrap-around. Exports with equal paths each take a slot of their own.
        while (path_index.slots[at] != 0)
            at = (at + 1) & path_index.mask;
        // The high half is a tag from the key, the low half the export index plus one, so that 0
        // can mean empty; export 0 is stored as 1.
        path_index.slots[at] = (keys[i] & 0xFFFFFFFF00000000u) | (std::uint64_t{i} + 1);
    }
}

// Finds every export with this path, ignoring ASCII case in the hash, and returns their indices in
// table order.
std::vector<std::size_t> exports_at_path(const LoadedPackage& package, std::string_view path)
{
    std::vector<std::size_t> found;
    const PathIndex& index = package.path_index;
    // Without slots there is no empty one to stop at, and the loop below would read out of bounds.
    if (index.slots.empty())
        return found;
    const std::uint64_t hash = slot_key(path_hash(path_seed, path));
    for (std::size_t at = hash & index.mask; index.slots[at] != 0; at = (at + 1) & index.mask) {
        const std::uint64_t slot = index.slots[at];
        // A different tag means another path sharing this run of slots. The search goes on, as
        // only an empty slot proves there are no more matches.
        if ((slot & 0xFFFFFFFF00000000u) != (hash & 0xFFFFFFFF00000000u))
            continue;
        const std::size_t export_index = static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1;
        // Different paths can share a 32-bit tag, so the text decides.
        if (properties::eq_ignore_case(write_object_path(package, ObjectRef::export_at(export_index)), path))
            found.push_back(export_index);
    }
    std::sort(found.begin(), found.end());
    return found;
}

ObjectRef object_ref_from_index(std::int32_t value)
{
    if (value > 0)
        return ObjectRef::export_at(static_cast<std::size_t>(value) - 1);
    // Widened before negation because the lowest 32-bit value has no positive counterpart:
    // -2147483648 becomes import index 2147483647.
    if (value < 0)
        return ObjectRef::import_at(static_cast<std::size_t>(-static_cast<std::int64_t>(value)) - 1);
    return ObjectRef::null();
}

std::string debug_text(ObjectRef ref)
{
    switch (ref.kind) {
    case ObjectRef::Kind::Export:
        return fmt::format("Export({})", ref.index);
    case ObjectRef::Kind::Import:
        return fmt::format("Import({})", ref.index);
    case ObjectRef::Kind::Null:
        break;
    }
    return "Null";
}

reader::Result<Package> parse_package(FileBytes bytes)
{
    return parse_package(reader::share_bytes(std::move(bytes)));
}

reader::Result<Package> parse_package(reader::SharedBytes bytes)
{
    Package p;
    // The bytes move into the package before the reader is made over them, so the offsets stored
    // in rows refer to the buffer the package keeps.
    p.data = std::move(bytes);
    ByteReader r(p.data.bytes);
    TablePlace names, exports, imports;
    if (auto header = read_header(r, p, names, exports, imports); !header)
        return std::unexpected(header.error());
    p.tables_end = r.position();
    if (auto result = read_names(r, p, names); !result)
        return std::unexpected(result.error());
    // Tables may lie in any order in the file, so the furthest end seen so far is kept, not the
    // latest.
    p.tables_end = std::max(p.tables_end, r.position());
    // Bounds come from the header's counts because imports may refer to exports that have not been
    // read yet.
    RefCheck check{{imports.count, exports.count}, std::nullopt};
    if (auto result = read_imports(r, p, imports, check); !result)
        return std::unexpected(result.error());
    p.tables_end = std::max(p.tables_end, r.position());
    if (auto result = read_exports(r, p, exports, check); !result)
        return std::unexpected(result.error());
    p.tables_end = std::max(p.tables_end, r.position());
    if (check.first_bad)
        return std::unexpected(std::move(*check.first_bad));
    return p;
}

// Gives the end of the furthest byte that the tables, in-file names or export data reach, capped
// at the size of the data.
std::size_t read_extent(const Package& package)
{
    std::size_t end = package.tables_end;
    // Converted names are skipped because their offsets count within another buffer.
    for (const NameEntry& entry : package.names)
        if (!entry.converted)
            end = std::max<std::size_t>(end, std::size_t{entry.offset} + entry.size);
    for (const Export& entry : package.exports)
        end = std::max<std::size_t>(end, std::size_t{entry.serial_offset} + entry.serial_size);
    return std::min(end, package.data.size());
}

SharedPackage make_loaded_package(std::string name, Package package)
{
    return std::make_shared<const LoadedPackage>(std::move(name), std::move(package));
}

// Null counts as in range, so a caller about to index a table must test for null separately.
bool ref_in_range(const Package& package, ObjectRef ref)
{
    switch (ref.kind) {
    case ObjectRef::Kind::Export:
        return ref.index < package.exports.size();
    case ObjectRef::Kind::Import:
        return ref.index < package.imports.size();
    case ObjectRef::Kind::Null:
        break;
    }
    return true;
}

// The result is not checked against any table; ref_in_range does that when a package is at hand.
reader::Result<ObjectRef> read_object_ref(ByteReader& reader)
{
    const auto value = reader::read_compact_index(reader);
    if (!value)
        return std::unexpected(value.error());
    return object_ref_from_index(*value);
}

reader::Result<std::vector<ObjectRef>> read_object_refs(ByteReader& reader, std::int64_t count)
{
    std::vector<ObjectRef> refs;
    // Each reference takes at least one byte.
    refs.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(reader.remaining()))));
    // A negative count gives an empty list. A count larger than the data fails on the read that
    // runs out, and the references read so far are dropped.
    for (std::int64_t i = 0; i < count; ++i) {
        const auto ref = read_object_ref(reader);
        if (!ref)
            return std::unexpected(ref.error());
        refs.push_back(*ref);
    }
    return refs;
}

// Returns a view into the package's file bytes or its converted buffer, valid only as long as that
// buffer. An index outside the table reads as "None".
std::string_view name_text(const Package& package, std::int32_t name_index)
{
    if (name_index < 0 || static_cast<std::size_t>(name_index) >= package.names.size())
        return "None";
    const NameEntry& entry = package.names[static_cast<std::size_t>(name_index)];
    const std::string_view texts =
        entry.converted ? std::string_view(package.converted_names.data(), package.converted_names.size())
                        : std::string_view(reinterpret_cast<const char*>(package.data.data()), package.data.size());
    // The parse checked the range; guard against hand-built packages too.
    if (entry.offset > texts.size() || entry.size > texts.size() - entry.offset)
        return "None";
    return texts.substr(entry.offset, entry.size);
}

std::string_view name(const Package& package, ObjectRef ref)
{
    if (ref.is_null() || !ref_in_range(package, ref))
        return "None";
    if (ref.is_import())
        return name_text(package, package.imports[ref.index].object_name);
    return name_text(package, package.exports[ref.index].name);
}

std::string_view export_name(const Package& package, std::size_t export_index)
{
    return name(package, ObjectRef::export_at(export_index));
}

std::string_view export_class_name(const Package& package, std::size_t export_index)
{
    if (export_index >= package.exports.size())
        return "None";
    const ObjectRef class_ref = package.exports[export_index].class_ref;
    // An export without a class reference is itself a class, which find_class_export relies on.
    return class_ref.is_null() ? std::string_view("Class") : name(package, class_ref);
}

Bytes export_data(const Package& package, std::size_t export_index)
{
    if (export_index >= package.exports.size())
        return {};
    const Export& entry = package.exports[export_index];
    // The parse checked the range; guard against hand-built packages too.
    if (entry.serial_offset > package.data.size() || entry.serial_size > package.data.size() - entry.serial_offset)
        return {};
    // This is a view, not a copy, so it must not outlive the package's bytes.
    return package.data.bytes.subspan(entry.serial_offset, entry.serial_size);
}

std::string write_object_path(const Package& package, ObjectRef ref)
{
    std::vector<std::string_view> names;
    // Stops at null, at a reference outside the tables, or after 64 names; the limit is what ends
    // a chain that loops back on itself.
    while (!ref.is_null() && ref_in_range(package, ref) && names.size() < max_path_names) {
        names.push_back(name(package, ref));
        ref = next_in_chain(package, ref);
    }
    std::string path;
    // Names were gathered from the object outwards, so they are joined in reverse: C inside B
    // inside A is gathered as C, B, A and written "A.B.C".
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin())
            path += '.';
        path += *it;
    }
    return path;
}

std::optional<PackageObject> find_class_export(const SharedPackage& package, std::string_view class_name)
{
    if (!package)
        return std::nullopt;
    // Takes the first match in table order and compares case exactly, unlike the path lookup.
    for (std::size_t i = 0; i < package->exports.size(); ++i)
        if (export_class_name(*package, i) == "Class" && export_name(*package, i) == class_name)
            return PackageObject{package, i};
    return std::nullopt;
}

std::string object_path(const PackageObject& object)
{
    if (!object.package)
        return {};
    return object.package->name + "." + write_object_path(*object.package, ObjectRef::export_at(object.index));
}

std::string_view object_class_name(const PackageObject& object)
{
    if (!object.package)
        return "None";
    return export_class_name(*object.package, object.index);
}

// The reference points into the slot, so it lives as long as the slot does. A build that ends in
// an error is kept too and returned again on later calls.
const LevelRecord& level_actor_slice(const Package& package)
{
    if (!package.level_slot)
        return no_slot_record();
    LevelSlot& slot = *package.level_slot;
    // Concurrent callers wait for the first one to finish. If the build throws, the flag stays
    // unset and the next call tries again. The build must not call back in here for the same
    // package, as call_once would deadlock.
    std::call_once(slot.once, [&] { slot.record.emplace(level::build_actor_list(package)); });
    return *slot.record;
}

std::vector<std::size_t> level_actors(const Package& package)
{
    const LevelRecord& record = level_actor_slice(package);
    if (record)
        return record->actors;
    // Without a usable record every export counts as a candidate: a package with 3 exports gives
    // 0, 1, 2.
    std::vector<std::size_t> all(package.exports.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return all;
}

} // namespace pkg_assets::package
