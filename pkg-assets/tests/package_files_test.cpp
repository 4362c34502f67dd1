#include "pkg_assets/package_files.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace pkg_assets::package_files {
namespace {

namespace fs = std::filesystem;
using testing::ByteVec;
using testing::InstallWriter;
using testing::PackageWriter;
using testing::TempDir;

ByteVec small_package(const char* name)
{
    PackageWriter w;
    w.add_export({.class_ref = w.import_class("Engine", "Texture"), .name = name, .data = {1, 2, 3}});
    return w.build();
}

void write_bytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file's time moved on, as a later write of the same size would leave it.
void touch_later(const fs::path& path)
{
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
}

TEST(PackageFiles, EachFileIsReadOnceForEveryCaller)
{
    const TempDir dir;
    const fs::path file = dir.path() / "Wood.utx";
    write_bytes(file, "0123456789");
    PackageFiles files;
    const auto first = file_bytes(files, file, 100);
    ASSERT_TRUE(first.has_value()) << first.error();
    // Another way of writing the same path finds the same bytes.
    const auto second = file_bytes(files, dir.path() / "." / "Wood.utx", 100);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->data(), first->data());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(second->data()), second->size()), "0123456789");
    Counts seen = counts(files);
    EXPECT_EQ(seen.reads, 1u);
    EXPECT_EQ(seen.files, 1u);
    EXPECT_EQ(seen.bytes, 10u);

    // A changed file is read again; what its old bytes were lent to stays valid.
    write_bytes(file, "abcdefghijklmnop");
    touch_later(file);
    const auto changed = file_bytes(files, file, 100);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->size(), 16u);
    EXPECT_EQ(first->size(), 10u);
    seen = counts(files);
    EXPECT_EQ(seen.reads, 2u);
    EXPECT_EQ(seen.files, 1u);
    EXPECT_EQ(seen.bytes, 16u);
}

TEST(PackageFiles, RefusalsSayWhy)
{
    const TempDir dir;
    write_bytes(dir.path() / "Ten.utx", "0123456789");
    write_bytes(dir.path() / "Twenty.utx", "01234567890123456789");
    fs::create_directory(dir.path() / "Folder.utx");
    PackageFiles files;
    files.limit = 25;
    struct Case {
        const char* name;
        fs::path file;
        std::uint64_t file_limit;
        std::string want; // empty: read; "*": refused with the system's own text
    };
    const Case cases[] = {
        {"a file over its own limit", dir.path() / "Twenty.utx", 19,
         "the file has 20 bytes, more than the 19 bytes allowed"},
        {"a folder", dir.path() / "Folder.utx", 100, "*"},
        {"a missing file", dir.path() / "None.utx", 100, "*"},
        {"a file within the run's bound", dir.path() / "Ten.utx", 100, ""},
        {"one more file past the run's bound", dir.path() / "Twenty.utx", 100,
         "the run holds 10 bytes of packages, and 20 more would pass the 25 bytes allowed"},
    };
    std::optional<reader::SharedBytes> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = file_bytes(files, c.file, c.file_limit);
        if (c.want.empty()) {
            ASSERT_TRUE(bytes.has_value()) << bytes.error();
            held = *bytes;
        } else {
            ASSERT_FALSE(bytes.has_value());
            if (c.want != "*")
                EXPECT_EQ(bytes.error(), c.want);
            else
                EXPECT_FALSE(bytes.error().empty());
        }
    }
    EXPECT_EQ(counts(files).reads, 1u);

    // Bytes no caller holds any more give way to the new file at the bound.
    held.reset();
    const auto twenty = file_bytes(files, dir.path() / "Twenty.utx", 100);
    ASSERT_TRUE(twenty.has_value()) << twenty.error();
    EXPECT_EQ(counts(files).bytes, 20u);
}

TEST(PackageFiles, PackageSetsShareTheRunsBytes)
{
    const TempDir dir;
    InstallWriter install(dir.path());
    install.package("Textures", "Shared.utx", small_package("Plank"));
    const Counts before = counts(run_files());
    const package_set::PackageSet first = package_set::open(dir.path());
    const package_set::PackageSet second = package_set::open(dir.path());
    const auto a = package_set::load_package(first, "shared");
    const auto b = package_set::load_package(second, "SHARED");
    const auto c = package_set::read_install_package(second, "TEXTURES/shared.UTX");
    ASSERT_TRUE(a && b && c.has_value());
    EXPECT_NE(a, b); // each set parses its own
    EXPECT_EQ(a->data.data(), b->data.data());
    EXPECT_EQ((*c)->data.data(), a->data.data());
    EXPECT_EQ((*c)->name, "shared"); // named as asked, as load_package names them
    EXPECT_EQ(package::export_name(*b, 0), "Plank");
    const Counts after = counts(run_files());
    EXPECT_EQ(after.reads - before.reads, 1u);
    EXPECT_EQ(after.files - before.files, 1u);
}

// A package whose file goes on past its names, tables and exports (grown with a hole here, as a
// padded or appended-to file would be) holds only what it reads: other sets parse it from the
// same bytes, and its exports read as before.
TEST(PackageFiles, APackageHoldsOnlyThePartOfItsFileItReads)
{
    const TempDir dir;
    InstallWriter install(dir.path());
    const ByteVec bytes = small_package("Plank");
    install.package("Textures", "Padded.utx", bytes);
    constexpr std::uintmax_t PADDED = std::uintmax_t{256} << 20;
    fs::resize_file(dir.path() / "Textures" / "Padded.utx", PADDED);
    const Counts before = counts(run_files());
    const package_set::PackageSet first = package_set::open(dir.path());
    const package_set::PackageSet second = package_set::open(dir.path());
    const auto a = package_set::load_package(first, "Padded");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->data.size(), package::read_extent(*a));
    EXPECT_LE(a->data.size(), bytes.size());
    EXPECT_LT(counts(run_files()).bytes - before.bytes, PADDED);
    const auto b = package_set::load_package(second, "Padded");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data.data(), a->data.data());
    EXPECT_EQ(package::export_name(*b, 0), "Plank");
    const package::Bytes data = package::export_data(*b, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), (std::vector<std::uint8_t>{1, 2, 3}));
}

// keep_head views any bytes shorter; a mapping's pages past them go back.
TEST(PackageFiles, KeepHeadKeepsTheBytesAskedFor)
{
    const TempDir dir;
    const fs::path file = dir.path() / "Long.utx";
    write_bytes(file, std::string(3 * 4096 + 10, 'x') + "tail");
    const auto mapped = platform::map_file_bytes(file, 1 << 20);
    ASSERT_TRUE(mapped.has_value()) << mapped.error();
    // Each shorter than the one before: the pages past what was kept are gone.
    for (const std::size_t keep : {std::size_t{1 << 20}, std::size_t{5000}, std::size_t{4096}}) {
        const reader::SharedBytes kept = platform::keep_head(*mapped, keep);
        EXPECT_EQ(kept.size(), std::min(keep, mapped->size()));
        EXPECT_EQ(kept.data(), mapped->data());
        EXPECT_EQ(kept.data()[4095], 'x');
    }
    const reader::SharedBytes in_memory = reader::share_bytes(reader::FileBytes{1, 2, 3, 4});
    EXPECT_EQ(platform::keep_head(in_memory, 2).size(), 2u);
}

} // namespace
} // namespace pkg_assets::package_files
