// What only Windows has: Steam recorded in the registry, drive letters and
// backslashes in paths, a file system that ignores case.
#include "base/settings_file.hpp"
#include "pkg_assets/install.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets_testing/environment.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

namespace fs = std::filesystem;
namespace platform = pkg_assets::platform;
using pkg_assets::testing::InstallWriter;
using pkg_assets::testing::keyvalues_string;
using pkg_assets::testing::ScopedCwd;
using pkg_assets::testing::ScopedEnv;
using pkg_assets::testing::TempDir;

// The guard's constructor reads the old value through a narrow spelling of this same path. The two
// must stay equal, or the guard would save one key's value and overwrite another's.
constexpr const wchar_t* STEAM_KEY = L"Software\\Valve\\Steam";

// Sets HKEY_CURRENT_USER's Steam path for one test and restores it afterwards.
class SteamPathGuard {
public:
    // The old value is read in the initialiser list, before the body overwrites it; the other way
    // round the guard would restore its own test value.
    explicit SteamPathGuard(const std::wstring& value)
        : old_(platform::registry_text(platform::RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath"))
    {
        set(value);
    }
    ~SteamPathGuard()
    {
        // A value that was there is written back. One that was absent is deleted again, since an
        // empty string left behind would not be the same as no value. The key itself stays.
        if (old_)
            set(platform::path_from_utf8(*old_).native());
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, STEAM_KEY, L"SteamPath");
    }

private:
    // A static void function because a failing ASSERT returns without a value, which a constructor
    // or destructor does not allow. Such a failure leaves this function only; the test goes on.
    static void set(const std::wstring& value)
    {
        // The registry wants the size in bytes with the closing zero counted: a path of 4
        // characters gives (4 + 1) * 2 = 10.
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, STEAM_KEY, L"SteamPath", REG_SZ, value.c_str(), bytes),
                  ERROR_SUCCESS);
    }
    // Empty when no value could be read beforehand; the destructor then deletes instead of
    // writing.
    std::optional<std::string> old_;
};

// Steam writes its own path with forward slashes and in lower case.
std::wstring as_steam_writes_it(const fs::path& path)
{
    // The generic form swaps the separators and the transform lowers the letters: C:\Temp\Ab
    // becomes c:/temp/ab.
    std::wstring text = path.generic_wstring();
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

TEST(WindowsSteam, FindsTheInstallThroughTheRegistry)
{
    // find_install() takes its root from BH_ROOT when that is set, so it is cleared to leave the
    // registry as the way to the game.
    ScopedEnv no_root("BH_ROOT", std::nullopt);
    // Declared before cwd and so destroyed after it: Windows does not remove a folder that is
    // still a process's current directory.
    TempDir work, steam, library;
    ScopedCwd cwd(work.path());
    // The second library, written with drive letter and backslashes, holds the game.
    const std::string library_text = platform::path_to_utf8(library.path());
    // Checks the test's own premise: without a backslash in the path the library file below would
    // not exercise them.
    ASSERT_NE(library_text.find('\\'), std::string::npos);
    InstallWriter(steam.path(), "")
        .file("steamapps/libraryfolders.vdf",
              "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t" +
                  keyvalues_string(platform::path_to_utf8(steam.path())) +
                  "\r\n\t}\r\n\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t" + keyvalues_string(library_text) +
                  "\r\n\t}\r\n}\r\n");
    // The spelling differs on purpose: SteamApps here and steamapps below, installdir Bleakhaven
    // and the folder bleakhaven. The search must find the game although the letters do not match.
    InstallWriter(library.path(), "")
        .file("SteamApps/appmanifest_1250.acf", "\"AppState\"\r\n{\r\n\t\"installdir\"\t\t\"Bleakhaven\"\r\n}\r\n");
    InstallWriter(library.path() / "steamapps" / "common" / "bleakhaven", "[FirstRun]\r\nLabel=Registry\r\n");
    SteamPathGuard registry(as_steam_writes_it(steam.path()));

    const auto roots = pkg_assets::install::default_steam_roots();
    ASSERT_FALSE(roots.empty());
    // Compares the folders themselves, not their text, because the registry spelling has other
    // separators and letter case than steam.path().
    EXPECT_TRUE(fs::equivalent(roots.front(), steam.path()));

    const auto found = pkg_assets::package_set::find_install();
    ASSERT_TRUE(found.has_value()) << pkg_assets::package_set::install_error_text(found.error());
    // This label is written into the temporary library above, so it shows that this install was
    // found and not one already on the machine.
    EXPECT_EQ(found->label, "Registry");
    EXPECT_TRUE(fs::equivalent(found->root, library.path() / "steamapps" / "common" / "Bleakhaven"));
}

TEST(WindowsSteam, LibraryWithoutTheGameIsANote)
{
    ScopedEnv no_root("BH_ROOT", std::nullopt);
    TempDir work, steam;
    ScopedCwd cwd(work.path());
    // The Steam folder is left empty: it has neither a library list nor a manifest, so the search
    // reaches Steam but finds no game there.
    SteamPathGuard registry(as_steam_writes_it(steam.path()));
    const auto found = pkg_assets::package_set::find_install();
    ASSERT_FALSE(found.has_value());
    // std::get throws if the error holds another alternative, which fails the test as well.
    const auto& not_found = std::get<pkg_assets::package_set::NotFound>(found.error());
    ASSERT_EQ(not_found.steam_notes.size(), 1u);
    EXPECT_TRUE(not_found.steam_notes[0].ends_with(": Bleakhaven (app 1250) is not installed"))
        << not_found.steam_notes[0];
}

TEST(WindowsPaths, RootKeptAsTypedWithEitherSeparator)
{
    TempDir dir;
    InstallWriter(dir.path() / "Game", "Label=Typed\r\n");
    const std::string native = platform::path_to_utf8(dir.path() / "Game");
    std::string forward = native;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // Three spellings of one folder, such as C:\T\Game, C:/T/Game and C:\T\Game\. The root is
    // compared as text below, so tidying the separators or dropping the last one would fail.
    for (const std::string& typed : {native, forward, native + "\\"}) {
        SCOPED_TRACE(typed);
        ScopedEnv root("BH_ROOT", typed);
        const auto found = pkg_assets::package_set::find_install();
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(platform::path_to_utf8(found->root), typed);
        EXPECT_EQ(found->label, "Typed");
    }
}

TEST(WindowsFiles, SettingsReplaceAnExistingFileInAnotherCase)
{
    TempDir dir;
    ASSERT_TRUE(platform::replace_file(dir.path() / "Launcher.TXT", "aim=toggle\r\nplay=host\r\n"));
    // The file system ignores case: the save replaces the file that is there.
    ASSERT_TRUE(settings_file::save_aim_mode(dir.path() / "launcher.txt", true));
    // A save that made a second file beside Launcher.TXT would give 2 here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
    // The save changes the aim line, keeps the play line and turns the CRLF line ends into LF. An
    // unreadable file yields "?" and fails the comparison.
    EXPECT_EQ(platform::read_file(dir.path() / "LAUNCHER.txt").value_or("?"), "aim=hold\nplay=host\n");
    EXPECT_TRUE(settings_file::load_aim_choice(dir.path() / "launcher.TXT").hold);
}

// Screenshots claim their names with "x": the C library here has no such mode.
TEST(WindowsFiles, ExclusiveCreateRefusesAnExistingFileInAnyCase)
{
    TempDir dir;
    // The u8 literal gives the path as UTF-8, so the ß does not depend on the code page.
    const fs::path name = dir.path() / u8"Schnappschuß.txt";
    std::FILE* first = platform::open_file(name, "wbx");
    ASSERT_NE(first, nullptr);
    EXPECT_GE(std::fputs("one", first), 0);
    // Closed before the second attempt, so the refusal comes from the file's existence and not
    // from its being open. Closing also flushes the text that is read back at the end.
    std::fclose(first);
    // Cleared so that an EEXIST seen below was set by the second open.
    errno = 0;
    EXPECT_EQ(platform::open_file(dir.path() / u8"schnappschuß.TXT", "wbx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    // The old text is still there, so the refused open did not truncate the file.
    EXPECT_EQ(platform::read_file(name).value_or("?"), "one");
}

// The folder of this test program, where the build puts print_arguments.exe too.
fs::path own_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A buffer that is too short makes the call return the buffer's own size, so only a
        // smaller result is a whole path. Otherwise the buffer doubles, 260 to 520 and so on, and
        // the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            return fs::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

// Runs the program with this exact command line and waits for it; its exit code.
std::optional<DWORD> run_command_line(const fs::path& program, std::wstring command_line)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the by-value string and its writable
    // data(). The program is named separately, so the quoting in the command line does not decide
    // what gets started.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return std::nullopt;
    // The exit code is final only once the process has ended; before that the call below reports
    // it as still active.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // CreateProcessW hands over two handles, and both must be closed here.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Each zero ends a part: "a\0\0b\0" gives "a", "" and "b". Text after the last zero is dropped,
// which loses nothing here because print_arguments ends every argument with one.
std::vector<std::string> split_at_zeros(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = bytes.find('\0'); at != std::string::npos; at = bytes.find('\0', from)) {
        parts.push_back(bytes.substr(from, at - from));
        from = at + 1;
    }
    return parts;
}

// The arguments are read from the UTF-16 command line, not from the narrow
// argv, which holds only what the ANSI code page can show. A program started
// with a known command line shows it, whatever this test was started with.
TEST(WindowsArguments, ComeFromTheWideCommandLine)
{
    const TempDir dir;
    const fs::path program = own_folder() / L"print_arguments.exe";
    ASSERT_TRUE(fs::exists(program)) << platform::path_to_utf8(program);
    // The é makes the output path itself a test: the child must decode it correctly to create the
    // file that is read here.
    const fs::path out = dir.path() / L"arguments-\u00e9.bin";
    // Covers a plain word, a quoted space, Latin, Japanese and Cyrillic letters, a character that
    // needs two UTF-16 units, and an escaped quote inside quotes.
    const std::wstring command_line = L"\"" + program.wstring() + L"\" \"" + out.wstring() +
                                      L"\" plain \"two words\" Gr\u00fc\u00dfe \u65e5\u672c\u8a9e \U0001F3AE "
                                      L"\u0411\u0435\u0437 \"q\\\"uote\"";
    const std::optional<DWORD> code = run_command_line(program, command_line);
    ASSERT_TRUE(code.has_value()) << "cannot start " << platform::path_to_utf8(program);
    // The child returns 2 for too few arguments, 3 when it cannot open the file and 4 when closing
    // fails, so 0 means the file is complete.
    ASSERT_EQ(*code, 0u);
    const std::vector<std::string> arguments =
        split_at_zeros(platform::read_file(out).value_or(std::string()));
    // The program, the output path and seven test words.
    ASSERT_EQ(arguments.size(), 9u);
    EXPECT_TRUE(arguments[0].ends_with("print_arguments.exe")) << arguments[0];
    EXPECT_EQ(arguments[1], platform::path_to_utf8(out));
    // The expected words as UTF-8 bytes. The literal before "e" is split because a hex escape
    // takes in every hex digit that follows, and e is one.
    const std::vector<std::string> want{"plain",
                                        "two words",
                                        "Gr\xC3\xBC\xC3\x9F" "e",
                                        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                        "\xF0\x9F\x8E\xAE",
                                        "\xD0\x91\xD0\xB5\xD0\xB7",
                                        "q\"uote"};
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 2, arguments.end()), want);
}

} // namespace
