#pragma once
// Script-package fixtures: class exports with super classes (also in other
// packages), class-level property declarations and default-property blocks.
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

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

// Adds the class export (class reference null) and its property exports; returns the class reference.
std::int32_t add_script_class(PackageWriter& package, const ScriptClassSpec& spec);
// Import of class `class_name` exported by the script package `package_name`.
std::int32_t import_script_class(PackageWriter& package, std::string_view package_name, std::string_view class_name);

} // namespace pkg_assets::testing
