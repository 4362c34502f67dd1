#pragma once
// Helpers of the recording tests: a scratch folder and a fake encoder script
// that records each run's arguments, the bytes it receives and the sizes of
// the files it is given, then writes a small dummy output.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace recording_test {

namespace fs = std::filesystem;

inline fs::path scratch_folder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::temp_directory_path() /
                            fmt::format("havenrun-rec-{}-{}-{}", getpid(), info->test_suite_name(), info->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

inline std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> read_lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct FakeEncoderOptions {
    int fail_run = -1;        // this run exits with status 3 and writes no output
    bool read_input = true;   // false: ends at once without reading its input
    bool stall = false;       // never reads its input and never ends by itself
};

// Writes the fake encoder into `folder` and returns its path. Run n (from 0)
// leaves run-n.args, run-n.stdin and run-n.sizes beside it.
inline fs::path write_fake_encoder(const fs::path& folder, FakeEncoderOptions options = {})
{
    const fs::path script = folder / "fake-ffmpeg";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "dir=\"$(dirname \"$0\")\"\n"
           "n=0\n"
           "while [ -e \"$dir/run-$n.args\" ]; do n=$((n+1)); done\n"
           "printf '%s\\n' \"$@\" > \"$dir/run-$n.args\"\n"
           "if [ \"$1\" = \"-version\" ]; then exit 0; fi\n"
           "for a in \"$@\"; do if [ -f \"$a\" ]; then wc -c < \"$a\" | tr -d ' ' >> \"$dir/run-$n.sizes\"; fi; done\n"
           "last=\"\"\n"
           "for a in \"$@\"; do last=\"$a\"; done\n";
    if (options.stall)
        out << "exec sleep 1000\n"; // exec: killing the encoder leaves nothing holding its input
    if (options.read_input)
        out << "cat > \"$dir/run-$n.stdin\"\n";
    out << fmt::format("if [ \"$n\" = \"{}\" ]; then echo \"fake failure $n\" >&2; exit 3; fi\n", options.fail_run)
        << "printf 'dummy' > \"$last\"\n"
           "exit 0\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

} // namespace recording_test

namespace recording_test {

// Runs the test in `folder`, as the game runs in its working folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path previous_;
};

} // namespace recording_test
