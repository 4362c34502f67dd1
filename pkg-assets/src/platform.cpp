/*
 * Holds the platform helpers that need no system-specific calls: a whole-file read through the C
 * stream that open_file gives, and the wording of refusals that the POSIX and Windows sides share.
 */
#include "pkg_assets/platform.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace pkg_assets::platform {

std::expected<std::string, FileError> read_file(const std::filesystem::path& path)
{
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) {
        // Copied at once, since later calls may change errno; ENOENT alone marks the file as
        // missing.
        const int error = errno;
        return std::unexpected(FileError{error == ENOENT, std::generic_category().message(error)});
    }
    std::string bytes;
    std::array<char, 16384> buffer{};
    for (;;) {
        // A short read means the end or an error, told apart by ferror below. A file of 40000
        // bytes comes as 16384, 16384 and 7232.
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        bytes.append(buffer.data(), n);
        if (n < buffer.size())
            break;
    }
    const bool failed = std::ferror(file) != 0;
    // Both are taken before fclose, which ends the stream and may set errno itself.
    const int error = errno;
    std::fclose(file);
    if (failed)
        return std::unexpected(FileError{false, std::generic_category().message(error)});
    return bytes;
}

std::string not_a_file_text(SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::folder: return "a folder, not a file";
    case SpecialFile::pipe: return "not a regular file (a pipe)";
    case SpecialFile::device: return "not a regular file (a device)";
    case SpecialFile::socket: return "not a regular file (a socket)";
    case SpecialFile::other: break;
    }
    return "not a regular file";
}

std::string too_large_text(std::uint64_t size, std::uint64_t limit)
{
    return fmt::format("the file has {} bytes, more than the {} bytes allowed", size, limit);
}

std::string out_of_memory_text(std::uint64_t size)
{
    return fmt::format("not enough memory to hold the file's {} bytes", size);
}

} // namespace pkg_assets::platform
