// Child processes on Windows: CreateProcessW with each standard stream
// inherited, the null device, a pipe or a file; the exit code as the end.
#ifdef _WIN32
#include "engine/child_process.hpp"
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
#include <vector>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace engine {
namespace {

// The system allocates the message buffer, so it is freed here once the text is copied. Inserts
// are ignored because no arguments for them are passed. A code without a message gives its number,
// as in "error 1234"; the trailing line break and full stop are trimmed so the text fits inside a
// longer line.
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
    // An argument without blanks or quotes goes in unchanged, backslashes included, since they are
    // special only in front of a quote. An empty argument must take the quoted path, or it would
    // vanish from the child's list.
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
        // The run of backslashes is held back until the next character shows what it means. Before
        // a quote, n of them become 2n+1: one backslash and a quote are written as three
        // backslashes and the quote, which read back as the original two characters. Before
        // anything else the run is written as it was.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // A run at the end stands in front of the closing quote, so it is doubled; otherwise a folder
    // path ending in a backslash would escape that quote and swallow the next argument.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring command_line(std::span<const std::string> argv)
{
    std::wstring line;
    for (const std::string& arg : argv) {
        // An empty line can only mean the first argument, because even an empty argument adds two
        // quotes.
        if (!line.empty())
            line += L' ';
        append_quoted(line, pkg_assets::platform::path_from_utf8(arg).wstring());
    }
    return line;
}

// Handles that close when the spawn is over, whichever way it ends.
struct Handles {
    // The members start as null and the destructor skips null and invalid values, so an early
    // return closes just what was opened. Whoever takes a handle over must set its member to null.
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
    // Marked inheritable, since a handle without that mark cannot be passed on to the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An inheritable copy of a handle for one of the child's standard streams.
HANDLE inheritable_copy(HANDLE handle)
{
    // A null result stands for every failure here, and the spawn stops when it finds one among the
    // three streams.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// The handle a standard stream of the child gets (not the input pipe).
HANDLE stream_handle(ChildStream stream, DWORD own, DWORD access, int file)
{
    switch (stream) {
    case ChildStream::inherit: return inheritable_copy(GetStdHandle(own));
    case ChildStream::file:
        // The log descriptor is itself opened as not inheritable, so the child gets a copy. When
        // output and error share one file, each stream has a copy of its own and can be closed on
        // its own.
        if (file >= 0)
            return inheritable_copy(reinterpret_cast<HANDLE>(_get_osfhandle(file)));
        return open_null(access);
    case ChildStream::discard:
    case ChildStream::pipe: break;
    }
    return open_null(access);
}

} // namespace

std::expected<ChildProcess, std::string> spawn_process(const ChildSpawn& request)
{
    if (request.argv.empty())
        return std::unexpected(std::string("no program to start"));
    Handles handles;
    if (request.streams.input == ChildStream::pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // Both ends are created inheritable with a suggested buffer of 1,048,576 bytes; the mark
        // is then taken off the write end.
        if (!CreatePipe(&handles.input_read, &handles.input_write, &inherit, 1u << 20))
            return std::unexpected(error_text(GetLastError()));
        // Only the read end goes to the child: it sees the end of its input when we close ours.
        SetHandleInformation(handles.input_write, HANDLE_FLAG_INHERIT, 0);
    } else {
        handles.input_read = stream_handle(request.streams.input, STD_INPUT_HANDLE, GENERIC_READ, -1);
    }
    handles.output = stream_handle(request.streams.output, STD_OUTPUT_HANDLE, GENERIC_WRITE, request.streams.file);
    handles.error = stream_handle(request.streams.error, STD_ERROR_HANDLE, GENERIC_WRITE, request.streams.file);
    for (HANDLE handle : {handles.input_read, handles.output, handles.error}) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            return std::unexpected(error_text(GetLastError()));
    }

    // Only the three standard handles are handed on, not every inheritable one.
    HANDLE inherited[] = {handles.input_read, handles.output, handles.error};
    // The first call is expected to fail: it only reports how many bytes the list needs. The
    // second one builds the list in that storage, which has to outlive the process creation.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::uint8_t> list_bytes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
        return std::unexpected(error_text(GetLastError()));
    // The list keeps a pointer to the handle array and not a copy, so the array must stay in scope
    // until the list is deleted.
    const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input_read;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;
    startup.lpAttributeList = listed ? list : nullptr;
    // Kept in a string that can be modified, because CreateProcessW may write into the command
    // line it is given.
    std::wstring line = command_line(request.argv);
    const std::wstring program = request.program.wstring();
    PROCESS_INFORMATION process{};
    // Without a program file the first argument is looked up on PATH (".exe"
    // added) as the system does for a command line.
    const bool started =
        CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                       &startup.StartupInfo, &process);
    // Read before the list is deleted, as a later system call may replace the last error.
    const DWORD start_error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!started)
        return std::unexpected(error_text(start_error));
    // The thread handle is not needed. The process handle is kept, since the waits and the exit
    // code depend on it.
    CloseHandle(process.hThread);

    int input = -1;
    if (request.streams.input == ChildStream::pipe) {
        // From here on closing the descriptor also closes the pipe handle. Binary mode stops the C
        // library from turning each line feed into a carriage return and line feed, which would
        // corrupt raw data.
        input = _open_osfhandle(reinterpret_cast<intptr_t>(handles.input_write), _O_WRONLY | _O_BINARY);
        // The child is already running at this point, and the caller will get no ChildProcess to
        // end it with, so it is ended here. The pipe handle still belongs to the spawn's handles
        // and closes with them.
        if (input < 0) {
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            return std::unexpected(std::string("cannot use the child's input pipe"));
        }
        handles.input_write = nullptr; // the descriptor owns it now
    }
    ChildProcess child;
    child.pid = static_cast<std::int64_t>(process.dwProcessId);
    child.input = input;
    child.handle = process.hProcess;
    return child;
}

std::expected<ChildEnd, std::string> finish_process(ChildProcess& child)
{
    if (child.input >= 0) {
        _close(child.input);
        child.input = -1;
    }
    const auto process = static_cast<HANDLE>(child.handle);
    if (process == nullptr)
        return std::unexpected(std::string("no child process"));
    DWORD code = 0;
    // The exit code is asked for only after the wait has succeeded, because a running process
    // would report a placeholder code.
    const bool waited = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    // Saved before closing the handle, which could replace it.
    const DWORD error = GetLastError();
    CloseHandle(process);
    // The handle is given up whether or not the wait worked, so a second call reports that there
    // is no child process.
    child.handle = nullptr;
    if (!waited)
        return std::unexpected(error_text(error));
    // Windows has no signals: crashes show as exception codes with the top bit set.
    return ChildEnd{static_cast<std::int32_t>(code), std::nullopt};
}

std::expected<std::optional<ChildEnd>, std::string> wait_process_for(ChildProcess& child,
                                                                     std::chrono::milliseconds most)
{
    const auto process = static_cast<HANDLE>(child.handle);
    if (process == nullptr)
        return std::unexpected(std::string("no child process"));
    // A negative limit becomes zero, which checks once without waiting.
    const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(std::max<std::int64_t>(most.count(), 0)));
    // The handle stays open on a timeout so the caller can wait again; it is closed only when an
    // end is reported.
    if (waited == WAIT_TIMEOUT)
        return std::nullopt;
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code))
        return std::unexpected(error_text(GetLastError()));
    CloseHandle(process);
    child.handle = nullptr;
    return ChildEnd{static_cast<std::int32_t>(code), std::nullopt};
}

bool signal_process(std::int64_t, int)
{
    return false;
}

void kill_process(std::int64_t pid)
{
    // Only the process id is given, so a handle with just the right to terminate is opened for the
    // moment. A process that cannot be opened, for example because it is gone, is left alone
    // without a report. One that is ended this way shows exit code 1.
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return;
    TerminateProcess(process, 1);
    CloseHandle(process);
}

int open_log_file(const std::filesystem::path& path, bool append)
{
    // Binary mode keeps the bytes as written, and the no-inherit flag keeps the log away from
    // children it was not handed to.
    const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : _O_TRUNC);
    return _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

std::string exit_status_text(const ChildEnd& end)
{
    const auto code = static_cast<std::uint32_t>(end.code.value_or(0));
    // The top bit marks an exception code, which is easier to recognise in hexadecimal: an access
    // violation prints as "exit code: 0xc0000005", while an ordinary 3 prints as "exit code: 3".
    if (code & 0x80000000u)
        return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

bool exited_ok(const ChildEnd& end)
{
    // A missing code compares unequal to zero and so counts as a failure.
    return end.code == 0;
}

std::expected<std::filesystem::path, std::string> running_executable()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::unexpected(error_text(GetLastError()));
        // A length below the buffer size means the whole path fitted. A path that was cut short
        // returns the full buffer size, so the buffer doubles, from 260 to 520 characters and on,
        // and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2);
    }
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // The count is an unsigned int and the result a signed one, so a piece is held to
        // 1,073,741,824 bytes, which fits both.
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int wrote = _write(fd, bytes.data(), chunk);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        // Going on after a write of nothing could loop forever, so it is reported as an error.
        if (wrote == 0)
            return std::unexpected(std::string("failed to write whole buffer"));
        // A short write is normal; the next round continues after the bytes that were taken.
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return {};
}

} // namespace engine
#endif
