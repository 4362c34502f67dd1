// The platform helpers behave alike on every system: UTF-8 names, environment
// variables, whole-file reads and replacing a file in one step.
#include "pkg_assets/install.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/package_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
    // Checks the conversion alone first, so that a failure further down can be blamed on the file
    // system round trip.
    EXPECT_EQ(path_to_utf8(path_from_utf8(UNICODE_NAME)), UNICODE_NAME);
    TempDir dir;
    const fs::path file = dir.path() / path_from_utf8(UNICODE_NAME + ".txt");
    ASSERT_TRUE(replace_file(file, "x"));
    std::vector<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        listed.push_back(path_to_utf8(entry.path().filename()));
    // Comparing the whole list also proves that replace_file left nothing else in the folder.
    EXPECT_EQ(listed, std::vector<std::string>{UNICODE_NAME + ".txt"});
    EXPECT_EQ(read_file(file).value_or("?"), "x");
}

TEST(PlatformEnvironment, SetReadAndRemove)
{
    const char* name = "HAVENRUN_PLATFORM_TEST";
    {
        // The variable is set only while env lives. The braces end that life before the next value
        // is tried.
        ScopedEnv env(name, UNICODE_NAME);
        EXPECT_EQ(env_var(name), UNICODE_NAME);
    }
    {
        ScopedEnv env(name, "");
        // A variable set to nothing must be told apart from one that is not set: here an empty
        // string, after the block nullopt.
        EXPECT_EQ(env_var(name), std::optional<std::string>(""));
    }
    EXPECT_EQ(env_var(name), std::nullopt);
}

TEST(PlatformFiles, ReadAndReplaceKeepBytesExactly)
{
    TempDir dir;
    const fs::path path = dir.path() / "settings.txt";
    // The length is given because the constructor from a plain pointer would stop at the NUL after
    // 9 characters. 16 also takes in the literal's closing NUL. The \r\n and \x1A would suffer on
    // Windows if a file were opened in text mode, where line ends are translated and \x1A can end
    // the input.
    const std::string crlf_and_nul("a=1\r\nb=2\n\x00\x1A end", 16);
    struct Case {
        const char* name;
        std::string contents;
    };
    // The cases run in this order on one path: the first finds no file, and each later one
    // replaces what the previous one wrote. The empty contents come last so that old bytes left
    // behind would show.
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
    // The missing flag separates a file that does not exist from one that cannot be read. The
    // folder below exists, so its error must not set it.
    EXPECT_TRUE(missing.error().missing);
    EXPECT_FALSE(missing.error().text.empty());
    const auto folder = read_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().missing);

    // The parent folder must already exist. replace_file reports an error and does not create it,
    // not even in part.
    const auto no_folder = replace_file(dir.path() / "absent" / "settings.txt", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(no_folder.error().empty());
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}

#ifndef _WIN32
// The temporary beside the target has a name anyone can guess: a link planted
// there, or a file left by an earlier run, is never written through.
TEST(PlatformFiles, ReplaceNeverWritesThroughWhatWaitsAtTheTemporaryName)
{
    TempDir dir;
    const fs::path target = dir.path() / "settings.txt";
    // Must be the same name that replace_file forms from the target and the process id. If that
    // scheme changes, the planted entry stays where it is and the check that temp is gone fails.
    const fs::path temp = fs::path(target).concat(".tmp-" + std::to_string(process_id()));
    std::ofstream(dir.path() / "precious.txt") << "keep me";
    struct Case {
        const char* name;
        bool link;
    };
    for (const Case c : {Case{"a link to another file", true}, Case{"a stale temporary", false}}) {
        SCOPED_TRACE(c.name);
        if (c.link)
            fs::create_symlink(dir.path() / "precious.txt", temp);
        else
            std::ofstream(temp) << "stale";
        ASSERT_TRUE(replace_file(target, "aim=hold\n"));
        EXPECT_EQ(read_file(target).value_or("?"), "aim=hold\n");
        EXPECT_EQ(read_file(dir.path() / "precious.txt").value_or("?"), "keep me");
        // symlink_status looks at the entry itself and does not follow it, so a leftover link is
        // seen as a link. In the same way the next check fails if the planted link was moved to
        // the target's place.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    }
}
#endif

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
             // All 256 values, including NUL, line ends and those above 127, must come back
             // unchanged.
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
        // The limit is exactly the file's size, so it has to be inclusive. For the empty file this
        // means a limit of 0.
        const auto bytes = read_file_bytes(path, c.contents.size());
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        ASSERT_EQ(bytes->size(), c.contents.size());
        // char may be signed, and then 0x80 would compare as -128 against 128. The cast brings
        // both sides to the same range.
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), c.contents.begin(),
                               [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    }

    for (const fs::path& refused : {dir.path() / "missing.u", dir.path()}) {
        SCOPED_TRACE(path_to_utf8(refused));
        const auto bytes = read_file_bytes(refused, 1000);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_FALSE(bytes.error().empty());
    }
}

// Package files from an install are refused, never waited on or read without end, when they are
// pipes, devices or larger than the limit.
TEST(PlatformFiles, ReadFileBytesRefusesWhatIsNoPackageFile)
{
    TempDir dir;
    ASSERT_TRUE(replace_file(dir.path() / "small.u", "12345678"));
    struct Case {
        const char* name;
        fs::path path;
        std::uint64_t limit;
        std::string want; // the error, or empty for a read of the whole file
    };
    std::vector<Case> cases = {
        {"exactly the limit", dir.path() / "small.u", 8, ""},
        {"one byte over the limit", dir.path() / "small.u", 7, "the file has 8 bytes, more than the 7 bytes allowed"},
    };
#ifndef _WIN32
    // Sparse: a size far beyond memory that takes no room on the disk (Wine refuses to make one).
    const fs::path huge = dir.path() / "huge.u";
    ASSERT_TRUE(replace_file(huge, ""));
    // Extends the empty file to 100 * 2^30 = 107374182400 bytes without writing them. The refusal
    // has to come from the reported size, before memory is set aside for the contents.
    fs::resize_file(huge, std::uint64_t{100} << 30);
    cases.push_back({"100 GB sparse file", huge, package_set::PACKAGE_FILE_LIMIT,
                     fmt::format("the file has 107374182400 bytes, more than the {} bytes allowed",
                                 package_set::PACKAGE_FILE_LIMIT)});
    // Opening a pipe for reading normally waits until someone opens it for writing, which never
    // happens here. A reader that did not look at the kind of file first would hang this test.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.u").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so a check of the size alone is not enough. The
    // expected errors name the device and the folder, not a link, so links are followed before the
    // kind is judged.
    fs::create_symlink("/dev/zero", dir.path() / "zero.u");
    fs::create_symlink(dir.path(), dir.path() / "folder.u");
    cases.push_back({"pipe without a writer", dir.path() / "fifo.u", 1000, "not a regular file (a pipe)"});
    cases.push_back({"endless device", dir.path() / "zero.u", 1000, "not a regular file (a device)"});
    cases.push_back({"folder", dir.path() / "folder.u", 1000, "a folder, not a file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = read_file_bytes(c.path, c.limit);
        if (c.want.empty()) {
            ASSERT_TRUE(bytes.has_value()) << bytes.error();
            // 8 is the length of small.u, the only file among the cases that may be read.
            EXPECT_EQ(bytes->size(), 8u);
        } else {
            ASSERT_FALSE(bytes.has_value());
            EXPECT_EQ(bytes.error(), c.want);
        }
    }
}

TEST(PlatformFiles, InstallUnderAUnicodeFolder)
{
    TempDir dir;
    const fs::path root = dir.path() / path_from_utf8(UNICODE_NAME);
    // Writes an install with its settings text and one package without any names or exports, which
    // is enough for finding and opening it.
    InstallWriter(root, "[FirstRun]\r\nLabel=Unicode\r\n").package("Textures", "Wood.utx", testing::PackageWriter().build());

    // The path travels through the environment as UTF-8 and must come back as the same path,
    // whatever the system uses for its own file names.
    ScopedEnv env("BH_ROOT", path_to_utf8(root));
    const auto found = package_set::find_install();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->root, root);
    EXPECT_EQ(found->label, "Unicode");
    // The package is asked for without its extension and in lower case, although the file is
    // Wood.utx.
    EXPECT_TRUE(package_set::load_package(package_set::open(found->root), "wood"));

    const std::string missing = path_to_utf8(root / "missing");
    // Overrides the good value while env is still alive. The two are destroyed in reverse order,
    // so this one is undone first.
    ScopedEnv bad("BH_ROOT", missing);
    // A root that is named but does not exist is an error, and its text repeats the variable and
    // the path so that the user can see which setting to correct.
    const auto not_found = package_set::find_install();
    ASSERT_FALSE(not_found.has_value());
    EXPECT_EQ(package_set::install_error_text(not_found.error()),
              "BH_ROOT=" + missing + " does not contain System/Build.ini (no such folder)");
}

} // namespace
} // namespace pkg_assets::platform
