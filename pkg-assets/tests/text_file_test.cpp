/*
 * Fills a temporary folder with ordinary and awkward paths and checks that read_text_file returns
 * the whole text or names the right problem. The entries that need POSIX calls are added to the
 * table outside Windows.
 */
#include "pkg_assets/text_file.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pkg_assets::files {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(TextFile, ReadsOnlyRegularFilesUpToTheLimit)
{
    TempDir dir;
    // Binary mode keeps the newline a single byte on Windows. Each stream is a temporary, so its
    // file is closed and complete before the reads below.
    std::ofstream(dir.path() / "small.ini", std::ios::binary) << "a=1\n";
    std::ofstream(dir.path() / "at-limit") << "12345678";
    std::ofstream(dir.path() / "over-limit") << "123456789";
    fs::create_directories(dir.path() / "folder");

    struct Case { const char* name; fs::path path; std::optional<std::string> text; FileProblem problem; };
    std::vector<Case> cases = {
        {"small file", dir.path() / "small.ini", "a=1\n", {}},
        {"exactly the limit", dir.path() / "at-limit", "12345678", {}},
        {"one byte over the limit", dir.path() / "over-limit", std::nullopt, FileProblem::too_large},
        {"missing", dir.path() / "none", std::nullopt, FileProblem::missing},
        {"folder", dir.path() / "folder", std::nullopt, FileProblem::folder},
    };
#ifndef _WIN32
    // Opening a pipe that has no writer would normally block, and /dev/zero has no end, so both
    // must be refused before any read loop starts.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    fs::create_symlink(dir.path() / "loop", dir.path() / "loop");
    cases.push_back({"named pipe never blocks", dir.path() / "fifo", std::nullopt, FileProblem::not_a_file});
    cases.push_back({"endless device", dir.path() / "zero", std::nullopt, FileProblem::not_a_file});
    cases.push_back({"symbolic link loop", dir.path() / "loop", std::nullopt, FileProblem::unreadable});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 8 bytes is inclusive: "12345678" passes and a ninth byte fails.
        const auto read = read_text_file(c.path, 8);
        ASSERT_EQ(read.has_value(), c.text.has_value()) << (read ? "" : read.error().text);
        if (read)
            EXPECT_EQ(*read, *c.text);
        else
            EXPECT_EQ(read.error().problem, c.problem);
    }
}

} // namespace
} // namespace pkg_assets::files
