#pragma once
// Builds map packages for tests: actor exports with tagged properties listed
// in a Level export, plus the other objects a map holds (Model, Polys,
// ReachSpec, TerrainInfo, textures, ...). References are the file's signed
// form (0 null, +n export n-1, -n import n-1).
#include "pkg_assets_testing/bytes.hpp"
#include "pkg_assets_testing/level_list_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pkg_assets::testing {

class LevelBuilder {
public:
    explicit LevelBuilder(PackageWriter& writer) : writer_(&writer) {}

    PackageWriter& writer() { return *writer_; }
    PropertyWriter properties() { return PropertyWriter(*writer_); }

    // An export of a class imported from `class_package`, holding `data`; not a level actor.
    std::int32_t object(std::string_view class_name, std::string_view name, ByteVec data,
                        std::string_view class_package = "Engine");
    // An object whose data is the property list alone.
    std::int32_t object(std::string_view class_name, std::string_view name, const PropertyWriter& properties,
                        std::string_view class_package = "Engine");
    // An actor: an object listed in the level's actor array; `tail` follows its properties.
    std::int32_t actor(std::string_view class_name, std::string_view name, const PropertyWriter& properties,
                       const ByteVec& tail = {}, std::string_view class_package = "Engine");
    // An actor whose class is the given reference (for example a class export of this package).
    std::int32_t actor_of(std::int32_t class_ref, std::string_view name, const PropertyWriter& properties,
                          const ByteVec& tail = {});
    // Adds a slot without an export (null, import or any raw reference).
    void slot(std::int32_t ref) { slots_.push_back(ref); }

    // The Level export listing every actor added so far, naming `model` as its BSP model.
    std::int32_t level(std::int32_t model = 0);
    const std::vector<std::int32_t>& slots() const { return slots_; }

private:
    PackageWriter* writer_;
    std::vector<std::int32_t> slots_;
};

// A ReachSpec's properties linking two references.
PropertyWriter reach_spec_properties(PackageWriter& writer, std::int32_t start, std::int32_t end, float distance,
                                     std::int32_t reach_flags, bool forced);

} // namespace pkg_assets::testing
