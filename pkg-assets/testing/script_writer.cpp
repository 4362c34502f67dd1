/*
 * Adds script classes, their declared properties and their imports to a PackageWriter. A class is
 * an export whose class_ref is 0, and class_ref() finds classes by that mark. Properties are
 * exports whose outer is a class, so the class must be added first to have a ref.
 */
#include "pkg_assets_testing/script_writer.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace pkg_assets::testing {

std::int32_t add_script_class(PackageWriter& package, const ScriptClassSpec& spec)
{
    // The prefix sits in front of the defaults, so the property list starts at junk_prefix.size()
    // within the data.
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

std::int32_t class_ref(PackageWriter& package, std::string_view name)
{
    // Refs count from 1, because 0 stands for no object.
    for (std::size_t i = 1; i <= package.export_count(); ++i) {
        const auto ref = static_cast<std::int32_t>(i);
        const ExportSpec& spec = package.export_spec(ref);
        // The zero test skips property exports, which may share a name with a class.
        if (spec.class_ref == 0 && spec.name == name)
            return ref;
    }
    throw std::invalid_argument("no class " + std::string(name) + " in the package");
}

// Runs in two passes: all classes are exported before the first defaults callback runs, so a
// callback can look up any of them. A super without a dot must already be in the package or stand
// earlier in the list, else class_ref throws.
std::vector<std::int32_t> add_script_classes(PackageWriter& package, const std::vector<ScriptPackageClass>& classes)
{
    std::vector<std::int32_t> refs;
    for (const ScriptPackageClass& cls : classes) {
        std::int32_t super = 0;
        // Splits at the first dot: "Core.Object" imports class Object from package Core.
        if (const std::size_t dot = cls.super.find('.'); dot != std::string::npos)
            super = import_script_class(package, cls.super.substr(0, dot), cls.super.substr(dot + 1));
        else if (!cls.super.empty())
            super = class_ref(package, cls.super);
        refs.push_back(package.add_export({.class_ref = 0, .super_ref = super, .name = cls.name}));
    }
    std::vector<std::string> declared;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        PropertyWriter writer(package);
        if (classes[i].defaults)
            classes[i].defaults(writer, package);
        for (const std::string& name : writer.names())
            if (std::ranges::find(declared, name) == declared.end())
                declared.push_back(name);
        package.export_spec(refs[i]).data = writer.bytes();
    }
    // Each name is declared once, on the first class and as an IntProperty, whatever type its
    // value had.
    for (const std::string& name : declared)
        if (!refs.empty())
            package.add_export({.class_ref = package.import_class("Core", "IntProperty"), .outer = refs.front(),
                                .name = name, .data = ByteVec(8, 0)});
    return refs;
}

} // namespace pkg_assets::testing
