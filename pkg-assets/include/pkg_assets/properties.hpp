#pragma once
// Tagged property lists: the named fields at the start of an object's serial
// data, ended by the name "None".
#include "pkg_assets/package.hpp"
#include "pkg_assets/reader.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace pkg_assets::properties {

using package::ObjectRef;
using package::Package;
using reader::ByteReader;

struct Property;

struct PropertyList {
    std::vector<Property> properties; // file order, without the terminating "None"
    std::size_t end = 0;              // reader position just after "None"
    std::uint32_t overruns = 0;       // nested structs that read past their declared size
};

struct Byte { std::uint8_t value = 0; };
struct Int { std::int32_t value = 0; };
struct Bool { bool value = false; };
struct Float { float value = 0; };
struct Object { ObjectRef ref; };        // object and class properties
struct Name { std::int32_t index = 0; }; // into the owning package's name table
struct Str { std::string text; };
struct Vector { float x = 0, y = 0, z = 0; };
struct Rotator { std::int32_t pitch = 0, yaw = 0, roll = 0; };
struct Color { std::uint8_t r = 0, g = 0, b = 0, a = 0; }; // stored as b, g, r, a
struct StructProps { std::int32_t struct_name = 0; PropertyList list; };
struct Struct { std::int32_t struct_name = 0; std::vector<std::uint8_t> bytes; };
struct Array { std::uint32_t count = 0; std::vector<std::uint8_t> bytes; }; // bytes after the count
struct StructArray { std::vector<PropertyList> elements; };
struct Other { std::uint8_t type = 0; std::vector<std::uint8_t> bytes; };

using PropertyValue = std::variant<Byte, Int, Bool, Float, Object, Name, Str, Vector, Rotator, Color, StructProps,
                                   Struct, Array, StructArray, Other>;

struct Property {
    std::int32_t name = 0; // into the owning package's name table
    std::uint32_t array_index = 0;
    PropertyValue value;
};

// Nested struct lists deeper than this end in a ReadError.
inline constexpr int max_struct_depth = 64;

// One list from the reader's position; properties named in struct_array_names
// whose type is array are read as StructArray. The reader ends at the list's end.
reader::Result<PropertyList> parse_property_list(const Package& package, ByteReader& reader,
                                                 std::span<const std::string_view> struct_array_names = {});
// The list at the start of an export's data, after its state frame when it has one.
reader::Result<PropertyList> read_properties_at(const Package& package, std::size_t export_index,
                                                std::span<const std::string_view> struct_array_names = {});
// read_properties_at with the struct arrays its class is known to hold.
reader::Result<PropertyList> export_properties(const Package& package, std::size_t export_index);

struct DefaultsBlock {
    PropertyList list;
    std::size_t offset = 0; // within the export's data
};
// The default-properties block of a class export, found by trying every start offset.
std::optional<DefaultsBlock> find_defaults_block(const Package& package, std::size_t export_index,
                                                 const std::unordered_set<std::string>& known_names);

const Property* find_property_at(const PropertyList& list, const Package& package, std::string_view name,
                                 std::uint32_t array_index);
const Property* find_property(const PropertyList& list, const Package& package, std::string_view name);

// ASCII letters compared without case; every other byte exactly.
bool eq_ignore_case(std::string_view a, std::string_view b);
std::string lower_ascii(std::string_view text);

// Array values. A property or value that is not an Array gives an empty list.
std::vector<PropertyList> array_items(const Package& package, const Property& property);
std::vector<std::string> array_strings(const PropertyValue& value);
std::vector<std::string> array_nonempty_strings(const PropertyValue& value);
// Full paths ("Pkg.Group.Obj") of the array's non-null references.
std::vector<std::string> object_path_list(const package::LoadedPackage& package, const PropertyValue& value);
// Object names of the array's references, "None" for Null.
std::vector<std::string> array_object_names(const Package& package, const PropertyValue& value);

// Texts of an array of names (name indices), "None" for an index outside the name table.
std::vector<std::string> array_names(const Package& package, const PropertyValue& value);

// False for the script meta classes and every "...Property" class.
bool is_plain_class_name(std::string_view class_name);
// Adds the lower-cased names of the properties declared at class level by the package's classes.
void declared_property_names(const Package& package, std::unordered_set<std::string>& names);

} // namespace pkg_assets::properties
