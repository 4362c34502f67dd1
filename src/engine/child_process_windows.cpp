// The encoder's child process on Windows: CreateProcessW with a pipe for its
// standard input, the exit code as its status.
#ifdef _WIN32
#include "engine/recording_encoder.hpp"

#include <pkg_assets/platform.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace engine {
namespace {

std::string error_text(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = length > 0 ? pkg_assets::platform::path_to_utf8(std::wstring(text, length))
                                 : fmt::format("error {}", code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

// One argument as the child's C library splits its command line back:
// quoted when it holds spaces or quotes, backslashes doubled before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring command_line(std::span<const std::string> argv)
{
    std::wstring line;
    for (const std::string& arg : argv) {
        if (!line.empty())
            line += L' ';
        append_quoted(line, pkg_assets::platform::path_from_utf8(arg).wstring());
    }
    return line;
}

// Handles that close when the spawn is over, whichever way it ends.
struct Handles {
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
    ~Handles()
    {
        for (HANDLE handle : {input_read, input_write, output, error}) {
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    }
};

HANDLE open_null(DWORD access)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An inheritable copy of a descriptor's handle for the child's standard error.
HANDLE inheritable_copy(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

} // namespace

std::expected<ChildProcess, std::string> spawn_process(std::span<const std::string> argv, bool input_pipe,
                                                       int error_fd)
{
    if (argv.empty())
        return std::unexpected(std::string("no program to run"));
    Handles handles;
    if (input_pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&handles.input_read, &handles.input_write, &inherit, 1u << 20))
            return std::unexpected(error_text(GetLastError()));
        // Only the read end goes to the child: it sees the end of its input when we close ours.
        SetHandleInformation(handles.input_write, HANDLE_FLAG_INHERIT, 0);
    } else {
        handles.input_read = open_null(GENERIC_READ);
    }
    handles.output = open_null(GENERIC_WRITE);
    handles.error = error_fd >= 0 ? inheritable_copy(error_fd) : open_null(GENERIC_WRITE);
    for (HANDLE handle : {handles.input_read, handles.output, handles.error}) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            return std::unexpected(error_text(GetLastError()));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles.input_read;
    startup.hStdOutput = handles.output;
    startup.hStdError = handles.error;
    std::wstring line = command_line(argv);
    PROCESS_INFORMATION process{};
    // The program is looked up on PATH (".exe" added) as the system does for a command line.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return std::unexpected(error_text(GetLastError()));
    CloseHandle(process.hThread);

    int input = -1;
    if (input_pipe) {
        input = _open_osfhandle(reinterpret_cast<intptr_t>(handles.input_write), _O_WRONLY | _O_BINARY);
        if (input < 0) {
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            return std::unexpected(std::string("cannot use the child's input pipe"));
        }
        handles.input_write = nullptr; // the descriptor owns it now
    }
    ChildProcess child;
    child.pid = static_cast<pid_t>(process.dwProcessId);
    child.input = input;
    child.handle = process.hProcess;
    return child;
}

std::expected<int, std::string> finish_process(ChildProcess& child)
{
    if (child.input >= 0) {
        _close(child.input);
        child.input = -1;
    }
    const auto process = static_cast<HANDLE>(child.handle);
    if (process == nullptr)
        return std::unexpected(std::string("no child process"));
    DWORD code = 0;
    const bool waited = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    const DWORD error = GetLastError();
    CloseHandle(process);
    child.handle = nullptr;
    if (!waited)
        return std::unexpected(error_text(error));
    return static_cast<int>(code);
}

void kill_process(pid_t pid)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return;
    TerminateProcess(process, 1);
    CloseHandle(process);
}

int open_log_file(const std::filesystem::path& path, bool append)
{
    const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : _O_TRUNC);
    return _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

// Windows has no signals: the status is the exit code, and crashes show as
// exception codes with the top bit set.
std::string exit_status_text(int status)
{
    const auto code = static_cast<std::uint32_t>(status);
    if (code & 0x80000000u)
        return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

bool exited_ok(int status)
{
    return status == 0;
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int wrote = _write(fd, bytes.data(), chunk);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (wrote == 0)
            return std::unexpected(std::string("failed to write whole buffer"));
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return {};
}

} // namespace engine
#endif
