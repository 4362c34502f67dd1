// The POSIX side of the platform helpers (Linux and the like).
#ifndef _WIN32
#include "pkg_assets/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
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

// Why an opened file is no regular file of at most `limit` bytes, if it is not one.
std::optional<std::string> refusal_of(int fd, std::uint64_t limit, struct stat& info)
{
    if (::fstat(fd, &info) != 0)
        return errno_text(errno);
    if (!S_ISREG(info.st_mode))
        return not_a_file_text(kind_of(info.st_mode));
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return too_large_text(static_cast<std::uint64_t>(info.st_size), limit);
    return std::nullopt;
}

// The stream over an opened and checked descriptor, blocking again as plain files do.
std::expected<std::FILE*, std::string> stream_of(int fd, const char* mode)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(errno_text(error));
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(errno_text(error));
    }
    return file;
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

// A file opened for reading without blocking, then checked on what was opened
// (see read_file_bytes); `info` is what the check saw.
std::expected<int, std::string> open_checked(const std::filesystem::path& path, std::uint64_t limit, struct stat& info)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::unexpected(errno_text(errno));
    if (const auto refused = refusal_of(fd, limit, info)) {
        ::close(fd);
        return std::unexpected(*refused);
    }
    return fd;
}

std::expected<std::FILE*, std::string> open_regular_file(const std::filesystem::path& path, std::uint64_t limit)
{
    struct stat info {};
    const auto fd = open_checked(path, limit, info);
    if (!fd)
        return std::unexpected(fd.error());
    return stream_of(*fd, "rb");
}

namespace {

// "the folder NAME: WHY", for a folder on the way to a file that could not be used.
std::string folder_problem_text(const std::string& name, std::string_view why)
{
    return "the folder " + name + ": " + std::string(why);
}

// create_output_file of the name inside the open folder `folder` (AT_FDCWD: the working folder).
std::expected<std::FILE*, std::string> create_output_at(int folder, const char* name)
{
    // O_NOFOLLOW: a link planted at the path must not make us empty the file it names. A pipe
    // without a reader refuses a non-blocking open with ENXIO; one with a reader fails the check.
    const int fd =
        ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno == ELOOP)
            return std::unexpected(std::string(SYMBOLIC_LINK_TEXT));
        if (errno == ENXIO)
            return std::unexpected(not_a_file_text(SpecialFile::pipe));
        return std::unexpected(errno_text(errno));
    }
    struct stat info {};
    if (const auto refused = refusal_of(fd, UINT64_MAX, info); refused && !S_ISCHR(info.st_mode)) {
        ::close(fd);
        return std::unexpected(*refused);
    }
    return stream_of(fd, "wb");
}

// The folder `name` inside `folder`, created when missing, opened without following a link.
std::expected<int, std::string> open_or_make_folder_at(int folder, const std::string& name)
{
    constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, name.c_str(), FLAGS);
    if (fd < 0 && errno == ENOENT && ::mkdirat(folder, name.c_str(), 0755) != 0 && errno != EEXIST)
        return std::unexpected(errno_text(errno));
    if (fd < 0)
        fd = ::openat(folder, name.c_str(), FLAGS);
    if (fd >= 0)
        return fd;
    const int error = errno;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return std::unexpected(folder_problem_text(name, SYMBOLIC_LINK_TEXT));
    return std::unexpected(folder_problem_text(name, errno_text(error)));
}

} // namespace

std::expected<std::FILE*, std::string> create_output_file(const std::filesystem::path& path)
{
    return create_output_at(AT_FDCWD, path.c_str());
}

std::expected<std::FILE*, std::string> create_output_file_beneath(const std::filesystem::path& path)
{
    if (path.is_absolute()) {
        std::error_code error;
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path(), error);
        if (error)
            return std::unexpected(error.message());
        return create_output_file(path);
    }
    if (!path.has_filename())
        return std::unexpected(errno_text(EISDIR));
    int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::unexpected(errno_text(errno));
    for (const std::filesystem::path& part : path.parent_path()) {
        if (part.empty() || part == ".")
            continue;
        const auto next = open_or_make_folder_at(folder, part.string());
        ::close(folder);
        if (!next)
            return std::unexpected(next.error());
        folder = *next;
    }
    auto file = create_output_at(folder, path.filename().c_str());
    ::close(folder);
    return file;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::path temp = path;
    temp += ".tmp-" + std::to_string(process_id());
    // A new file of our own: never through a link planted at the temporary's name, nor into a
    // file someone else holds open there. One left by an earlier run of the same id goes first
    // (unlinking a planted link removes the link, not what it names).
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temp.c_str(), FLAGS, 0644);
    if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        fd = ::open(temp.c_str(), FLAGS, 0644);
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

namespace {

// How much of a mapping is still mapped: keep_head gives back its tail.
struct MappedLength {
    std::mutex mutex;
    std::size_t bytes = 0;
};

// The owner's deleter of a mapping, by which keep_head knows one.
struct Unmap {
    std::shared_ptr<MappedLength> length;
    void operator()(const void* at) const
    {
        if (length->bytes > 0)
            ::munmap(const_cast<void*>(at), length->bytes);
    }
};

// A buffer of `size` bytes, or why the memory would not give one.
std::expected<reader::FileBytes, std::string> buffer_of(std::size_t size)
{
    try {
        return reader::FileBytes(size);
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory_text(size));
    } catch (const std::length_error&) {
        return std::unexpected(out_of_memory_text(size));
    }
}

} // namespace

std::expected<reader::SharedBytes, std::string> map_file_bytes(const std::filesystem::path& path, std::uint64_t limit)
{
    struct stat info {};
    const auto opened = open_checked(path, limit, info);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = *opened;
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int map_error = errno;
    ::close(fd);
    if (mapped == MAP_FAILED) {
        // Where the address space had no room for the mapping, a copy has none either.
        if (size > 0 && map_error == ENOMEM)
            return std::unexpected(out_of_memory_text(size));
        // Empty files, and file systems that refuse a mapping: read as before.
        auto bytes = read_file_bytes(path, limit);
        if (!bytes)
            return std::unexpected(bytes.error());
        return reader::share_bytes(std::move(*bytes));
    }
    auto length = std::make_shared<MappedLength>();
    length->bytes = size;
    std::shared_ptr<const void> owner(mapped, Unmap{std::move(length)});
    return reader::SharedBytes{std::move(owner), reader::Bytes(static_cast<const std::uint8_t*>(mapped), size)};
}

reader::SharedBytes keep_head(const reader::SharedBytes& bytes, std::size_t keep)
{
    keep = std::min(keep, bytes.size());
    if (const Unmap* unmap = std::get_deleter<Unmap>(bytes.owner)) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t kept = (keep + page - 1) / page * page;
        MappedLength& length = *unmap->length;
        const std::lock_guard lock(length.mutex);
        const auto* start = static_cast<const std::uint8_t*>(bytes.owner.get());
        if (kept < length.bytes &&
            ::munmap(const_cast<std::uint8_t*>(start) + kept, length.bytes - kept) == 0)
            length.bytes = kept;
    }
    return reader::SharedBytes{bytes.owner, bytes.bytes.first(keep)};
}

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
    auto buffer = buffer_of(static_cast<std::size_t>(info.st_size));
    if (!buffer) {
        ::close(fd);
        return std::unexpected(buffer.error());
    }
    reader::FileBytes bytes = std::move(*buffer);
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
