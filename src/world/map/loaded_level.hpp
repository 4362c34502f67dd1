#pragma once
// What the load pass read, handed to the stages that run after it in
// PostMapLoad so that they neither open the install again nor read the map
// file a second time. The map change drops it once PostMapLoad has run: the
// packages it holds do not outlive the load.
#include <memory>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"

namespace world::map {

struct LevelRead {
    pkg_assets::package_set::PackageSet set; // with every package the pass loaded
    pkg_assets::package::SharedPackage level;
    pkg_assets::class_defaults::ClassIndex classes; // over `set`
};

// Exists from the end of a successful load pass through PostMapLoad.
struct LoadedLevel {
    std::shared_ptr<const LevelRead> read;
};

} // namespace world::map
