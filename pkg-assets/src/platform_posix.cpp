// The POSIX side of the platform helpers (Linux and the like).
#ifndef _WIN32
#include "pkg_assets/platform.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pkg_assets::platform {
namespace {

// Large packages are faulted in 2 MB pages rather than 4 KB ones where the system allows it;
// the memory is untouched when advised.
void advise_huge_pages(void* data, std::size_t size)
{
    constexpr std::uintptr_t huge = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string errno_text(int error) { return std::generic_category().message(error); }

SpecialFile kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return SpecialFile::folder;
    if (S_ISFIFO(mode))
        return SpecialFile::pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return SpecialFile::device;
    if (S_ISSOCK(mode))
        return SpecialFile::socket;
    return SpecialFile::other;
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::optional<std::string> env_var(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void set_env_var(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    // "e": close on exec, so encoder and other child processes do not hold the file open.
    return std::fopen(path.c_str(), (std::string(mode) + "e").c_str());
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::path temp = path;
    temp += ".tmp-" + std::to_string(process_id());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(errno_text(errno));
    int error = 0;
    if (!write_all(fd, contents) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // rename() replaces an existing target in one step.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(errno_text(error));
    }
    return {};
}

std::optional<std::string> registry_text(RegistryRoot, std::string_view, std::string_view) { return std::nullopt; }

std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::expected<reader::FileBytes, std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit)
{
    // Without O_NONBLOCK a pipe with no writer would block the open for good; the type is then
    // checked on what was opened, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::unexpected(errno_text(errno));
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0;
    const int stat_error = errno;
    if (!measured || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        if (!measured)
            return std::unexpected(errno_text(stat_error));
        if (!S_ISREG(info.st_mode))
            return std::unexpected(not_a_file_text(kind_of(info.st_mode)));
        return std::unexpected(too_large_text(static_cast<std::uint64_t>(info.st_size), limit));
    }
    // Sized but not zeroed: the read below fills it, and only what it filled is kept.
    reader::FileBytes bytes(static_cast<std::size_t>(info.st_size));
    advise_huge_pages(bytes.data(), bytes.size());
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(errno_text(error));
        }
        if (got == 0)
            break; // the file shrank since it was measured
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

} // namespace pkg_assets::platform
#endif
