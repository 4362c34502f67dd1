// The platform helpers behave alike on every system: UTF-8 names, environment
// variables, whole-file reads and replacing a file in one step.
#include "pkg_assets/install.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace pkg_assets::platform {
namespace {

namespace fs = std::filesystem;
using testing::InstallWriter;
using testing::ScopedEnv;
using testing::TempDir;

// Latin-1, a character outside every ANSI code page's reach, CJK and one
// outside the Basic Multilingual Plane (a UTF-16 surrogate pair on Windows).
const std::string UNICODE_NAME = "Bleakhaven \xC3\xBC\xE2\x82\xAC \xE6\xB8\xB8\xE6\x88\x8F \xF0\x9F\x8E\xAE";

TEST(PlatformText, Utf8NamesSurviveTheFileSystem)
{
    EXPECT_EQ(path_to_utf8(path_from_utf8(UNICODE_NAME)), UNICODE_NAME);
    TempDir dir;
    const fs::path file = dir.path() / path_from_utf8(UNICODE_NAME + ".txt");
    ASSERT_TRUE(replace_file(file, "x"));
    std::vector<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        listed.push_back(path_to_utf8(entry.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{UNICODE_NAME + ".txt"});
    EXPECT_EQ(read_file(file).value_or("?"), "x");
}

TEST(PlatformEnvironment, SetReadAndRemove)
{
    const char* name = "HAVENRUN_PLATFORM_TEST";
    {
        ScopedEnv env(name, UNICODE_NAME);
        EXPECT_EQ(env_var(name), UNICODE_NAME);
    }
    {
        ScopedEnv env(name, "");
        EXPECT_EQ(env_var(name), std::optional<std::string>(""));
    }
    EXPECT_EQ(env_var(name), std::nullopt);
}

TEST(PlatformFiles, ReadAndReplaceKeepBytesExactly)
{
    TempDir dir;
    const fs::path path = dir.path() / "settings.txt";
    const std::string crlf_and_nul("a=1\r\nb=2\n\x00\x1A end", 16);
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"creates the file", "first\n"},
        {"replaces an existing file", crlf_and_nul},
        {"replaces it with nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(replace_file(path, c.contents));
        EXPECT_EQ(read_file(path).value_or("?"), c.contents);
        // No temporary file stays behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
    }

    const auto missing = read_file(dir.path() / "missing.txt");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().missing);
    EXPECT_FALSE(missing.error().text.empty());
    const auto folder = read_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().missing);

    const auto no_folder = replace_file(dir.path() / "absent" / "settings.txt", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(no_folder.error().empty());
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

TEST(PlatformFiles, ReadFileBytesGivesWholeFilesOrAnError)
{
    TempDir dir;
    // Large enough to be read in several parts; an odd size so the last part is short.
    std::string large((24u << 20) + 4097, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"empty", ""},
        {"every byte value", [] {
             std::string all(256, '\0');
             for (std::size_t i = 0; i < all.size(); ++i)
                 all[i] = static_cast<char>(i);
             return all;
         }()},
        {"large", large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "package.u";
        ASSERT_TRUE(replace_file(path, c.contents));
        const auto bytes = read_file_bytes(path);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        ASSERT_EQ(bytes->size(), c.contents.size());
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), c.contents.begin(),
                               [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    }

    for (const fs::path& refused : {dir.path() / "missing.u", dir.path()}) {
        SCOPED_TRACE(path_to_utf8(refused));
        const auto bytes = read_file_bytes(refused);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_FALSE(bytes.error().empty());
    }
}

TEST(PlatformFiles, InstallUnderAUnicodeFolder)
{
    TempDir dir;
    const fs::path root = dir.path() / path_from_utf8(UNICODE_NAME);
    InstallWriter(root, "[FirstRun]\r\nLabel=Unicode\r\n").package("Textures", "Wood.utx", testing::PackageWriter().build());

    ScopedEnv env("BH_ROOT", path_to_utf8(root));
    const auto found = package_set::find_install();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->root, root);
    EXPECT_EQ(found->label, "Unicode");
    EXPECT_TRUE(package_set::load_package(package_set::open(found->root), "wood"));

    const std::string missing = path_to_utf8(root / "missing");
    ScopedEnv bad("BH_ROOT", missing);
    const auto not_found = package_set::find_install();
    ASSERT_FALSE(not_found.has_value());
    EXPECT_EQ(package_set::install_error_text(not_found.error()),
              "BH_ROOT=" + missing + " does not contain System/Build.ini (no such folder)");
}

} // namespace
} // namespace pkg_assets::platform
