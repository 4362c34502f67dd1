// The Windows side of the platform helpers. Every call goes through the UTF-16
// ("W") functions; text crosses into the program as UTF-8.
#ifdef _WIN32
#include "pkg_assets/platform.hpp"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace pkg_assets::platform {
namespace {

std::wstring widen(std::string_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system's text for an error code, without its closing full stop and line end.
std::string error_text(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? narrow(std::wstring_view(buffer, length)) : "error " + std::to_string(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

bool write_all(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(widen(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

std::optional<std::string> env_var(const char* name)
{
    const std::wstring key = widen(name);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
        if (needed == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
        std::wstring value(needed, L'\0');
        const DWORD got = GetEnvironmentVariableW(key.c_str(), value.data(), needed);
        if (got < needed) { // fits: `got` leaves out the closing NUL
            value.resize(got);
            return narrow(value);
        }
    }
}

void set_env_var(const char* name, const std::optional<std::string>& value)
{
    const std::wstring key = widen(name);
    SetEnvironmentVariableW(key.c_str(), value ? widen(*value).c_str() : nullptr);
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    // "N": child processes do not inherit the file.
    std::wstring wide_mode = widen(mode);
    const auto exclusive = wide_mode.find(L'x');
    if (exclusive == std::wstring::npos)
        return _wfopen(path.c_str(), (wide_mode + L"N").c_str());
    // The C library here has no "x" (create, never open an existing file):
    // an exclusive open first, EEXIST when the file is there.
    wide_mode.erase(exclusive, 1);
    int flags = _O_CREAT | _O_EXCL | _O_NOINHERIT | (wide_mode.find(L'b') != std::wstring::npos ? _O_BINARY : 0);
    flags |= wide_mode.find(L'+') != std::wstring::npos ? _O_RDWR : _O_WRONLY;
    const int fd = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _wfdopen(fd, wide_mode.c_str());
    if (file == nullptr)
        _close(fd);
    return file;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::path temp = path;
    temp += ".tmp-" + std::to_string(process_id());
    // A new file of our own, never one planted at the temporary's name; one left by an earlier
    // run of the same id goes first.
    const auto create = [&] {
        return CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    HANDLE file = create();
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(temp.c_str()))
        file = create();
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(error_text(GetLastError()));
    DWORD error = ERROR_SUCCESS;
    if (!write_all(file, contents) || !FlushFileBuffers(file))
        error = GetLastError();
    CloseHandle(file);
    // A plain rename refuses an existing target on Windows; this replaces it in one step.
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temp.c_str());
        return std::unexpected(error_text(error));
    }
    return {};
}

std::optional<std::string> registry_text(RegistryRoot root, std::string_view key, std::string_view value)
{
    const HKEY hive = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::wstring wkey = widen(key);
    const std::wstring wvalue = widen(value);
    DWORD size = 0;
    if (RegGetValueW(hive, wkey.c_str(), wvalue.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(hive, wkey.c_str(), wvalue.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(std::wcslen(text.c_str()));
    return narrow(text);
}

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

namespace {

// Why an opened handle is no disk file of at most `limit` bytes, if it is not one.
std::optional<std::string> refusal_of(HANDLE file, std::uint64_t limit)
{
    const DWORD type = GetFileType(file);
    LARGE_INTEGER size{};
    if (type == FILE_TYPE_PIPE)
        return not_a_file_text(SpecialFile::pipe);
    if (type == FILE_TYPE_CHAR)
        return not_a_file_text(SpecialFile::device);
    if (type != FILE_TYPE_DISK)
        return not_a_file_text(SpecialFile::other);
    if (!GetFileSizeEx(file, &size))
        return error_text(GetLastError());
    if (static_cast<std::uint64_t>(size.QuadPart) > limit)
        return too_large_text(static_cast<std::uint64_t>(size.QuadPart), limit);
    return std::nullopt;
}

// The C stream over a checked handle; the handle is closed on failure.
std::expected<std::FILE*, std::string> stream_of(HANDLE file, int flags, const char* mode)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        CloseHandle(file);
        return std::unexpected(std::string("cannot open the file as a stream"));
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) {
        _close(fd);
        return std::unexpected(std::string("cannot open the file as a stream"));
    }
    return stream;
}

} // namespace

std::expected<std::FILE*, std::string> open_regular_file(const std::filesystem::path& path, std::uint64_t limit)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(error_text(GetLastError()));
    if (const auto refused = refusal_of(file, limit)) {
        CloseHandle(file);
        return std::unexpected(*refused);
    }
    return stream_of(file, _O_RDONLY, "rb");
}

std::expected<std::FILE*, std::string> create_output_file(const std::filesystem::path& path)
{
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
        return std::unexpected(std::string(SYMBOLIC_LINK_TEXT));
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(error_text(GetLastError()));
    if (const auto refused = refusal_of(file, UINT64_MAX); refused && GetFileType(file) != FILE_TYPE_CHAR) {
        CloseHandle(file);
        return std::unexpected(*refused);
    }
    return stream_of(file, _O_WRONLY, "wb");
}

std::expected<std::FILE*, std::string> create_output_file_beneath(const std::filesystem::path& path)
{
    // Folder links on Windows need rights that a planted one rarely has; each folder on the way
    // is still checked before the file is created.
    std::filesystem::path so_far;
    for (const std::filesystem::path& part : path.parent_path()) {
        so_far /= part;
        std::error_code error;
        if (!so_far.has_relative_path() || part == "." || part == "..")
            continue;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(so_far, error)))
            return std::unexpected("the folder " + path_to_utf8(part) + ": " + std::string(SYMBOLIC_LINK_TEXT));
        std::filesystem::create_directory(so_far, error);
        if (error)
            return std::unexpected(error.message());
    }
    return create_output_file(path);
}

std::expected<reader::FileBytes, std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit)
{
    // Without backup semantics a folder does not open, so only files get past here.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(error_text(GetLastError()));
    // Devices and pipes are not files to read whole.
    const DWORD type = GetFileType(file);
    LARGE_INTEGER size{};
    const bool measured = type == FILE_TYPE_DISK && GetFileSizeEx(file, &size);
    const DWORD size_error = GetLastError();
    if (!measured || static_cast<std::uint64_t>(size.QuadPart) > limit) {
        CloseHandle(file);
        if (type == FILE_TYPE_PIPE)
            return std::unexpected(not_a_file_text(SpecialFile::pipe));
        if (type == FILE_TYPE_CHAR)
            return std::unexpected(not_a_file_text(SpecialFile::device));
        if (type != FILE_TYPE_DISK)
            return std::unexpected(not_a_file_text(SpecialFile::other));
        if (!measured)
            return std::unexpected(error_text(size_error));
        return std::unexpected(too_large_text(static_cast<std::uint64_t>(size.QuadPart), limit));
    }
    // Sized but not zeroed: the reads below fill it, and only what they filled is kept.
    reader::FileBytes bytes(static_cast<std::size_t>(size.QuadPart));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + filled, chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            return std::unexpected(error_text(error));
        }
        if (got == 0)
            break; // the file shrank since it was measured
        filled += got;
    }
    CloseHandle(file);
    bytes.resize(filled);
    return bytes;
}

// Read whole rather than mapped: a mapped file cannot be replaced or truncated while the run holds
// it, which would block the game's updater and our own writers of package files.
std::expected<reader::SharedBytes, std::string> map_file_bytes(const std::filesystem::path& path, std::uint64_t limit)
{
    auto bytes = read_file_bytes(path, limit);
    if (!bytes)
        return std::unexpected(bytes.error());
    return reader::share_bytes(std::move(*bytes));
}

// Read whole: nothing to give back, the bytes are only viewed shorter.
reader::SharedBytes keep_head(const reader::SharedBytes& bytes, std::size_t keep)
{
    return reader::SharedBytes{bytes.owner, bytes.bytes.first(std::min(keep, bytes.size()))};
}

} // namespace pkg_assets::platform
#endif
