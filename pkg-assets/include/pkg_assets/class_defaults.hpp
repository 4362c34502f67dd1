#pragma once
// Class default properties along super-class chains (at most 32 classes,
// across packages), over the script packages of one package set.
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pkg_assets::class_defaults {

using package::PackageObject;
using package_set::PackageSet;
using properties::PropertyList;
using properties::PropertyValue;

// Walks stop after this many classes, which also ends super-class loops.
inline constexpr std::size_t max_chain_length = 32;

struct ClassNode {
    std::optional<PropertyList> defaults; // the class's own defaults, when located
    PackageObject class_object;
    std::optional<PackageObject> super_class;
};

// Per-loader index over one set; it borrows the set and must not outlive it.
struct ClassIndex {
    const PackageSet* set = nullptr;
    std::unordered_set<std::string> property_names; // lower-cased declared property names
    mutable std::map<std::string, std::shared_ptr<const ClassNode>> nodes;
    mutable std::vector<std::string> failed;
};

// A default value and the class whose package its names and references belong to.
struct FoundDefault {
    PropertyValue value;
    PackageObject found_in;
};

ClassIndex build_class_index(const PackageSet& set);
std::shared_ptr<const ClassNode> class_node(const ClassIndex& index, const PackageObject& class_object);
const std::vector<std::string>& failed_classes(const ClassIndex& index);

std::optional<FoundDefault> default_in_chain(const ClassIndex& index, const PackageObject& class_object,
                                             std::string_view name, std::uint32_t array_index);
std::optional<FoundDefault> default_property(const ClassIndex& index, const PackageObject& class_object,
                                             std::string_view name);
std::optional<FoundDefault> default_property_at(const ClassIndex& index, const PackageObject& class_object,
                                                std::string_view name, std::uint32_t array_index);
// The class of any export, its class reference resolved through the set.
std::optional<PackageObject> object_class(const ClassIndex& index, const PackageObject& object);
// The object's own property at array index 0, else its class's default.
std::optional<PropertyValue> own_or_default(const ClassIndex& index, const PackageObject& object,
                                            const PropertyList& own, std::string_view name);
// own_or_default for export `export_index` of `package`.
std::optional<PropertyValue> typed_default(const ClassIndex& index, const package::SharedPackage& package,
                                           std::size_t export_index, const PropertyList& own, std::string_view name);
bool default_is_true(const ClassIndex& index, const PackageObject& object, const PropertyList& own,
                     std::string_view name);
std::optional<std::string> default_value_as(const ClassIndex& index, const PackageObject& class_object,
                                            std::string_view name);
std::string default_name_or_empty(const ClassIndex& index, const PackageObject& class_object, std::string_view name);
std::array<std::string, 4> default_strings_at(const ClassIndex& index, const PackageObject& class_object,
                                              std::string_view name, const std::array<std::uint32_t, 4>& indices);
std::vector<std::string> first_name_array(const ClassIndex& index, const PackageObject& class_object,
                                          std::string_view name);
std::vector<PackageObject> object_list_default(const ClassIndex& index, const PackageObject& class_object,
                                               std::string_view name);
std::vector<std::optional<std::string>> merged_name_array(const ClassIndex& index, const PackageObject& class_object,
                                                          std::string_view name, std::size_t slots);
std::vector<std::string> class_chain_names(const ClassIndex& index, const PackageObject& class_object);
bool class_is_a(const ClassIndex& index, const PackageObject& class_object, std::string_view class_name);

} // namespace pkg_assets::class_defaults
