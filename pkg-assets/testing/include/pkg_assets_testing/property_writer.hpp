#pragma once
// Writes tagged property lists: every type code, size code, array-index width,
// bool form, nested struct lists and struct arrays, ended by the name "None".
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg_assets::testing {

// Type codes of a tag's info byte (low four bits).
enum class PropType : std::uint8_t {
    Byte = 1, Int = 2, Bool = 3, Float = 4, Object = 5, Name = 6, Delegate = 7, Class = 8,
    Array = 9, Struct = 10, Vector = 11, Rotator = 12, Str = 13, Map = 14, FixedArray = 15,
};

// One tag written field by field; the defaults give the canonical form.
struct Tag {
    std::string name;
    PropType type = PropType::Int;
    ByteVec value;                          // the value bytes (none for Bool)
    std::optional<std::string> struct_name; // for Struct
    std::uint32_t array_index = 0;
    bool array_flag = false;                // forced on when array_index is not 0
    int index_width = 0;                    // 1, 2 or 4 bytes; 0 picks the shortest
    bool bool_value = false;
    std::optional<int> size_code;           // 0-7; default: the fixed code that fits, else 5, 6 or 7
    std::optional<std::int64_t> size;       // size written instead of value.size()
};

// Array index bytes: 1 byte below 0x80, 2 bytes below 0x4000, else 4 bytes.
ByteVec array_index_bytes(std::uint32_t index, int width = 0);

class PropertyWriter {
public:
    explicit PropertyWriter(PackageWriter& package) : package_(&package) {}

    PropertyWriter& add_tag(const Tag& tag);
    PropertyWriter& add_byte(std::string_view name, std::uint8_t value, std::uint32_t index = 0);
    PropertyWriter& add_int(std::string_view name, std::int32_t value, std::uint32_t index = 0);
    PropertyWriter& add_bool(std::string_view name, bool value);
    PropertyWriter& add_float(std::string_view name, float value, std::uint32_t index = 0);
    // Object reference in the file's signed form.
    PropertyWriter& add_object(std::string_view name, std::int32_t ref, std::uint32_t index = 0);
    PropertyWriter& add_class(std::string_view name, std::int32_t ref, std::uint32_t index = 0);
    PropertyWriter& add_name(std::string_view name, std::string_view value, std::uint32_t index = 0);
    PropertyWriter& add_string(std::string_view name, std::string_view value, std::uint32_t index = 0);
    PropertyWriter& add_vector(std::string_view name, float x, float y, float z);
    PropertyWriter& add_rotator(std::string_view name, std::int32_t pitch, std::int32_t yaw, std::int32_t roll);
    // Written in the file's order b, g, r, a.
    PropertyWriter& add_color(std::string_view name, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    PropertyWriter& add_struct(std::string_view name, std::string_view struct_name, ByteVec raw,
                               std::uint32_t index = 0);
    // A struct held as a nested list. size_delta < 0 declares a size short of the nested
    // bytes (the list overruns it); > 0 pads the value with zeros (the list ends short of it).
    PropertyWriter& add_struct_props(std::string_view name, std::string_view struct_name,
                                     const PropertyWriter& nested, std::int64_t size_delta = 0,
                                     std::uint32_t index = 0);
    // Element count (compact) then the element bytes.
    PropertyWriter& add_array(std::string_view name, std::int32_t count, const ByteVec& elements);
    // Elements as nested lists, with the count in front.
    PropertyWriter& add_struct_array(std::string_view name, const std::vector<PropertyWriter>& elements);

    // The tags followed by the name "None".
    ByteVec bytes() const;
    // The tags alone, without the terminator.
    const ByteVec& tags() const { return tags_.bytes(); }
    // The property names of the tags, in order, each once.
    const std::vector<std::string>& names() const { return names_; }

private:
    PackageWriter* package_;
    ByteWriter tags_;
    std::vector<std::string> names_;
};

// Object data of an export that carries a state frame before its properties.
ByteVec state_frame(std::int32_t node, std::int32_t state_node = 0);

} // namespace pkg_assets::testing
