// Seeded hostile copies of the sample install's weapon classes and
// first-person meshes read through the weapon class reader: every read ends
// in a definition or an error text, and nothing crashes or reads out of
// bounds. Run under AddressSanitizer and UBSan by scripts/test.
#include "mutation_files.hpp"
#include "sample_install.hpp"
#include "sample_weapons.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/mutation.hpp"
#include "weapons/weapon/load.hpp"

namespace weapons::weapon::load {
namespace {

using namespace mutation_files;

class WeaponMutationTest : public SampleInstallSuite {
protected:
    // Reads every weapon of the sample from a fresh package set.
    void read_all(const std::string& label)
    {
        SCOPED_TRACE(label);
        const auto set = pkg_assets::package_set::open(root());
        const auto classes = pkg_assets::class_defaults::build_class_index(set);
        core::Assets<render::gpu::Mesh> meshes;
        core::Assets<render::gpu::Image> images;
        core::Assets<render::gpu::StandardMaterial> materials;
        const render::skinned::PartStores stores{meshes, images, materials};
        for (const std::string_view path : havenrun::sample::SAMPLE_WEAPONS) {
            const auto def = read_weapon_class(set, classes, path, std::nullopt, stores);
            if (def) {
                ++read_;
                EXPECT_EQ(def->class_path, path);
            } else {
                ++failed_;
                EXPECT_FALSE(def.error().empty());
            }
        }
    }

    // Mutants of the data of every export of `file` longer than a declared
    // property's, `per_export` each, written in place; the original comes back afterwards.
    // With `stride` above 1, only the exports at `first`, `first + stride`, ...
    void run_export_mutants(const fs::path& file, std::uint64_t seed, int per_export, std::size_t first = 0,
                            std::size_t stride = 1)
    {
        const ByteVec original = read_file(root() / file);
        const std::vector<Slice> slices = export_slices(original);
        ASSERT_FALSE(slices.empty()) << file;
        for (std::size_t e = first; e < slices.size(); e += stride) {
            if (slices[e].size <= 8)
                continue;
            const std::span<const std::uint8_t> data(original.data() + slices[e].offset, slices[e].size);
            int n = 0;
            pkg_assets::testing::for_each_mutation(data, seed + e, per_export, [&](std::span<const std::uint8_t> m) {
                write_file(root() / file, with_slice(original, slices[e], m));
                read_all(fmt::format("{} export {} mutant {}", file.string(), e, n++));
            });
        }
        write_file(root() / file, original);
    }

    void run_file_mutants(const fs::path& file, std::uint64_t seed, int count)
    {
        const ByteVec original = read_file(root() / file);
        int n = 0;
        pkg_assets::testing::for_each_mutation(original, seed, count, [&](std::span<const std::uint8_t> mutant) {
            write_file(root() / file, mutant);
            read_all(fmt::format("{} mutant {}", file.string(), n++));
        });
        write_file(root() / file, original);
    }

    havenrun::EventCapture events_;
    int read_ = 0;
    int failed_ = 0;
};

TEST_F(WeaponMutationTest, DamagedWeaponClassesReadOrFailCleanly)
{
    read_all("the clean install");
    ASSERT_EQ(failed_, 0) << "the clean sample's weapons must read";
    run_export_mutants("System/BHMod.u", 4501, 4);
    run_file_mutants("System/BHMod.u", 4502, 40);
    EXPECT_GT(failed_, 0) << "some damage must show";
    EXPECT_GT(read_, 6);
}

// The meshes' exports in two halves, each minutes under the sanitizers, so
// that they run side by side.
TEST_F(WeaponMutationTest, DamagedFirstPersonMeshesReadOrFailCleanly)
{
    run_export_mutants("Animations/BHWeaponMeshes.ukx", 4503, 40, 0, 2);
    run_file_mutants("Animations/BHWeaponMeshes.ukx", 4504, 60);
    EXPECT_GT(failed_, 0);
}

TEST_F(WeaponMutationTest, DamagedFirstPersonMeshesOddExportsReadOrFailCleanly)
{
    run_export_mutants("Animations/BHWeaponMeshes.ukx", 4503, 40, 1, 2);
    EXPECT_GT(failed_, 0);
}

} // namespace
} // namespace weapons::weapon::load
