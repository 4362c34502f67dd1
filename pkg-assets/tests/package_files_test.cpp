#include "pkg_assets/package_files.hpp"
#include "pkg_assets/package_set.hpp"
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

} // namespace
} // namespace pkg_assets::package_files
