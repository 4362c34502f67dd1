#pragma once
// Script-package fixtures: class exports with super classes (also in other
// packages), class-level property declarations and default-property blocks.
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pkg_assets::testing {

struct ScriptClassSpec {
    std::string name;
    std::int32_t super_ref = 0; // an export of this package or an import (see import_script_class)
    // Declared at class level: (property name, property class such as "IntProperty").
    std::vector<std::pair<std::string, std::string>> declared;
    ByteVec defaults;     // a property list (PropertyWriter::bytes()), placed at the end of the data
    ByteVec junk_prefix;  // script bytes before the defaults
};

// A class of a script package written by add_script_classes.
struct ScriptPackageClass {
    std::string name;
    // A class of the same package written before it, "Package.Class" of another package, or empty.
    std::string super;
    std::function<void(PropertyWriter&, PackageWriter&)> defaults = {};
};

// The reference of the class export of that name (exact case); throws without one.
std::int32_t class_ref(PackageWriter& package, std::string_view name);

// Adds the class exports in order, then their defaults (which may name any of
// them through class_ref), with every property name the defaults use declared
// on the first class; returns the class references in order.
std::vector<std::int32_t> add_script_classes(PackageWriter& package, const std::vector<ScriptPackageClass>& classes);

// The reference of the class export of that name (exact case); throws without one.
std::int32_t class_ref(PackageWriter& package, std::string_view name);

// Adds the class export (class reference null) and its property exports; returns the class reference.
std::int32_t add_script_class(PackageWriter& package, const ScriptClassSpec& spec);
// Import of class `class_name` exported by the script package `package_name`.
std::int32_t import_script_class(PackageWriter& package, std::string_view package_name, std::string_view class_name);

} // namespace pkg_assets::testing
