#include "pkg_assets_testing/script_writer.hpp"

namespace pkg_assets::testing {

std::int32_t add_script_class(PackageWriter& package, const ScriptClassSpec& spec)
{
    ByteVec data = spec.junk_prefix;
    data.insert(data.end(), spec.defaults.begin(), spec.defaults.end());
    const std::int32_t cls = package.add_export({.class_ref = 0, .super_ref = spec.super_ref, .name = spec.name,
                                                 .data = std::move(data)});
    for (const auto& [property, property_class] : spec.declared)
        package.add_export({.class_ref = package.import_class("Core", property_class), .outer = cls,
                            .name = property, .data = ByteVec(8, 0)});
    return cls;
}

std::int32_t import_script_class(PackageWriter& package, std::string_view package_name, std::string_view class_name)
{
    // Outer is the script package itself, imported as a Core.Package.
    const std::int32_t outer = package.add_import({"Core", "Package", 0, std::string(package_name)});
    return package.add_import({"Core", "Class", outer, std::string(class_name)});
}

} // namespace pkg_assets::testing
