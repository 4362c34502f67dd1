#pragma once
// Builds material graphs for tests: textures, shaders, final blends,
// combiners, modifiers, switches and sequences as exports of one package.
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg_assets::testing {

using Fill = std::function<void(PropertyWriter&)>;

class MaterialGraph {
public:
    explicit MaterialGraph(PackageWriter& writer) : writer_(&writer) {}

    // An export of the Engine class `class_name` with the properties `fill` writes.
    std::int32_t add(std::string_view class_name, std::string_view name, const Fill& fill = {});
    // A Texture of the given size (USize, VSize) plus what `fill` adds.
    std::int32_t texture(std::string_view name, std::int32_t usize = 64, std::int32_t vsize = 64, const Fill& fill = {});
    // An object of `class_name` whose Material property is `material`.
    std::int32_t wrap(std::string_view class_name, std::string_view name, std::int32_t material, const Fill& fill = {});
    // A Combiner of Material1 and Material2 (0 leaves one out) with its CombineOperation.
    std::int32_t combiner(std::string_view name, std::int32_t material1, std::int32_t material2,
                          std::uint8_t operation, const Fill& fill = {});
    // A Cubemap with `faces` Faces entries, each a new texture.
    std::int32_t cubemap(std::string_view name, int faces = 6);
    // A MaterialSequence of (material, time, fade) items.
    struct Item {
        std::int32_t material = 0;
        float time = 1;
        bool fade = false;
    };
    std::int32_t sequence(std::string_view name, const std::vector<Item>& items, const Fill& fill = {});
    // A MaterialSwitch over the materials with its Current index.
    std::int32_t material_switch(std::string_view name, const std::vector<std::int32_t>& materials, std::int32_t current);
    // The same with Materials as one packed Array of compact references.
    std::int32_t packed_material_switch(std::string_view name, const std::vector<std::int32_t>& materials,
                                        std::int32_t current);

    PackageWriter& writer() { return *writer_; }

private:
    PackageWriter* writer_;
};

} // namespace pkg_assets::testing
