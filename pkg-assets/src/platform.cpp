#include "pkg_assets/platform.hpp"

#include <array>
#include <cerrno>
#include <system_error>

namespace pkg_assets::platform {

std::expected<std::string, FileError> read_file(const std::filesystem::path& path)
{
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) {
        const int error = errno;
        return std::unexpected(FileError{error == ENOENT, std::generic_category().message(error)});
    }
    std::string bytes;
    std::array<char, 16384> buffer{};
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        bytes.append(buffer.data(), n);
        if (n < buffer.size())
            break;
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed)
        return std::unexpected(FileError{false, std::generic_category().message(error)});
    return bytes;
}

} // namespace pkg_assets::platform
