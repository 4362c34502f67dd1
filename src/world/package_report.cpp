#include "world/package_report.hpp"

#include "core/world.hpp"
#include "main/event_log.hpp"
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

pkg_assets::package_set::PackageSet open_reporting(const std::filesystem::path& install_root)
{
    pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(install_root);
    set.on_unreadable = report_unreadable;
    return set;
}

} // namespace world::package_report
