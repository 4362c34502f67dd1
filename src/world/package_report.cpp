/*
 * Turns the problems a package set finds into event log lines, with a warning for most of them.
 * Folder findings are read from the finished set in one pass, while a package that cannot be used
 * is reported through a handler that the set carries. Paths are converted to UTF-8 text before
 * they are logged.
 */
#include "world/package_report.hpp"

#include "core/world.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

namespace world::package_report {

namespace text = pkg_assets::text;

void report_unreadable(const pkg_assets::package_set::UnreadablePackage& package)
{
    const std::string file = pkg_assets::platform::path_to_utf8(package.file);
    havenrun::write_event("package_unreadable", fmt::format("package={} file={} error={}", text::quoted(package.name),
                                                            text::quoted(file), text::quoted(package.error)));
    core::warn(fmt::format("package file {} cannot be used: {}", text::quoted(file), text::quoted(package.error)));
}

// Nothing here remembers an earlier call, so a second one repeats every line.
void report_install_folders(const pkg_assets::package_set::PackageSet& set)
{
    for (const std::vector<std::filesystem::path>& folders : set.merged_folders) {
        // One event for each group of merged folders, with their names joined by commas; unlike
        // the two loops below, this one gives no warning.
        std::vector<std::string> names;
        for (const std::filesystem::path& folder : folders)
            names.push_back(pkg_assets::platform::path_to_utf8(folder));
        havenrun::write_event("install_folders_merged",
                              fmt::format("folders=[{}]", havenrun::joined_field_values(names, ",")));
    }
    for (const pkg_assets::package_set::DuplicatePackage& duplicate : set.duplicates) {
        const std::string read = pkg_assets::platform::path_to_utf8(duplicate.read);
        const std::string skipped = pkg_assets::platform::path_to_utf8(duplicate.skipped);
        havenrun::write_event("package_duplicate",
                              fmt::format("package={} read={} skipped={}", havenrun::field_value(duplicate.name),
                                          havenrun::field_value(read), havenrun::field_value(skipped)));
        core::warn(fmt::format("package {} is in two files: {} is read, {} is not", text::quoted(duplicate.name),
                               text::quoted(read), text::quoted(skipped)));
    }
    for (const pkg_assets::install::UnreadableFolder& folder : set.unreadable_folders) {
        const std::string path = pkg_assets::platform::path_to_utf8(folder.folder);
        havenrun::write_event("install_folder_unreadable", fmt::format("folder={} error={}", text::quoted(path),
                                                                       text::quoted(folder.error)));
        core::warn(fmt::format("install folder {} cannot be read: {}", text::quoted(path), text::quoted(folder.error)));
    }
}

pkg_assets::package_set::PackageSet open_reporting(const std::filesystem::path& install_root)
{
    pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(install_root);
    // Attached once open() has returned, so the handler serves failures from then on. It goes with
    // the returned set and, being a free function, needs no other object kept alive.
    set.on_unreadable = report_unreadable;
    return set;
}

} // namespace world::package_report
