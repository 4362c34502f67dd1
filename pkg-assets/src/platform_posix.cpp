// The POSIX side of the platform helpers (Linux and the like).
#ifndef _WIN32
#include "pkg_assets/platform.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace pkg_assets::platform {
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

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

} // namespace pkg_assets::platform
#endif
