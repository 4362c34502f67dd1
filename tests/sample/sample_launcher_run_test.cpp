// The launcher of the real program on the sample install: its command line,
// a dry PLAY, a PLAY that starts the game and passes its status on, and a
// launcher ended by SIGTERM.
#include "program_run.hpp"
#include "sample_install.hpp"
#include "support/udp_ports.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace havenrun::sample {
namespace {

namespace fs = std::filesystem;

struct LauncherRun {
    int status = -1;
    std::vector<std::string> log;     // logs/launcher.log
    std::vector<std::string> game;    // the game's logs/latest.log, when it ran
    std::string console;
    std::vector<std::string> fields_of(const std::string& event) const { return sample::fields_of(log, event); }
};

fs::path sample_in(const fs::path& folder)
{
    const fs::path install = folder / "sample";
    if (!fs::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    return install;
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `options` is a shell-quoted text put after the program's name as it stands.
LauncherRun run_launcher(const fs::path& folder, const std::string& options)
{
    const fs::path install = sample_in(folder);
    const std::string command = fmt::format("cd '{}' && BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' {} >out.txt 2>&1",
                                            folder.string(), install.string(), HAVENRUN_BINARY, options);
    LauncherRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = lines_of(folder / "logs" / "launcher.log");
    run.game = lines_of(folder / "logs" / "latest.log");
    run.console = read_text(folder / "out.txt");
    return run;
}

TEST(SampleLauncherRun, ABadOptionEndsBeforeTheLog)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(temp.path(), "--launcher --frames");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "error: --frames needs a number\n");
    EXPECT_FALSE(fs::exists(temp.path() / "logs" / "launcher.log"));
}

TEST(SampleLauncherRun, ADryPlaySavesTheChoicesAndEnds)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(
        temp.path(), "--launcher --dry-run --settings s.txt "
                     "--input '1:set:map=Sample,2:set:name=Big Joe,3:click:launch' --frames 100");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.fields_of("launcher_settings_none"),
              std::vector<std::string>{"file=s.txt reason=\"no such file\""});
    ASSERT_EQ(run.fields_of("launcher_open").size(), 1u);
    EXPECT_TRUE(run.fields_of("launcher_open")[0].starts_with("install=\"")) << run.fields_of("launcher_open")[0];
    EXPECT_TRUE(run.fields_of("launcher_open")[0].ends_with(
        " dry_run=true mute=false options=\"--launcher --dry-run --settings s.txt --input \\\"1:set:map=Sample,"
        "2:set:name=Big Joe,3:click:launch\\\" --frames 100\""))
        << run.fields_of("launcher_open")[0];
    const auto choices = run.fields_of("launcher_choice");
    ASSERT_EQ(choices.size(), 34u);
    EXPECT_EQ(choices.front(), "field=play value=\"solo\"");
    EXPECT_EQ(choices.back(), "field=vote_time_limit value=\"30\"");
    EXPECT_EQ(run.fields_of("launcher_change"),
              (std::vector<std::string>{"field=map value=\"Sample\"", "field=name value=\"Big Joe\""}));
    EXPECT_EQ(run.fields_of("launcher_launch"),
              std::vector<std::string>{"args=\"--map Sample --mode waves --length short --difficulty normal --name "
                                       "\\\"Big Joe\\\" --character Veverede_Rariv --settings s.txt\" dry_run=true"});
    EXPECT_EQ(run.fields_of("launcher_settings_saved"), std::vector<std::string>{"file=s.txt"});
    EXPECT_EQ(run.fields_of("shutdown"), std::vector<std::string>{"exit=Success launched=false"});
    EXPECT_TRUE(run.fields_of("launcher_child_started").empty());
    EXPECT_TRUE(run.fields_of("frame_limit_reached").empty()) << "PLAY ended the run first";
    const std::string saved = read_text(temp.path() / "s.txt");
    EXPECT_NE(saved.find("\nmap=Sample\nmode=waves\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nname=Big Joe\n"), std::string::npos) << saved;

    // The next start reads the file it wrote back.
    const LauncherRun again = run_launcher(temp.path(), "--launcher --settings s.txt --frames 2");
    ASSERT_EQ(again.status, 0) << again.console;
    EXPECT_EQ(again.fields_of("launcher_settings_loaded"), std::vector<std::string>{"file=s.txt unusable_lines=0 []"});
    EXPECT_EQ(again.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=2"});
}

// A byte that is not UTF-8 costs only its own line: the launcher reads the
// player's other choices, names the bad line, and PLAY writes the file back
// with every one of the player's lines as it stood.
TEST(SampleLauncherRun, ALineThatIsNotUtf8CostsOnlyItself)
{
    const pkg_assets::testing::TempDir temp;
    const std::vector<std::string> mine{"# mine", "name=Big Joe", "map=Sample", "window=640x480", "vsync=off",
                                        "note=caf\xe9"};
    {
        std::ofstream file(temp.path() / "s.txt", std::ios::binary);
        for (const std::string& line : mine)
            file << line << "\n";
    }
    const LauncherRun run =
        run_launcher(temp.path(), "--launcher --dry-run --settings s.txt --input '1:click:launch' --frames 100");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(run.fields_of("launcher_settings_none").empty());
    EXPECT_EQ(run.fields_of("launcher_settings_loaded"),
              std::vector<std::string>{R"x(file=s.txt unusable_lines=1 ["note=caf\xe9 (not UTF-8 text)"])x"});
    EXPECT_TRUE(std::ranges::any_of(run.fields_of("launcher_choice"),
                                    [](const std::string& f) { return f == "field=name value=\"Big Joe\""; }));
    ASSERT_EQ(run.fields_of("launcher_launch").size(), 1u);
    EXPECT_NE(run.fields_of("launcher_launch")[0].find("--map Sample "), std::string::npos)
        << run.fields_of("launcher_launch")[0];
    EXPECT_EQ(run.fields_of("launcher_settings_saved"), std::vector<std::string>{"file=s.txt"});
    const std::string saved = read_text(temp.path() / "s.txt");
    for (const std::string& line : mine)
        EXPECT_NE(("\n" + saved).find("\n" + line + "\n"), std::string::npos) << line << " in:\n" << saved;
}

// PLAY rewrites only its own key lines: a line it keeps keeps every byte but
// the carriage return of a CR LF ending, so a last line without its line
// feed keeps its carriage return.
TEST(SampleLauncherRun, PlayKeepsALastLinesCarriageReturn)
{
    const pkg_assets::testing::TempDir temp;
    {
        std::ofstream file(temp.path() / "s.txt", std::ios::binary);
        file << "# mine\r\nmap=Sample\r\n# kept\r";
    }
    const LauncherRun run =
        run_launcher(temp.path(), "--launcher --dry-run --settings s.txt --input '1:click:launch' --frames 100");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.fields_of("launcher_settings_saved"), std::vector<std::string>{"file=s.txt"});
    std::ifstream in(temp.path() / "s.txt", std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_TRUE(saved.str().starts_with("# mine\nmap=Sample\n# kept\r\nplay=solo\n")) << saved.str();
}

TEST(SampleLauncherRun, PlayStartsTheGameAndPassesItsStatusOn)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(
        temp.path(), "--launcher --settings s.txt --input '1:set:map=Sample,2:set:name=Big Joe,"
                     "2:set:extra=--frames 30 --window 640x480,2:set:anisotropy=1,3:click:launch' --frames 100");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(run.fields_of("launcher_child_started").size(), 1u);
    const std::string started = run.fields_of("launcher_child_started")[0];
    const std::string pid = started.substr(4, started.find(' ') - 4);
    EXPECT_EQ(run.fields_of("launcher_child_exit"), std::vector<std::string>{"pid=" + pid + " code=0"});
    EXPECT_TRUE(run.fields_of("shutdown").empty());
    // The game's own log: the options PLAY chose.
    const auto startup = sample::fields_of(run.game, "startup");
    ASSERT_EQ(startup.size(), 1u);
    EXPECT_NE(startup[0].find(" map=Sample frames_limit=30"), std::string::npos) << startup[0];
    EXPECT_EQ(sample::fields_of(run.game, "frame_limit_reached"), std::vector<std::string>{"frame=30"});
}

// The software renderer the tests draw with gets one sample a pixel unless
// the game is told otherwise: the player turns the anti-aliasing row away
// from 4x and back, and the game draws at 4x.
TEST(SampleLauncherRun, AnAntiAliasingTurnedBackTo4xReachesTheGame)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(
        temp.path(), "--launcher --settings s.txt --input '1:set:map=Sample,2:set:extra=--frames 5 --window 160x90,"
                     "2:click:spin:msaa:1,3:click:spin:msaa:-1,4:click:launch' --frames 100");
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(run.fields_of("launcher_launch").size(), 1u);
    EXPECT_NE(run.fields_of("launcher_launch")[0].find(" --msaa 4 "), std::string::npos)
        << run.fields_of("launcher_launch")[0];
    EXPECT_TRUE(sample::fields_of(run.game, "msaa_default").empty());
    const auto check = sample::fields_of(run.game, "msaa_check");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_TRUE(check[0].starts_with("wanted=4 used=4 ")) << check[0];
    EXPECT_NE(read_text(temp.path() / "s.txt").find("\nmsaa=4x\n"), std::string::npos);
}

// The software renderer the tests draw with gets half-size effects unless
// the game is told otherwise: left alone the row passes nothing and the game
// picks for the device; turned away from Full and back, it is the player's
// and the game draws the effects at full size without choosing.
TEST(SampleLauncherRun, AnEffectsResolutionTurnedBackToFullReachesTheGame)
{
    struct Case {
        const char* name;
        const char* spins;
        bool passed;
        std::size_t defaults;
        const char* saved;
    };
    const Case cases[] = {
        {"untouched", "", false, 1, "\neffects_resolution=default\n"},
        {"turned back to full", "2:click:spin:effects_resolution:1,3:click:spin:effects_resolution:-1,", true, 0,
         "\neffects_resolution=full\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pkg_assets::testing::TempDir temp;
        const LauncherRun run = run_launcher(
            temp.path(), fmt::format("--launcher --settings s.txt --input '1:set:map=Sample,"
                                     "2:set:extra=--frames 5 --window 160x90,{}4:click:launch' --frames 100",
                                     c.spins));
        ASSERT_EQ(run.status, 0) << run.console;
        ASSERT_EQ(run.fields_of("launcher_launch").size(), 1u);
        const std::string launch = run.fields_of("launcher_launch")[0];
        EXPECT_EQ(launch.find(" --effects-resolution full ") != std::string::npos, c.passed) << launch;
        EXPECT_EQ(launch.find("--effects-resolution") != std::string::npos, c.passed) << launch;
        EXPECT_EQ(sample::fields_of(run.game, "effects_resolution_default").size(), c.defaults);
        EXPECT_EQ(sample::fields_of(run.game, "frame_limit_reached"), std::vector<std::string>{"frame=5"});
        EXPECT_NE(read_text(temp.path() / "s.txt").find(c.saved), std::string::npos);
    }
}

TEST(SampleLauncherRun, AGameThatFailsFailsTheLauncher)
{
    const pkg_assets::testing::TempDir temp;
    // A starting map the sample install lacks, chosen after the launcher
    // opened: PLAY is refused before any game starts, and the launcher stays
    // until its frame limit.
    const LauncherRun refused = run_launcher(
        temp.path(),
        "--launcher --settings s.txt --input '1:set:map=BH-WestLondon,2:set:extra=--frames 30,3:click:launch' --frames 20");
    EXPECT_EQ(refused.status, 0) << refused.console;
    EXPECT_EQ(refused.fields_of("launcher_refused"),
              std::vector<std::string>{"reason=\"BH-WestLondon is not installed: pick a map\""});
    EXPECT_TRUE(refused.fields_of("launcher_child_started").empty());
    EXPECT_FALSE(fs::exists(temp.path() / "s.txt")) << "a refused PLAY saves nothing";

    // A game that stops at start-up (no host answers on the port it joins):
    // its errors reach the terminal, the screen comes back with its reason,
    // and the launcher ends with the game's status.
    const std::uint16_t port = test_ports::free_game_port();
    const LauncherRun run = run_launcher(
        temp.path(), fmt::format("--launcher --settings s.txt --input '1:set:play=join,1:set:address=127.0.0.1:{},"
                                 "3:click:launch' --frames 60",
                                 port));
    EXPECT_EQ(run.status, 1) << run.console;
    ASSERT_EQ(run.fields_of("launcher_child_exit").size(), 1u) << run.console;
    EXPECT_TRUE(run.fields_of("launcher_child_exit")[0].ends_with(" code=1")) << run.fields_of("launcher_child_exit")[0];
    const std::string reason = fmt::format("no answer from a host at 127.0.0.1:{} (asked its query port {} ", port,
                                           port + 1);
    EXPECT_NE(run.console.find("error: " + reason), std::string::npos) << run.console;
    const auto stopped = run.fields_of("launcher_game_stopped");
    ASSERT_EQ(stopped.size(), 1u) << run.console;
    EXPECT_TRUE(stopped[0].starts_with("status=1 reason=\"" + reason)) << stopped[0];
    // The screen came back (set up again, its choices logged again) and ran
    // to its frame limit without the first screen's scripted PLAY.
    EXPECT_EQ(run.fields_of("launcher_ready").size(), 2u);
    EXPECT_EQ(run.fields_of("launcher_action").size(), 3u);
    EXPECT_EQ(run.fields_of("launcher_child_started").size(), 1u);
    EXPECT_EQ(run.fields_of("frame_limit_reached"), std::vector<std::string>{"frame=60"});
}

TEST(SampleLauncherRun, AJoinsHostNameIsLookedUpOffTheFrame)
{
    const pkg_assets::testing::TempDir temp;
    const LauncherRun run = run_launcher(
        temp.path(), "--launcher --dry-run --input '1:set:play=join,1:set:address=localhost:7707,3:key:enter' "
                     "--frames 100");
    ASSERT_EQ(run.status, 0) << run.console;
    // PLAY's frame starts the look-up; the launch comes in a later frame.
    EXPECT_EQ(run.fields_of("launcher_play_check"),
              (std::vector<std::string>{"state=looking_up host=localhost:7707", "state=accepted"}));
    const auto at = [&](const std::string& event) {
        return std::ranges::find_if(run.log, [&](const std::string& line) {
                   return line.find(" event=" + event + " ") != std::string::npos;
               }) - run.log.begin();
    };
    EXPECT_LT(at("launcher_play_check"), at("launcher_launch"));
    EXPECT_EQ(run.fields_of("launcher_launch"),
              std::vector<std::string>{"args=\"--join localhost:7707 --character Veverede_Rariv\" dry_run=true"});
    EXPECT_TRUE(run.fields_of("frame_limit_reached").empty()) << "PLAY ended the run";
}

// True once the process catches SIGTERM (SDL's handler turns it into a quit).
bool catches_sigterm(pid_t pid)
{
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1u;
    return false;
}

TEST(SampleLauncherRun, NoArgumentsInAFreshFolderAndSigterm)
{
    const pkg_assets::testing::TempDir temp;
    const fs::path install = sample_in(temp.path());
    // The test's own environment, with the install and the dummy sound driver.
    std::vector<std::string> environment = {"BH_ROOT=" + install.string(), "SDL_AUDIODRIVER=dummy"};
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("BH_ROOT=") && !std::string_view(*entry).starts_with("SDL_AUDIODRIVER="))
            environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string out = (temp.path() / "out.txt").string();
    const std::string folder = temp.path().string();
    char* const argv[] = {const_cast<char*>(HAVENRUN_BINARY), nullptr};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(folder.c_str()) != 0)
            _exit(120);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execve(HAVENRUN_BINARY, argv, envp.data());
        _exit(121);
    }
    // Waits, bounded, until the process ends; a launcher that does not end is killed.
    const auto ended_within = [pid](int tenths, int& status) {
        for (int tries = 0; tries < tenths; ++tries) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return true;
            usleep(100 * 1000);
        }
        return false;
    };
    int status = 0;
    // The window's signal handler is in place once SIGTERM is caught.
    for (int tries = 0; tries < 600 && !catches_sigterm(pid); ++tries)
        usleep(100 * 1000);
    const bool caught = catches_sigterm(pid);
    if (caught)
        ::kill(pid, SIGTERM);
    const bool ended = caught && ended_within(1200, status);
    if (!ended) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(caught) << read_text(out);
    ASSERT_TRUE(ended) << read_text(out);
    EXPECT_EQ(read_text(out).find("no window"), std::string::npos) << read_text(out);
    ASSERT_TRUE(WIFEXITED(status)) << read_text(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(out);
    const std::vector<std::string> log = lines_of(temp.path() / "logs" / "launcher.log");
    EXPECT_EQ(sample::fields_of(log, "launcher_settings_none"),
              std::vector<std::string>{"file=settings/launcher.txt reason=\"no such file\""});
    ASSERT_EQ(sample::fields_of(log, "launcher_open").size(), 1u);
    EXPECT_TRUE(sample::fields_of(log, "launcher_open")[0].ends_with(" dry_run=false mute=false options=\"\""))
        << sample::fields_of(log, "launcher_open")[0];
    EXPECT_EQ(sample::fields_of(log, "launcher_choice").size(), 34u);
    EXPECT_EQ(sample::fields_of(log, "shutdown"), std::vector<std::string>{"exit=Success launched=false"});
    EXPECT_FALSE(fs::exists(temp.path() / "settings" / "launcher.txt"));
}

} // namespace
} // namespace havenrun::sample
