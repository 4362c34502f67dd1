// With BH_ROOT naming an install, reads every package and runs the package
// readers on every export, printing counts by outcome. ctest and scripts/test
// run it on a freshly written sample install; by hand, point BH_ROOT at a real
// one. Skipped only without BH_ROOT.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/level.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/properties.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace pkg_assets {
namespace {

// A package or export that fails to read only adds to a count, so one damaged package does not
// stop the sweep. The only assertions are that BH_ROOT names an install and that at least one
// package parsed.
TEST(InstallSweep, EveryPackageThroughEveryReader)
{
    const auto root_text = platform::env_var("BH_ROOT");
    if (!root_text)
        GTEST_SKIP() << "set BH_ROOT to a Bleakhaven install to run the sweep";
    const std::filesystem::path root = platform::path_from_utf8(*root_text);
    ASSERT_TRUE(package_set::check_install_dir(root)) << "BH_ROOT names no install: " << *root_text;
    const auto set = package_set::open(root);
    const auto index = class_defaults::build_class_index(set);
    std::map<std::string, std::size_t> outcomes;
    std::map<std::string, std::size_t> property_errors_by_class;
    for (const auto& [name, path] : set.name_index) {
        const auto loaded = package_set::read_package_file(set, path);
        if (!loaded) {
            // Error text is cut to 60 characters, so messages that differ only further on share
            // one row.
            ++outcomes["package: " + package_set::package_file_error_text(loaded.error()).substr(0, 60)];
            continue;
        }
        ++outcomes["package: parsed"];
        const package::SharedPackage& p = *loaded;
        if (path.extension() == ".rom" || path.extension() == ".ROM") {
            // Only map packages are asked for an actor list. A refusal becomes its own row, keyed
            // by the first 40 characters of its text.
            const auto& record = package::level_actor_slice(*p);
            ++outcomes[record ? "level: actor list" : "level: " + record.error().substr(0, 40)];
        }
        for (std::size_t i = 0; i < p->exports.size(); ++i) {
            const std::string class_name(package::export_class_name(*p, i));
            if (class_name == "Class") {
                // The returned node is dropped. The two class rows are taken from index after the
                // loop, once each Class export of the parsed packages has been asked for.
                class_defaults::class_node(index, {p, i});
                continue;
            }
            if (!properties::is_plain_class_name(class_name))
                continue;
            if (properties::export_properties(*p, i))
                ++outcomes["properties: read"];
            else
                ++property_errors_by_class[class_name];
        }
    }
    outcomes["classes: defaults not located"] = class_defaults::failed_classes(index).size();
    outcomes["classes: nodes"] = index.nodes.size();
    for (const auto& [outcome, count] : outcomes)
        std::cout << count << "\t" << outcome << "\n";
    for (const auto& [class_name, count] : property_errors_by_class)
        std::cout << count << "\tproperties failed: " << class_name << "\n";
    // This comes after the printing, so the counts are shown even when it fails. If no package
    // parsed, operator[] inserts a zero and the comparison fails.
    EXPECT_GT(outcomes["package: parsed"], 0u);
}

} // namespace
} // namespace pkg_assets
