// A stand-in for the video encoder, named ffmpeg.exe, for recording runs
// under Wine (Debian has no Windows build of ffmpeg). It takes what the
// program gives it the way the encoder would and writes what it got into the
// output file (the last argument) as text:
//   "-version"                  exits 0
//   "... -i - ... OUT"          reads its standard input to the end:
//                               "frames size=WxH bytes=N arguments=A"
//   "... -i VIDEO ... -i RAW ... OUT"
//                               "joined video=[what the capture wrote] audio_bytes=R arguments=A"
#include "pkg_assets/platform.hpp"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <string>
#include <vector>

namespace {

namespace platform = pkg_assets::platform;

std::uint64_t file_size(const std::string& path)
{
    std::error_code ignored;
    const auto size = std::filesystem::file_size(platform::path_from_utf8(path), ignored);
    return ignored ? 0 : size;
}

// What the capture run wrote, without its line end.
std::string first_line(const std::string& path)
{
    std::string line;
    if (std::FILE* file = platform::open_file(platform::path_from_utf8(path), "rb")) {
        for (int c; (c = std::fgetc(file)) != EOF && c != '\n' && line.size() < 200;)
            line += static_cast<char>(c);
        std::fclose(file);
    }
    return line;
}

std::string value_after(const std::vector<std::string>& arguments, const std::string& option)
{
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option)
            return arguments[i + 1];
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    if (arguments.size() == 2 && arguments[1] == "-version")
        return 0;
    if (arguments.size() < 3)
        return 2;
    std::vector<std::string> inputs;
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-i")
            inputs.push_back(arguments[i + 1]);
    }
    std::string report;
    if (inputs.size() == 1 && inputs[0] == "-") {
        _setmode(_fileno(stdin), _O_BINARY);
        std::uint64_t bytes = 0;
        std::vector<char> buffer(1 << 16);
        for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0;)
            bytes += got;
        report = "frames size=" + value_after(arguments, "-s") + " bytes=" + std::to_string(bytes);
    } else if (inputs.size() == 2) {
        report = "joined video=[" + first_line(inputs[0]) + "] audio_bytes=" + std::to_string(file_size(inputs[1]));
    } else {
        return 3;
    }
    report += " arguments=" + std::to_string(arguments.size() - 1) + "\n";
    std::FILE* out = platform::open_file(platform::path_from_utf8(arguments.back()), "wb");
    if (out == nullptr)
        return 4;
    std::fwrite(report.data(), 1, report.size(), out);
    return std::fclose(out) == 0 ? 0 : 5;
}
