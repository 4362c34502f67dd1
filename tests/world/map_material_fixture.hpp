/*
 * Builds small packages in memory, writes them into a temporary install and opens it, so that
 * tests translate materials from package files on disk. Exports go into the writer of
 * MaterialInstall, directly or through its graph, which shares that writer. open() then writes the
 * package and loads it back, and from then on object() finds exports by name. A Translation is
 * bound to the opened set and owns the stores its translator points at. Exports have to be added
 * before open(), which builds the package from what the writer holds at that moment.
 */
#pragma once
// Material packages and translators for the material translation tests.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/material_graph.hpp"
#include "world/map/translator.hpp"

namespace world::map::testing {

using pkg_assets::testing::ByteVec;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;

// A square RGBA8 texture export with `levels` levels (sizes halving), every
// texel of `colour` (stored bytes blue, green, red); `alphas` replaces the first
// level's first alphas; `fill` adds properties.
inline std::int32_t rgba_texture(PackageWriter& writer, std::string_view name, std::uint32_t size, std::uint8_t alpha,
                                 std::uint32_t levels = 1, const std::vector<std::uint8_t>& alphas = {},
                                 std::array<std::uint8_t, 3> colour = {50, 100, 150}, std::uint32_t height = 0,
                                 const pkg_assets::testing::Fill& fill = {})
{
    PropertyWriter p(writer);
    p.add_byte("Format", 5);
    if (fill)
        fill(p);
    // The bytes are taken after `fill` has run, so extra properties stand with Format, ahead of
    // the mip list appended further down.
    ByteVec data = p.bytes();
    std::vector<pkg_assets::testing::MipSpec> mips;
    // A height of 0 stands for a square texture; any other value sets the rows of level 0.
    const std::uint32_t rows = height ? height : size;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Sides stop at 1, so a long chain or a flat texture never yields an empty level: size 4
        // with four levels gives 4, 2, 1, 1.
        const std::uint32_t w = std::max(size >> level, 1u), h = std::max(rows >> level, 1u);
        ByteVec bytes;
        for (std::uint32_t i = 0; i < w * h; ++i) {
            // Texels past the end of `alphas`, and the texels of later levels, use the uniform
            // `alpha`.
            const std::uint8_t a = level == 0 && i < alphas.size() ? alphas[i] : alpha;
            bytes.insert(bytes.end(), {colour[0], colour[1], colour[2], a});
        }
        mips.push_back({bytes, w, h});
    }
    const ByteVec list = pkg_assets::testing::mip_list(mips);
    data.insert(data.end(), list.begin(), list.end());
    return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .name = std::string(name),
                              .data = data});
}

// An install with a material package "Mats" (and, when asked, an "Engine" with DefaultTexture).
struct MaterialInstall {
    pkg_assets::testing::TempDir dir;
    PackageWriter writer;
    // The graph is built over `writer`, so `writer` has to stay declared before it.
    pkg_assets::testing::MaterialGraph graph{writer};
    pkg_assets::package_set::PackageSet set;
    pkg_assets::package::SharedPackage mats;

    void open(bool with_engine)
    {
        pkg_assets::testing::InstallWriter install(dir.path());
        install.package("Textures", "Mats.utx", writer.build());
        if (with_engine) {
            PackageWriter engine;
            rgba_texture(engine, "DefaultTexture", 4, 255);
            install.package("System", "Engine.u", engine.build());
        }
        set = pkg_assets::package_set::open(dir.path());
        mats = pkg_assets::package_set::load_package(set, "Mats");
    }
    pkg_assets::package::PackageObject owner() const { return {mats, 0}; }
    pkg_assets::package::PackageObject object(std::string_view name) const
    {
        // The result of find_export is dereferenced unchecked: `name` has to be an export of Mats,
        // and open() has to have run.
        return {mats, *pkg_assets::package_set::find_export(*mats, name)};
    }
};

// A translator over its own stores.
struct Translation {
    // The translator below keeps the addresses of these stores and of the set passed in, so a
    // Translation must stay where it was built and the set must outlive it.
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    core::Assets<render::particles::BlendMaterial> blends;
    core::Assets<render::combiner::CombAddMaterial> comb_adds;
    MaterialTranslator translator;

    explicit Translation(const pkg_assets::package_set::PackageSet& set)
    {
        translator.textures.set = &set;
        translator.textures.images = &images;
        translator.standards = &materials;
        translator.blends = &blends;
        translator.comb_adds = &comb_adds;
    }
    const render::gpu::StandardMaterial& spec(const TranslatedMaterial& result)
    {
        // Needs a result whose material is set; tests assert that before they read the spec.
        return *materials.get(*result.material);
    }
};

inline pkg_assets::package::ObjectRef ref_of(std::int32_t signed_ref)
{
    // Turns the signed reference returned when an export is added into the form that
    // translate_material takes.
    return pkg_assets::package::object_ref_from_index(signed_ref);
}

} // namespace world::map::testing
