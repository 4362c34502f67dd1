/*
 * Reads a whole regular file into a string, up to a byte limit, and reports failure as a FileError
 * rather than by throwing one. The path's type and size are checked before opening, and the limit
 * is enforced again on the bytes actually read.
 */
#include "pkg_assets/text_file.hpp"

#include "pkg_assets/platform.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <system_error>

namespace pkg_assets::files {
namespace {

namespace fs = std::filesystem;

std::unexpected<FileError> fail(FileProblem problem, std::string text)
{
    return std::unexpected(FileError{problem, std::move(text)});
}

std::unexpected<FileError> too_large(std::uintmax_t limit)
{
    return fail(FileProblem::too_large, fmt::format("is larger than {} bytes", limit));
}

} // namespace

std::expected<std::string, FileError> read_text_file(const fs::path& path, std::uintmax_t limit)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Tested before the error code, so that a missing path is reported as missing even when the
    // code is set too.
    if (status.type() == fs::file_type::not_found)
        return fail(FileProblem::missing, "no such file");
    if (error)
        return fail(FileProblem::unreadable, error.message());
    if (status.type() == fs::file_type::directory)
        return fail(FileProblem::folder, "is a folder");
    if (status.type() != fs::file_type::regular)
        return fail(FileProblem::not_a_file, "is not a regular file");
    std::uintmax_t size = fs::file_size(path, error);
    if (error)
        size = 0; // unknown: read and see
    if (size > limit)
        return too_large(limit);

    // Cleared so that an older error is not reported for this open.
    errno = 0;
    std::FILE* file = platform::open_file(path, "rb");
    if (file == nullptr)
        return fail(FileProblem::unreadable, errno != 0 ? std::strerror(errno) : "cannot be opened");
    // Read at most one byte past the limit: a file that grew since the size
    // was asked still cannot make us read without end.
    std::string text(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit)) + 1, '\0');
    std::size_t have = 0;
    // Ends at the end of the file, on an error, or with limit + 1 bytes, which proves the file too
    // large. From an unknown size and a limit of 100 the buffer grows 1, 2, 4 up to 64, then 101.
    while (have <= limit) {
        if (have == text.size())
            text.resize(std::min<std::size_t>(text.size() * 2, static_cast<std::size_t>(limit) + 1));
        const std::size_t got = std::fread(text.data() + have, 1, text.size() - have, file);
        have += got;
        if (got == 0)
            break;
    }
    // Has to be asked before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return fail(FileProblem::unreadable, "read failed");
    if (have > limit)
        return too_large(limit);
    text.resize(have);
    return text;
}

} // namespace pkg_assets::files
