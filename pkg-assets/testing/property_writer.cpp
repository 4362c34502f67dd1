/*
 * Turns typed values into a serialised property list. The typed add_ methods pack a value into a
 * Tag and hand it to add_tag, the one place that lays out header and value bytes in tags_. bytes()
 * copies tags_ and closes the copy with the None name. Names are written as whatever
 * package_->name returns, so a list belongs in the package its writer was made with.
 */
#include "pkg_assets_testing/property_writer.hpp"

#include <algorithm>
#include <stdexcept>

namespace pkg_assets::testing {
namespace {

// Gives the code of a size that needs no size bytes, or -1 if the size must be written out.
int fixed_size_code(std::size_t size)
{
    switch (size) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 12: return 3;
    case 16: return 4;
    default: return -1;
    }
}

// Codes 0 to 4 imply the size, while 5, 6 and 7 make add_tag write it in one, two or four bytes.
// So 12 gives 3, 13 gives 5, 300 gives 6 and 70000 gives 7. Zero has no fixed code and gives 5; a
// negative size, which add_struct_props can produce, falls through to 7.
int size_code_for(std::int64_t size)
{
    if (const int fixed = fixed_size_code(static_cast<std::size_t>(size)); size >= 0 && fixed >= 0)
        return fixed;
    if (size >= 0 && size < 0x100)
        return 5;
    if (size >= 0 && size < 0x10000)
        return 6;
    return 7;
}

Tag plain_tag(std::string name, PropType type)
{
    Tag tag;
    tag.name = std::move(name);
    tag.type = type;
    return tag;
}

ByteVec u32_bytes(std::uint32_t v)
{
    ByteWriter w;
    w.u32(v);
    return w.take();
}

} // namespace

// Big-endian index whose top bits tell its width: 0 for one byte, 10 for two, 11 for four. Width 0
// picks the shortest form, so 5 becomes 05, 300 (0x012C) becomes 81 2C and 0x4000 becomes C0 00 40
// 00.
ByteVec array_index_bytes(std::uint32_t index, int width)
{
    if (width == 0)
        width = index < 0x80 ? 1 : index < 0x4000 ? 2 : 4;
    switch (width) {
    case 1:
        return {static_cast<std::uint8_t>(index & 0x7F)};
    case 2:
        return {static_cast<std::uint8_t>(0x80 | ((index >> 8) & 0x3F)), static_cast<std::uint8_t>(index)};
    case 4:
        return {static_cast<std::uint8_t>(0xC0 | ((index >> 24) & 0x3F)), static_cast<std::uint8_t>(index >> 16),
                static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    default:
        throw std::invalid_argument("array index width must be 1, 2 or 4");
    }
}

// Writes name, info byte, struct name, size, index and value in that order, leaving out the parts
// that don't apply. The size, size code and array flag set in a Tag win over the derived ones and
// aren't matched against the value.
PropertyWriter& PropertyWriter::add_tag(const Tag& tag)
{
    if (std::find(names_.begin(), names_.end(), tag.name) == names_.end())
        names_.push_back(tag.name);
    const std::int64_t size = tag.size.value_or(static_cast<std::int64_t>(tag.value.size()));
    // A bool's value lives in the info byte; its canonical size code is 0 with nothing after it.
    const int code = tag.size_code.value_or(tag.type == PropType::Bool ? 0 : size_code_for(size));
    // Index 0 is normally left out; setting array_flag forces it to be written.
    const bool array_flag = tag.array_flag || tag.array_index != 0;
    std::uint8_t info = static_cast<std::uint8_t>(static_cast<std::uint8_t>(tag.type) | (code << 4));
    // The top bit has two meanings: the value itself for a bool, and "an array index follows" for
    // other types.
    if (tag.type == PropType::Bool ? tag.bool_value : array_flag)
        info |= 0x80;
    tags_.compact(package_->name(tag.name)).u8(info);
    if (tag.type == PropType::Struct)
        tags_.compact(package_->name(tag.struct_name.value_or("")));
    if (code == 5)
        tags_.u8(static_cast<std::uint8_t>(size));
    else if (code == 6)
        tags_.u16(static_cast<std::uint16_t>(size));
    else if (code == 7)
        tags_.i32(static_cast<std::int32_t>(size));
    // A bool ends here, so its array_index and value bytes are not written even if the caller set
    // them.
    if (tag.type == PropType::Bool)
        return *this;
    if (array_flag)
        tags_.raw(array_index_bytes(tag.array_index, tag.index_width));
    tags_.raw(tag.value);
    return *this;
}

PropertyWriter& PropertyWriter::add_byte(std::string_view name, std::uint8_t value, std::uint32_t index)
{
    Tag tag = plain_tag(std::string(name), PropType::Byte);
    tag.value = {value};
    tag.array_index = index;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_int(std::string_view name, std::int32_t value, std::uint32_t index)
{
    Tag tag = plain_tag(std::string(name), PropType::Int);
    // The cast keeps the bit pattern, so -1 is stored as four FF bytes.
    tag.value = u32_bytes(static_cast<std::uint32_t>(value));
    tag.array_index = index;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_bool(std::string_view name, bool value)
{
    Tag tag = plain_tag(std::string(name), PropType::Bool);
    tag.bool_value = value;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_float(std::string_view name, float value, std::uint32_t index)
{
    ByteWriter w;
    w.f32(value);
    Tag tag = plain_tag(std::string(name), PropType::Float);
    tag.value = w.take();
    tag.array_index = index;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_object(std::string_view name, std::int32_t ref, std::uint32_t index)
{
    Tag tag = plain_tag(std::string(name), PropType::Object);
    tag.value = compact(ref);
    tag.array_index = index;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_class(std::string_view name, std::int32_t ref, std::uint32_t index)
{
    Tag tag = plain_tag(std::string(name), PropType::Class);
    tag.value = compact(ref);
    tag.array_index = index;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_name(std::string_view name, std::string_view value, std::uint32_t index)
{
    Tag tag = plain_tag(std::string(name), PropType::Name);
    tag.value = compact(package_->name(value));
    tag.array_index = index;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_string(std::string_view name, std::string_view value, std::uint32_t index)
{
    Tag tag = plain_tag(std::string(name), PropType::Str);
    tag.value = fstring(value);
    tag.array_index = index;
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_vector(std::string_view name, float x, float y, float z)
{
    ByteWriter w;
    // Three four-byte floats make 12 bytes, which is size code 3 with no size byte after it.
    w.f32(x).f32(y).f32(z);
    Tag tag = plain_tag(std::string(name), PropType::Struct);
    tag.value = w.take();
    tag.struct_name = "Vector";
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_rotator(std::string_view name, std::int32_t pitch, std::int32_t yaw,
                                            std::int32_t roll)
{
    ByteWriter w;
    w.i32(pitch).i32(yaw).i32(roll);
    Tag tag = plain_tag(std::string(name), PropType::Struct);
    tag.value = w.take();
    tag.struct_name = "Rotator";
    return add_tag(tag);
}

PropertyWriter& PropertyWriter::add_color(std::string_view name, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                          std::uint8_t a)
{
    Tag tag = plain_tag(std::string(name), PropType::Struct);
    // Blue goes first: r 255, g 0, b 0, a 128 is stored as 00 00 FF 80.
    tag.value = {b, g, r, a};
    tag.struct_name = "Color";
    return add_tag(tag);
}

// raw becomes the value as it stands; no None is appended, unlike in add_struct_props.
PropertyWriter& PropertyWriter::add_struct(std::string_view name, std::string_view struct_name, ByteVec raw,
                                           std::uint32_t index)
{
    Tag tag = plain_tag(std::string(name), PropType::Struct);
    tag.value = std::move(raw);
    tag.struct_name = std::string(struct_name);
    tag.array_index = index;
    return add_tag(tag);
}

// The nested bytes bring their own None. If they are 10 bytes long, a size_delta of 2 writes and
// declares 12, while -3 still writes all 10 but declares 7.
PropertyWriter& PropertyWriter::add_struct_props(std::string_view name, std::string_view struct_name,
                                                 const PropertyWriter& nested, std::int64_t size_delta,
                                                 std::uint32_t index)
{
    // A positive delta pads the value with zeros, so the nested list ends short of the size.
    ByteVec value = nested.bytes();
    if (size_delta > 0)
        value.insert(value.end(), static_cast<std::size_t>(size_delta), 0);
    // Padding is already part of value.size(), so a positive delta must not be added again.
    const auto size = static_cast<std::int64_t>(value.size()) + std::min<std::int64_t>(size_delta, 0);
    Tag tag = plain_tag(std::string(name), PropType::Struct);
    tag.value = std::move(value);
    tag.struct_name = std::string(struct_name);
    tag.array_index = index;
    tag.size = size;
    return add_tag(tag);
}

// count is written as given and not compared with elements, so the caller must keep the two in
// step.
PropertyWriter& PropertyWriter::add_array(std::string_view name, std::int32_t count, const ByteVec& elements)
{
    ByteVec value = compact(count);
    value.insert(value.end(), elements.begin(), elements.end());
    Tag tag = plain_tag(std::string(name), PropType::Array);
    tag.value = std::move(value);
    return add_tag(tag);
}

// Elements follow each other without lengths; the None that ends each one is what separates them.
PropertyWriter& PropertyWriter::add_struct_array(std::string_view name, const std::vector<PropertyWriter>& elements)
{
    ByteVec value = compact(static_cast<std::int32_t>(elements.size()));
    for (const PropertyWriter& element : elements) {
        const ByteVec bytes = element.bytes();
        value.insert(value.end(), bytes.begin(), bytes.end());
    }
    Tag tag = plain_tag(std::string(name), PropType::Array);
    tag.value = std::move(value);
    return add_tag(tag);
}

// Works on a copy, so more tags can be added afterwards. A writer without tags yields the None
// alone, which is the empty property list.
ByteVec PropertyWriter::bytes() const
{
    ByteVec out = tags_.bytes();
    const ByteVec none = compact(package_->name("None"));
    out.insert(out.end(), none.begin(), none.end());
    return out;
}

// The two refs are followed by 12 zero bytes. The last compact zero depends on node alone, not on
// state_node.
ByteVec state_frame(std::int32_t node, std::int32_t state_node)
{
    ByteWriter w;
    w.compact(node).compact(state_node).zeros(8).zeros(4);
    if (node != 0)
        w.compact(0);
    return w.take();
}

} // namespace pkg_assets::testing
