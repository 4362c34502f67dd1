#pragma once
// Package files of the install that are there but cannot be used (damaged, not a
// file, too large) are told apart from missing ones: each is written to the
// event log and to standard error with the read error, as it fails.
#include "pkg_assets/package_set.hpp"

#include <filesystem>

namespace world::package_report {

// "package_unreadable" with the package, its file and the error, and a warning line.
void report_unreadable(const pkg_assets::package_set::UnreadablePackage& package);

// Once a run, what the listing of the install's folders found: folders whose names differ only
// in case, read together ("install_folders_merged"); a package two of their files hold, read
// from one ("package_duplicate", and a warning line); and a folder that is there but cannot be
// read, with the system's reason ("install_folder_unreadable", and a warning line).
void report_install_folders(const pkg_assets::package_set::PackageSet& set);

// The install's package set, reporting every package file that fails.
pkg_assets::package_set::PackageSet open_reporting(const std::filesystem::path& install_root);

} // namespace world::package_report
