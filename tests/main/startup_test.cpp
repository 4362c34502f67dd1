/*
 * Runs the game's start-up inside the test process and checks what it leaves behind: exit status,
 * console text, logged events and the resources in the application's world. StartupTest builds a
 * temporary install and points BH_ROOT at it; its run() hands a command line to run_game and packs
 * the results into an Outcome, which the tests search by event name. A test that must look inside
 * the application passes its own runner, because the world can be reached only there. For network
 * games, small helpers open loopback UDP ports that answer queries, stay silent or are already
 * taken. The plain TEST cases call single decision functions directly and need no install.
 */
#include "main/startup.hpp"

#include "audio/output.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "base/net_protocol.hpp"
#include "net/query.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/level_builder.hpp"
#include "render/gamma_ramp.hpp"
#include "engine/camera.hpp"
#include "engine/mouse.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "world/map_hop.hpp"
#include "render/gpu/components.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>

namespace havenrun {
namespace {

using pkg_assets::testing::InstallWriter;
using pkg_assets::testing::TempDir;

// Everything after the last stream read of a temporary file.
std::string contents(std::FILE* file)
{
    // The flush pushes buffered writes into the file and the rewind goes back to its start, so the
    // text is the whole file and not just what follows the current position.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // The character stays an int until it has been compared: EOF lies outside the byte range,
    // while a 0xFF byte stored in a char could look like the end of the file.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text.push_back(static_cast<char>(c));
    return text;
}

// A UDP socket on 127.0.0.1 that never answers: a host that is not there.
class SilentHost {
public:
    SilentHost()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed struct leaves the port at 0, which asks the system for any free port.
        // getsockname below then reads back the port that was really given.
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in);
        socklen_t length = sizeof in;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &length);
        port_ = ntohs(in.sin_port);
    }
    // The socket stays bound for the object's whole life. Until then the port counts as taken, and
    // datagrams sent to it arrive but are never read.
    ~SilentHost() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The baseline answer that the join tests start from. Its map is one the fixture installs and its
// protocol is this build's own, so a test changes just the fields whose effect it wants to see.
net::query::HostInfo host_info()
{
    net::query::HostInfo info;
    info.map = "BH-Manor";
    info.mode = "waves";
    info.length = "Long";
    info.difficulty = "Suicidal";
    info.protocol = net::PROTOCOL_ID;
    info.players = 1;
    info.max_players = 6;
    info.game_port = 7707;
    return info;
}

// A host answering queries on 127.0.0.1; `join` is the address a player types.
struct AnsweringHost {
    // Nothing here keeps the start result beyond the constructor, so the tests rely on the
    // responder running on after it returns.
    explicit AnsweringHost(net::query::HostInfo info)
    {
        const auto started =
            net::query::start_query_responder(net::Ipv4SocketAddress{{127, 0, 0, 1}, 0}, std::move(info));
        EXPECT_TRUE(started.has_value());
        query_port = std::get<net::Ipv4SocketAddress>(started->local).port;
        join = fmt::format("127.0.0.1:{}", query_port - 1);
    }
    std::uint16_t query_port = 0;
    std::string join;
};

struct Outcome {
    // Stays -1 until run_game has returned, a value that none of the tests expects.
    int status = -1;
    std::string out;
    std::string err;
    std::vector<CapturedEvent> events;

    // Keeps duplicates and the order of the events, so that a test can compare a whole sequence.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (const CapturedEvent& event : events)
            list.push_back(event.name);
        return list;
    }
    // Gives one entry per event of that name, so the size of the list is the number of times it
    // was logged, and an event never logged gives an empty list. An event without fields still
    // adds an empty string, which is why has() can ask whether the list is empty.
    std::vector<std::string> fields_of(std::string_view name) const
    {
        std::vector<std::string> list;
        for (const CapturedEvent& event : events)
            if (event.name == name)
                list.push_back(event.fields);
        return list;
    }
    bool has(std::string_view name) const { return !fields_of(name).empty(); }
};

// A map package holding only its LevelInfo.
pkg_assets::testing::ByteVec minimal_map()
{
    pkg_assets::testing::PackageWriter map;
    pkg_assets::testing::LevelBuilder level(map);
    level.actor("LevelInfo", "LevelInfo0", level.properties());
    level.level();
    return map.build();
}

// Runs game start-up in process on a synthetic install (BH_ROOT) with Steam
// looked for in an empty folder. The application runs one frame unless the
// test gives its own runner.
class StartupTest : public ::testing::Test {
protected:
    // The label written here comes back as build="Test-7" in the startup event.
    StartupTest() : install(temp.path() / "game", "[FirstRun]\nLabel=Test-7\n")
    {
        // The old value is copied into a string at once, because the pointer from getenv may no
        // longer hold once setenv changes the variable.
        if (const char* old = std::getenv("BH_ROOT"))
            saved_root = old;
        ::setenv("BH_ROOT", install.root().c_str(), 1);
        // The maps the runs name: a run whose first map cannot be loaded ends there.
        for (const char* map : {"BH-WestLondon.rom", "BH-Farm.rom", "BH-Manor.rom"})
            install.package("Maps", map, minimal_map());
    }
    ~StartupTest() override
    {
        // Some tests change or unset BH_ROOT themselves, so the state from before the fixture is
        // put back here. A variable that did not exist is removed again, since an empty one would
        // not be the same.
        if (saved_root)
            ::setenv("BH_ROOT", saved_root->c_str(), 1);
        else
            ::unsetenv("BH_ROOT");
    }

    // A null runner leaves the frames to the program's own loop. That loop has to be told when to
    // stop, so each test that passes nullptr also gives --frames.
    Outcome run(std::vector<std::string> options,
                std::function<core::AppExit(core::App&)> runner = [](core::App& app) {
                    // This runner answers success without asking the application whether it wants
                    // to exit. A test about an exit the application asks for needs a runner that
                    // reads should_exit().
                    app.update();
                    return core::AppExit::success();
                })
    {
        std::vector<std::string> arguments{"havenrun", "--log", (temp.path() / "run.log").string(), "--settings",
                                           (temp.path() / "settings.txt").string()};
        // The test's options follow the fixed ones. A second --settings therefore comes later on
        // the command line and takes the place of the default path, which the tests of odd
        // settings files depend on.
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // The only Steam folder to search lies in the temporary directory.
        // InstallNotFoundListsWhatWasTried needs this: with BH_ROOT unset, a real install on the
        // machine could otherwise be found and the run would not fail.
        StartupContext context{out, err, std::vector<std::filesystem::path>{temp.path() / "no-steam"},
                               std::move(runner), true};
        // The capture has to begin before run_game, or the first events would be missed, and it is
        // read while the capture object still lives.
        const auto capture = capture_events();
        Outcome outcome;
        outcome.status = run_game(arguments, context);
        // Both texts are read before the streams are closed, because a tmpfile is deleted as soon
        // as its stream closes.
        outcome.out = contents(out);
        outcome.err = contents(err);
        outcome.events = capture.events();
        std::fclose(out);
        std::fclose(err);
        return outcome;
    }

    TempDir temp;
    InstallWriter install;
    std::optional<std::string> saved_root;
};

TEST(LauncherChoice, NoArgumentsOrLauncherFirst)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool want;
    };
    // The list holds no program name, so an empty one means a bare start. After that only the
    // first position counts: a later --launcher is left to the game's own parser, which refuses it
    // as an unknown argument.
    const Case cases[] = {
        {"no arguments", {}, true},
        {"launcher first", {"--launcher"}, true},
        {"launcher first with more", {"--launcher", "--settings", "x.txt"}, true},
        {"game options", {"--map", "BH-Farm"}, false},
        {"launcher later is a game option", {"--map", "BH-Farm", "--launcher"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher_requested(c.options), c.want);
    }

}

TEST(FirstMapName, DefaultAndEveryTrailingRom)
{
    struct Case {
        std::optional<std::string> map;
        std::string want;
    };
    // The suffix is taken off again and again, and only in lower case: "BH-Farm.rom.rom" loses
    // both endings, while "BH-Farm.ROM" keeps its own.
    const Case cases[] = {
        {std::nullopt, "BH-WestLondon"},
        {"BH-Farm.rom", "BH-Farm"},
        {"BH-Farm.rom.rom", "BH-Farm"},
        {"BH-Farm.ROM", "BH-Farm.ROM"},
        {"BH-Farm", "BH-Farm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map.value_or("none"));
        EXPECT_EQ(first_map_name(c.map), c.want);
    }
}

TEST(LobbyDecisionTest, FirstMatchingRuleWins)
{
    struct Case {
        const char* name;
        std::function<void(Args&)> set;
        bool show;
        std::string_view reason;
    };
    // The rows follow the order of the rules: a network game comes before the lobby flags, the
    // flags before the test options, and those before the mode. So a host with --no-lobby still
    // shows the lobby, and --no-lobby hides it even in waves mode. Frames, screenshots or scripted
    // input are each enough alone to make a test run.
    const Case cases[] = {
        {"host with --no-lobby", [](Args& a) { a.net = NetHost{}; a.lobby = Toggle::off; }, true, "net_game"},
        {"join with --lobby", [](Args& a) { a.net = NetJoin{}; a.lobby = Toggle::on; }, true, "net_game"},
        {"--no-lobby", [](Args& a) { a.lobby = Toggle::off; a.mode = MODE_WAVES; }, false, "flag_no_lobby"},
        {"--lobby", [](Args& a) { a.lobby = Toggle::on; }, true, "flag_lobby"},
        {"waves with --frames", [](Args& a) { a.mode = MODE_WAVES; a.frames = 100; }, false, "test_run"},
        {"waves with screenshots", [](Args& a) { a.mode = MODE_WAVES; a.screenshot_frames = {5}; }, false, "test_run"},
        {"waves with input", [](Args& a) { a.mode = MODE_WAVES; a.inputs = {{3, "record"}}; }, false, "test_run"},
        {"waves", [](Args& a) { a.mode = MODE_WAVES; }, true, "waves_mode"},
        {"debug", [](Args&) {}, false, "not_waves_mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args;
        c.set(args);
        const LobbyDecision got = decide_lobby(args);
        EXPECT_EQ(got.show, c.show);
        // Several rows share the same show value, so only the reason proves which rule decided.
        EXPECT_EQ(got.reason, c.reason);
    }
}

// The events of start-up itself, in order, without those of the plugins.
std::vector<std::string> start_up_names(const Outcome& outcome)
{
    // Plugins can add or reorder their own events without breaking the sequence test. The other
    // side of this filter is that a new start-up event stays unseen by that test until its name is
    // added here.
    static const std::set<std::string> own{"startup", "god_mode", "frame_limit", "difficulty", "trader_menu",
                                           "game_options", "graphics_settings", "map_rotation", "map_hop_plan",
                                           "window_ready",
                                           "shutdown"};
    std::vector<std::string> names;
    for (const std::string& name : outcome.names())
        if (own.contains(name))
            names.push_back(name);
    return names;
}

TEST_F(StartupTest, RunsOnASyntheticInstallAndLogsInOrder)
{
    const Outcome got = run({"--map", "BH-Farm.rom"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, "");
    // Eight of the eleven start-up names appear: god_mode, frame_limit and map_hop_plan are logged
    // only when their options are given. The exact comparison also fails if one of the events is
    // logged twice.
    EXPECT_EQ(start_up_names(got),
              (std::vector<std::string>{"startup", "difficulty", "trader_menu", "game_options", "graphics_settings",
                                        "map_rotation", "window_ready", "shutdown"}));
    // This event shows the map as it was typed, with ".rom", whereas start_map in map_rotation
    // below has lost the suffix.
    EXPECT_EQ(got.fields_of("startup")[0],
              fmt::format("install=\"{}\" build=\"Test-7\" map=BH-Farm.rom frames_limit=none", install.root().string()));
    EXPECT_EQ(got.fields_of("difficulty")[0],
              "level=normal name=\"Normal\" game_difficulty=2 zed_health_scale=1 zed_damage_scale_solo=0.75 "
              "zed_speed_scale=1 wave_size_scale=1 kill_score_scale=1 starting_cash=250 min_respawn_cash=200 "
              "time_between_waves=60 squad_time_scale=1");
    EXPECT_EQ(got.fields_of("trader_menu")[0], "kind=bh");
    EXPECT_EQ(got.fields_of("game_options")[0], "mode=Debug length=Short difficulty=Normal");
    EXPECT_EQ(got.fields_of("graphics_settings")[0],
              "display=windowed resolution=default vsync=on fps_limit=none fov=90 brightness=100 msaa=4 anisotropy=8");
    // The position is 0 although the start map BH-Farm stands at index 1 of the list: --map
    // chooses where the run begins and does not move the rotation.
    EXPECT_EQ(got.fields_of("map_rotation")[0], "list=[BH-BioticsLab,BH-Farm,BH-Manor,BH-Offices,BH-WestLondon] "
                                                "position=0 vote=false vote_time=30 source=default start_map=BH-Farm");
    EXPECT_EQ(got.fields_of("shutdown")[0], "exit=Success");
}

TEST(MapRotationPlan, TypedListKeepsTheSavedPositionOnlyInsideIt)
{
    settings_file::MapChoices saved;
    saved.map_list = {"BH-Farm", "BH-Manor", "BH-Offices"};
    // Position 2 is the last index of the three saved maps. A typed list of four still contains it
    // and keeps it; a list of two does not, so the rotation starts over at 0.
    saved.map_position = 2;
    saved.vote_time_limit = 45;
    saved.map_vote = true;
    saved.source = settings_file::SOURCE_FILE;
    struct Case {
        const char* name;
        std::function<void(Args&)> set;
        RotationPlan want;
    };
    // Case is ignored when deciding whether a typed list is the file's list, but the plan keeps
    // the typed spelling: "bh-farm" stays in lower case while the source is still "file".
    const Case cases[] = {
        {"saved rotation", [](Args&) {}, {{"BH-Farm", "BH-Manor", "BH-Offices"}, 2, true, 45, "file"}},
        {"same list in other case is the file's",
         [](Args& a) { a.map_list = std::vector<std::string>{"bh-farm", "BH-MANOR", "BH-Offices"}; },
         {{"bh-farm", "BH-MANOR", "BH-Offices"}, 2, true, 45, "file"}},
        {"longer list keeps the position",
         [](Args& a) { a.map_list = std::vector<std::string>{"A", "B", "C", "D"}; },
         {{"A", "B", "C", "D"}, 2, true, 45, "command_line"}},
        {"shorter list starts over", [](Args& a) { a.map_list = std::vector<std::string>{"A", "B"}; },
         {{"A", "B"}, 0, true, 45, "command_line"}},
        {"vote options win", [](Args& a) { a.map_vote = Toggle::off; a.vote_time = 10; },
         {{"BH-Farm", "BH-Manor", "BH-Offices"}, 2, false, 10, "file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args;
        c.set(args);
        const RotationPlan got = plan_map_rotation(args, saved);
        EXPECT_EQ(got.maps, c.want.maps);
        EXPECT_EQ(got.position, c.want.position);
        EXPECT_EQ(got.vote, c.want.vote);
        EXPECT_EQ(got.vote_time, c.want.vote_time);
        // The source speaks of the map list alone. The last row replaces both vote values from the
        // command line and still expects "file".
        EXPECT_EQ(got.source, c.want.source);
    }
}

TEST_F(StartupTest, MapRotationComesFromTheSettingsFile)
{
    // run() already names this path in --settings, so writing it beforehand is enough. The unnamed
    // stream is destroyed at the end of the statement, which closes the file before the run reads
    // it.
    std::ofstream(temp.path() / "settings.txt") << "map_list=BH-Farm,BH-Manor\nmap_position=1\nmap_vote=on\n";
    // The typed list differs from the saved one only in case, so position 1 and the source "file"
    // survive. No --map is given, and the start map is the default BH-WestLondon even though the
    // list does not contain it.
    const Outcome got = run({"--map-list", "bh-farm,bh-manor"});
    EXPECT_EQ(got.fields_of("map_rotation"),
              std::vector<std::string>{
                  "list=[bh-farm,bh-manor] position=1 vote=true vote_time=30 source=file start_map=BH-WestLondon"});
}

// A window far larger than the screen used to crash inside the driver: it is
// opened at the display's size, and the log says what was used.
TEST_F(StartupTest, WindowLargerThanTheDisplayIsLimited)
{
    const Outcome got = run({"--window", "12000x12000", "--frames", "2"}, nullptr);
    EXPECT_EQ(got.status, 0) << got.err;
    const auto limited = got.fields_of("window_size_limited");
    ASSERT_EQ(limited.size(), 1u);
    // The size really used depends on the display, so the checks fix only the wanted size and that
    // the used one is not the same.
    EXPECT_TRUE(limited[0].starts_with("wanted=12000x12000 used=")) << limited[0];
    EXPECT_EQ(limited[0].find("used=12000x12000"), std::string::npos);
}

// The number grammar reads "nan" and "inf"; none of them may reach a camera,
// a position or a time: each is replaced by a finite value, with a warning.
TEST_F(StartupTest, NonFiniteNumbersAreMadeFinite)
{
    std::optional<engine::camera::CameraOverride> camera;
    const Outcome got = run({"--camera", "nan,1,inf,-inf,nan", "--behind-yaw", "inf"},
                            [&](core::App& app) {
                                // The resource is copied out here because the runner is the one
                                // place where the test holds the application. The optional stays
                                // empty when the resource is missing, and the assertion after the
                                // run reports that.
                                if (const auto* found = app.world().get_resource<engine::camera::CameraOverride>())
                                    camera = *found;
                                app.update();
                                return core::AppExit::success();
                            });
    EXPECT_EQ(got.status, 0) << got.err;
    ASSERT_TRUE(camera);
    // The replacement depends on where the number stands. The infinite third value becomes
    // 1048576, while the infinities in the fourth value and in --behind-yaw become 0, as both NaN
    // values do.
    EXPECT_EQ(camera->pose, (CameraPose{0.0f, 1.0f, 1048576.0f, 0.0f, 0.0f}));
    // The events follow the order of the values, with --camera before --behind-yaw. The finite
    // second value, 1, is used as it is and logs nothing.
    EXPECT_EQ(got.fields_of("option_value_clamped"),
              (std::vector<std::string>{"option=--camera value=NaN used=0", "option=--camera value=inf used=1048576",
                                        "option=--camera value=-inf used=0", "option=--camera value=NaN used=0",
                                        "option=--behind-yaw value=inf used=0"}));
    EXPECT_TRUE(got.err.starts_with("warning: --camera value NaN is not a finite number; using 0\n")) << got.err;
    for (const std::string& spawned : got.fields_of("camera_spawned"))
        EXPECT_EQ(spawned.find("nan"), std::string::npos) << spawned;
}

// A settings path that names a pipe, a device or a folder must neither block
// nor exhaust the start: the run goes on with defaults and says why.
TEST_F(StartupTest, SettingsThatAreNoFileWarnAndPlayWithDefaults)
{
    const std::filesystem::path fifo = temp.path() / "pipe";
    // Opening a pipe for reading normally blocks until a writer appears, and no writer comes here.
    // A start that opened the path before looking at its type would hang this test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(temp.path() / "folder");
    std::ofstream(temp.path() / "bad-byte.txt") << "map_list=BH-Farm\n# caf\xE9\n";
    struct Case { const char* name; std::filesystem::path path; std::string reason; };
    const Case cases[] = {
        {"named pipe", fifo, "is not a regular file"},
        {"endless device", "/dev/zero", "is not a regular file"},
        {"folder", temp.path() / "folder", "is a folder"},
        {"one byte that is not UTF-8", temp.path() / "bad-byte.txt", "is not UTF-8 text (line 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = run({"--settings", c.path.string()});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, fmt::format("warning: settings file {} {}; using default mouse, aim and map settings\n",
                                       c.path.string(), c.reason));
        EXPECT_EQ(got.fields_of("settings_unreadable").size(), 1u);
    }
}

// A line of the game's own keys that cannot be used keeps its default, and
// says so on the console and in the log; the other lines still apply and the
// launcher's own keys are the launcher's to report.
TEST_F(StartupTest, RefusedSettingsLinesWarnAndKeepTheirDefaults)
{
    // The blank in the file name makes the quoting of the path visible, both in the event and in
    // the warning.
    const std::filesystem::path file = temp.path() / "odd settings.txt";
    std::ofstream(file) << "volume=nan\naim=sideways\nmouse_sensitivity=4\nport=not-a-port\n";
    std::optional<audio::AudioSettings> audio;
    // This runner calls no update, so the audio settings must already be in the world before the
    // first frame.
    const Outcome got = run({"--settings", file.string()}, [&](core::App& app) {
        if (const auto* found = app.world().get_resource<audio::AudioSettings>())
            audio = *found;
        return core::AppExit::success();
    });
    EXPECT_EQ(got.status, 0) << got.err;
    const std::string quoted_path = pkg_assets::text::quoted(file.string());
    const auto refused = got.fields_of("settings_line_refused");
    // Four lines give two refusals: mouse_sensitivity=4 can be used, and port is a key of the
    // launcher that the game leaves unreported.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "file=" + quoted_path + " line=\"volume=nan (not a volume: nan)\"");
    EXPECT_TRUE(refused[1].starts_with("file=" + quoted_path + " line=\"aim=sideways (")) << refused[1];
    EXPECT_NE(got.err.find(fmt::format("warning: settings file {}: the line \"volume=nan (not a volume: nan)\" cannot "
                                       "be used; its default stays\n",
                                       quoted_path)),
              std::string::npos)
        << got.err;
    ASSERT_TRUE(audio);
    // The refused volume leaves the master at its default of 1. A NaN that slipped through would
    // fail here, because NaN compares equal to nothing.
    EXPECT_EQ(audio->saved_volumes->master, 1.0f);
}

// The application's own frame loop ends at --frames: the map is requested,
// frames run and the process ends with success.
TEST_F(StartupTest, RunsToTheFrameLimitWithTheFirstMap)
{
    install.package("Maps", "BH-Farm.rom", minimal_map());
    const Outcome got = run({"--frames", "3", "--map", "BH-Farm.rom"}, nullptr);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.fields_of("shutdown"), std::vector<std::string>{"exit=Success"});
    EXPECT_EQ(got.fields_of("window_ready").size(), 1u);
    ASSERT_EQ(got.fields_of("map_loaded").size(), 1u);
    // The title is empty because minimal_map() gives its LevelInfo no Title.
    EXPECT_TRUE(got.fields_of("map_loaded")[0].starts_with("map=BH-Farm title=\"\" ")) << got.fields_of("map_loaded")[0];
    const auto loaded = got.fields_of("map_lifecycle_loaded");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].starts_with("map=BH-Farm ")) << loaded[0];
    // The level's colliders are built after the load.
    EXPECT_EQ(got.fields_of("collision_spawned").size(), 1u);
}

// The install's label and a map's title come from files anyone can edit:
// quoted, so they cannot forge fields, and invisible reordering is escaped.
TEST_F(StartupTest, LabelAndTitleCannotForgeLogFields)
{
    // The label holds a quote, a fake map field and U+202E, the character that reverses text
    // direction, written as its three UTF-8 bytes.
    install.file("System/Build.ini", "[FirstRun]\nLabel=Te\"st map=forged \xE2\x80\xAEx\n");
    pkg_assets::testing::PackageWriter map;
    pkg_assets::testing::LevelBuilder level(map);
    auto info = level.properties();
    // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
    // and the 2 would become part of it. On terminals that honour C1 controls, 0x9B opens a
    // control sequence, and with "2J" it clears the screen.
    info.add_string("Title", "The \"Farm\" map=x \x9B" "2J"); // Latin-1: a C1 control
    level.actor("LevelInfo", "LevelInfo0", info);
    level.level();
    install.package("Maps", "BH-Farm.rom", map.build());
    const Outcome got = run({"--frames", "2", "--map", "BH-Farm"}, nullptr);
    EXPECT_EQ(got.status, 0) << got.err;
    ASSERT_EQ(got.fields_of("startup").size(), 1u);
    // The fake "map=forged" stays inside the quoted build value, its inner quote escaped, and the
    // real map field comes after the closing quote. A reader that respects the quotes finds one
    // map, BH-Farm.
    EXPECT_TRUE(got.fields_of("startup")[0].find(" build=\"Te\\\"st map=forged \\u{202e}x\" map=BH-Farm ") !=
                std::string::npos)
        << got.fields_of("startup")[0];
    ASSERT_EQ(got.fields_of("map_loaded").size(), 1u);
    EXPECT_TRUE(got.fields_of("map_loaded")[0].starts_with(
        "map=BH-Farm title=\"The \\\"Farm\\\" map=x \\u{9b}2J\" packages_loaded="))
        << got.fields_of("map_loaded")[0];
}

// The memory report counts the renderer's mesh, image and material stores.
TEST_F(StartupTest, MemoryReportCountsTheRenderStores)
{
    std::string report;
    std::string want;
    const Outcome got = run({"--frames", "3"}, [&](core::App& app) {
        // One frame runs first so that whatever the program creates for itself is already in the
        // stores when the starting counts are taken.
        app.update();
        // The program's own screen overlays already hold meshes and materials.
        auto& meshes = app.world().resource_mut<core::Assets<render::gpu::Mesh>>();
        auto& images = app.world().resource_mut<core::Assets<render::gpu::Image>>();
        const std::size_t materials = app.world().resource<core::Assets<render::gpu::Material>>().len();
        // The expected text is worked out before anything is added. With 10 meshes, 4 images and 7
        // materials, the report must contain " meshes=12 images=5 materials=7 ". The blanks at
        // both ends keep 7 from matching the start of 70.
        want = fmt::format(" meshes={} images={} materials={} ", meshes.len() + 2, images.len() + 1, materials);
        // These two variables hold the mesh handles until the report has been made. The handle of
        // the image is dropped at once, and the image is expected in the count all the same.
        const auto kept = meshes.add(render::gpu::Mesh{});
        const auto also = meshes.add(render::gpu::Mesh{});
        images.add(render::gpu::Image{});
        report = world::map_change::memory_report(app.world());
        return core::AppExit::success();
    });
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_NE(report.find(want), std::string::npos) << report;
}

// A first map that is not there is reported as a failed load, not as a loaded map, and the run
// ends with the reason.
TEST_F(StartupTest, AMissingFirstMapIsAFailedLoad)
{
    const Outcome got = run({"--frames", "3", "--map", "BH-Nowhere.rom"}, nullptr);
    EXPECT_EQ(got.status, 1);
    // The three names are the packages the fixture installs, listed by name and not in the order
    // they were written. Adding a map to the fixture changes this text.
    EXPECT_EQ(got.err, "error: the map BH-Nowhere cannot be loaded: I/O error: No such file or directory; the "
                       "installed maps are BH-Farm, BH-Manor, BH-WestLondon\n");
    EXPECT_EQ(got.fields_of("error"), std::vector<std::string>{"reason=first_map_not_loaded map=BH-Nowhere"});
    EXPECT_EQ(got.fields_of("shutdown"), std::vector<std::string>{"exit=Error(1)"});
    ASSERT_EQ(got.fields_of("map_error").size(), 1u);
    EXPECT_TRUE(got.fields_of("map_error")[0].starts_with("map=BH-Nowhere error=")) << got.fields_of("map_error")[0];
    // load=1 marks the first load of the run. A failed load takes a number too, but neither of the
    // two "loaded" events checked below may follow it.
    ASSERT_EQ(got.fields_of("map_load_failed").size(), 1u);
    EXPECT_TRUE(got.fields_of("map_load_failed")[0].starts_with("map=BH-Nowhere load=1 "));
    EXPECT_TRUE(got.fields_of("map_lifecycle_loaded").empty());
    EXPECT_TRUE(got.fields_of("map_loaded").empty());
}

// The real program travels from the first map to the next one of a typed
// rotation when a scripted travel names no map.
TEST_F(StartupTest, TravelsByTheRotation)
{
    for (const char* name : {"A.rom", "B.rom"})
        install.package("Maps", name, minimal_map());
    // The input step is a frame and an action, with nothing after the second colon, so the
    // rotation has to choose the target. A is at index 0, which makes B at index 1 the next map.
    // The limit of 20 frames leaves 17 after the step for the travel to finish.
    const Outcome got = run({"--map", "A", "--map-list", "A,B", "--input", "3:travel:", "--frames", "20"}, nullptr);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.fields_of("travel_begin"), std::vector<std::string>{"from=A to=B reason=test frame=3"});
    ASSERT_EQ(got.fields_of("travel_done").size(), 1u);
    // load=2 because the first map, A, was load 1 of the same run.
    EXPECT_TRUE(got.fields_of("travel_done")[0].starts_with("from=A to=B reason=test load=2 ")) << got.fields_of("travel_done")[0];
    // Position 1 belongs to the typed list A,B and not to a list in the settings file, so the
    // event reports it but it is not saved.
    EXPECT_EQ(got.fields_of("map_rotation_saved"),
              std::vector<std::string>{fmt::format("position=1 file={} saved=false reason=list_from_command_line",
                                                   (temp.path() / "settings.txt").string())});
}

TEST_F(StartupTest, StartupEventsFollowTheOptions)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string event;
        std::string fields;
    };
    // The numbers are compared as printed text, so even the last bit of a float counts. 0.22500001
    // in the beginner row is the float just above 0.225; a calculation rearranged so that it
    // rounds to 0.225 fails the row. The borderless row still prints the typed resolution and then
    // says that it was ignored.
    const Case cases[] = {
        {"no map", {}, "startup",
         fmt::format("install=\"{}\" build=\"Test-7\" map=none frames_limit=none", install.root().string())},
        {"frames", {"--frames", "100"}, "startup",
         fmt::format("install=\"{}\" build=\"Test-7\" map=none frames_limit=100", install.root().string())},
        {"god", {"--god"}, "god_mode", "on=true source=command_line"},
        {"fps", {"--fps", "62.5"}, "frame_limit", "fps=62.5"},
        {"hell on earth", {"--difficulty", "hoe"}, "difficulty",
         "level=hoe name=\"Hell on Earth\" game_difficulty=7 zed_health_scale=1.75 zed_damage_scale_solo=1.3125 "
         "zed_speed_scale=1.3 wave_size_scale=1.7 kill_score_scale=0.65 starting_cash=100 min_respawn_cash=100 "
         "time_between_waves=60 squad_time_scale=0.85"},
        {"beginner keeps the served game's damage bits", {"--difficulty", "beginner"}, "difficulty",
         "level=beginner name=\"Beginner\" game_difficulty=1 zed_health_scale=0.5 zed_damage_scale_solo=0.22500001 "
         "zed_speed_scale=0.95 wave_size_scale=0.7 kill_score_scale=2 starting_cash=300 min_respawn_cash=250 "
         "time_between_waves=90 squad_time_scale=1"},
        {"new-style trader menu", {"--trader-menu", "nu"}, "trader_menu", "kind=nu"},
        {"match words", {"--mode", "waves", "--length", "long", "--difficulty", "hoe"}, "game_options",
         "mode=Waves length=Long difficulty=HellOnEarth"},
        {"graphics options", {"--window", "800x600", "--no-vsync", "--fps", "30", "--fov", "100", "--msaa", "2"},
         "graphics_settings",
         "display=windowed resolution=800x600 vsync=off fps_limit=30 fov=100 brightness=100 msaa=2 anisotropy=8"},
        {"borderless ignores the window size", {"--display", "borderless", "--window", "800x600"}, "graphics_settings",
         "display=borderless resolution=800x600 vsync=on fps_limit=none fov=90 brightness=100 msaa=4 anisotropy=8 "
         "resolution_ignored=borderless_uses_screen_size"},
        {"behind view", {"--behind-view", "--behind-yaw", "30"}, "behind_view",
         "on=true reason=command_line camera_delta_yaw_deg=30"},
        {"map hop every 300 frames by default", {"--map-hop", "BH-Farm,BH-Manor"}, "map_hop_plan",
         "maps=[BH-Farm BH-Manor] every_frames=300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = run(c.options);
        EXPECT_EQ(got.status, 0) << got.err;
        // The whole list is compared, so the event must be logged exactly once and with exactly
        // these fields.
        EXPECT_EQ(got.fields_of(c.event), std::vector<std::string>{c.fields});
    }
}

TEST_F(StartupTest, SettingsResourcesReachTheApplication)
{
    std::optional<world::map_change::MapHop> hop;
    std::optional<render::gamma_ramp::GammaRampSetting> ramp;
    std::optional<Args> args;
    std::optional<havenrun::ScriptedInput> input;
    std::optional<engine::camera::CameraOverride> camera;
    std::optional<engine::mouse::MouseSettings> mouse;
    const Outcome got = run({"--map-hop", "BH-Farm.rom, BH-Manor", "--map-hop-every", "5", "--gamma-ramp", "off",
                             "--input", "3:Record", "--camera", "1,2,3,0.5,0", "--sensitivity", "5"},
                            [&](core::App& app) {
                                const core::World& world = app.world();
                                if (const auto* found = world.get_resource<world::map_change::MapHop>())
                                    hop = *found;
                                if (const auto* found = world.get_resource<render::gamma_ramp::GammaRampSetting>())
                                    ramp = *found;
                                if (const auto* found = world.get_resource<Args>())
                                    args = *found;
                                if (const auto* found = world.get_resource<havenrun::ScriptedInput>())
                                    input = *found;
                                if (const auto* found = world.get_resource<engine::camera::CameraOverride>())
                                    camera = *found;
                                if (const auto* found = world.get_resource<engine::mouse::MouseSettings>())
                                    mouse = *found;
                                // The runner ends with 3 because the failures of start-up itself
                                // end with 1: a 3 in the outcome can only have come through from
                                // here unchanged.
                                return core::AppExit::error(3);
                            });
    EXPECT_EQ(got.status, 3);
    EXPECT_EQ(got.fields_of("shutdown"), std::vector<std::string>{"exit=Error(3)"});
    ASSERT_TRUE(hop.has_value());
    // The typed list had a ".rom" suffix and a blank after the comma; both are gone before the
    // maps reach the resource.
    EXPECT_EQ(hop->maps, (std::vector<std::string>{"BH-Farm", "BH-Manor"}));
    EXPECT_EQ(hop->every_frames, 5u);
    // The runner has not run a frame, so the hop still points at its first map.
    EXPECT_EQ(hop->next, 0u);
    ASSERT_TRUE(ramp.has_value());
    EXPECT_FALSE(ramp->on);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->map_hop_every, 5u);
    ASSERT_TRUE(input.has_value());
    // The action was typed as "Record" and is stored in lower case.
    EXPECT_EQ(input->steps, (std::vector<InputStep>{{3, "record"}}));
    ASSERT_TRUE(camera.has_value());
    EXPECT_EQ(camera->pose, (CameraPose{1.0f, 2.0f, 3.0f, 0.5f, 0.0f}));
    ASSERT_TRUE(mouse.has_value());
    EXPECT_EQ(mouse->sensitivity, 5.0f);
    EXPECT_EQ(mouse->settings_path, (temp.path() / "settings.txt").string());

    // Without the options: no MapHop, the served game's own ramp.
    hop.reset();
    ramp.reset();
    run({}, [&](core::App& app) {
        // Only the presence of the resource matters in this run, so a default MapHop marks it as
        // found and no value is copied.
        hop = app.world().get_resource<world::map_change::MapHop>() ? std::optional(world::map_change::MapHop{})
                                                                    : std::nullopt;
        ramp = *app.world().get_resource<render::gamma_ramp::GammaRampSetting>();
        return core::AppExit::success();
    });
    EXPECT_FALSE(hop.has_value());
    EXPECT_EQ(ramp, render::gamma_ramp::GammaRampSetting{});
}

TEST_F(StartupTest, FailuresEndWithStatusOneBeforeTheApplication)
{
    const std::string missing = (temp.path() / "nowhere").string();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Set afresh for each row, because one row needs a folder that does not exist and the
        // others the fixture's install.
        std::string bh_root;
        std::string err;
        std::vector<std::string> events;
    };
    // Asking a host uses the port after its game port. 65535 is a valid port with none after it,
    // so that row gets its own message, without the usage text and without an event. 70000 is no
    // port at all and is treated as a bad command line, usage text included.
    const Case cases[] = {
        {"bad command line", {"--frobnicate"}, install.root().string(),
         fmt::format("error: unknown argument: --frobnicate\n{}\n", usage_text()), {"error"}},
        {"launcher not first is a game option", {"--map", "BH-Farm", "--launcher"}, install.root().string(),
         fmt::format("error: unknown argument: --launcher\n{}\n", usage_text()), {"error"}},
        {"BH_ROOT without an install", {}, missing,
         fmt::format("error: BH_ROOT={} does not contain System/Build.ini (no such folder)\n", missing), {"error"}},
        {"join port without a query port", {"--join", "127.0.0.1:65535"}, install.root().string(),
         "error: --join port 65535 has no query port after it\n", {}},
        {"join port out of range", {"--join", "localhost:70000"}, install.root().string(),
         fmt::format("error: cannot resolve --join address localhost:70000: port 70000 is not between 0 and 65535\n"
                     "{}\n",
                     usage_text()),
         {"error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("BH_ROOT", c.bh_root.c_str(), 1);
        const Outcome got = run(c.options);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.out, "");
        // The complete list of events is compared, so this also proves that no startup event was
        // logged before the failure.
        EXPECT_EQ(got.names(), c.events);
    }
    ::setenv("BH_ROOT", missing.c_str(), 1);
    // The loop looks at event names only. This run adds the reason for a BH_ROOT that leads
    // nowhere, which is the same as the one for an unset BH_ROOT.
    EXPECT_EQ(run({}).fields_of("error"), std::vector<std::string>{"reason=install_not_found"});
}

// An option whose subsystem is not built is never dropped in silence: one that
// asks for an act the run cannot perform refuses the run before anything
// starts; one that only chooses for the missing part is noted and the run goes on.
TEST_F(StartupTest, OptionsOfUnbuiltPartsRefuseTheRunOrAreNoted)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int status;
        std::string err;
        std::vector<std::string> refused;
        std::vector<std::string> waiting;
    };
    // In the last row "--trader-menu" is the value of --name. Looking for option names among the
    // raw words, without regard to which of them are values, would misread it.
    const Case cases[] = {
        {"the zed options run", {"--zed", "--gorefast", "--zed-at", "1,2,3", "--spawn", "clot", "--always-sever"}, 0,
         "", {}, {}},
        {"the trader menu is built: its choice is no longer noted",
         {"--give", "all", "--character", "Vi_Diradi", "--name", "Ann", "--perk", "medic", "--perk-level", "3",
          "--wave", "4", "--trader-menu", "nu", "--lobby"},
         0,
         "",
         {},
         {}},
        {"an option name as another option's value is a value", {"--name", "--trader-menu"}, 0, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = run(c.options);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.fields_of("option_refused"), c.refused);
        EXPECT_EQ(got.fields_of("option_waiting"), c.waiting);
        // A refused run ends before the install is looked for.
        EXPECT_EQ(got.has("startup"), c.status == 0);
        EXPECT_EQ(got.has("window_ready"), c.status == 0);
    }
}

// The player walks unless --fly is given; --autowalk reaches the walk.
TEST_F(StartupTest, ThePlayerWalksUnlessFlyIsGiven)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        player::walk::MoveMode mode;
        std::optional<float> autowalk;
        // A run with --fly logs no move_mode event at all, so its list is empty and the mode can
        // be checked only through the resource in the world.
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"no option", {}, player::walk::MoveMode::Walk, std::nullopt, {"mode=Walk reason=start"}},
        {"--fly", {"--fly"}, player::walk::MoveMode::Fly, std::nullopt, {}},
        {"--autowalk 3", {"--autowalk", "3"}, player::walk::MoveMode::Walk, 3.0f, {"mode=Walk reason=start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<player::walk::MoveMode> mode;
        std::optional<player::walk::WalkSettings> settings;
        const Outcome got = run(c.options, [&](core::App& app) {
            app.update();
            if (const auto* found = app.world().get_resource<player::walk::MoveMode>())
                mode = *found;
            if (const auto* found = app.world().get_resource<player::walk::WalkSettings>())
                settings = *found;
            return core::AppExit::success();
        });
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(mode, c.mode);
        ASSERT_TRUE(settings.has_value());
        // Both sides are optionals: without the option autowalk must be empty, and a stored 0
        // would fail.
        EXPECT_EQ(settings->autowalk, c.autowalk);
        EXPECT_EQ(got.fields_of("move_mode"), c.logged);
    }
}

TEST_F(StartupTest, InstallNotFoundListsWhatWasTried)
{
    ::unsetenv("BH_ROOT");
    const Outcome got = run({});
    EXPECT_EQ(got.status, 1);
    // The first place tried is relative to the working directory, so this test has to run where no
    // install lies at references/bleakhaven.
    EXPECT_TRUE(got.err.starts_with("error: Bleakhaven install not found. Tried:\n  references/bleakhaven\n")) << got.err;
    EXPECT_TRUE(got.err.ends_with("\nSet BH_ROOT to the install folder.\n")) << got.err;
    EXPECT_EQ(got.fields_of("error"), std::vector<std::string>{"reason=install_not_found"});
}

TEST_F(StartupTest, JoinAdoptsTheHostsSettings)
{
    net::query::HostInfo info = host_info();
    // Six of six players and a match already under way each bring a note on the console, but
    // neither of them stops the join.
    info.players = 6;
    info.match_started = true;
    const AnsweringHost host(info);
    const Outcome got = run({"--join", host.join, "--map", "BH-Farm", "--mode", "waves", "--length", "short"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, fmt::format("note: the host at {0} has 6 of 6 players; it may refuse you\n"
                                   "note: the host plays map BH-Manor; using that instead of your --map BH-Farm\n"
                                   "note: the host plays length Long; using that instead of your --length Short\n"
                                   "note: the match at {0} has already started\n",
                                   host.join));
    const auto answer = got.fields_of("net_query_answer");
    ASSERT_EQ(answer.size(), 1u);
    // after_ms is a measured time that differs from run to run, so the text before it and the text
    // after it are checked separately.
    EXPECT_TRUE(answer[0].starts_with(fmt::format("from=127.0.0.1:{} after_ms=", host.query_port))) << answer[0];
    EXPECT_TRUE(answer[0].ends_with("host_map=BH-Manor mode=waves length=Long difficulty=Suicidal players=6 "
                                    "max_players=6 match_started=true protocol=0x485652000010 game_port=7707"))
        << answer[0];
    // Words are compared without regard to case: the host's "waves" and the typed "Waves" do not
    // differ, so there is no note about them. No difficulty was typed, so the host's Suicidal is
    // taken over without a note as well.
    EXPECT_EQ(got.fields_of("net_query_override"), (std::vector<std::string>{
                                                       "what=map host=BH-Manor typed=BH-Farm differs=true",
                                                       "what=mode host=waves typed=Waves differs=false",
                                                       "what=length host=Long typed=Short differs=true",
                                                       "what=difficulty host=Suicidal typed=none differs=false",
                                                   }));
    EXPECT_EQ(got.fields_of("game_options"), std::vector<std::string>{"mode=Waves length=Long difficulty=Suicidal"});
    EXPECT_TRUE(got.fields_of("startup")[0].find(" map=BH-Manor ") != std::string::npos);
}

TEST_F(StartupTest, JoiningAHostWhoseMapIsNotInstalledEndsWithStatusOne)
{
    net::query::HostInfo info = host_info();
    info.map = "BH-Elsewhere";
    const AnsweringHost host(info);
    // The failed load shows up as an exit the application asks for. The fixture's default runner
    // would answer success regardless, so this one passes the request on after a frame; with no
    // request the run would end with 0 and fail the test.
    const Outcome got = run({"--join", host.join}, [](core::App& app) {
        app.update();
        return app.should_exit().value_or(core::AppExit::success());
    });
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("error: the map BH-Elsewhere cannot be loaded: I/O error: "), std::string::npos) << got.err;
    EXPECT_EQ(got.fields_of("error"), std::vector<std::string>{"reason=first_map_not_loaded map=BH-Elsewhere"});
}

TEST_F(StartupTest, JoinKeepsItsOwnSettingForUnknownHostWords)
{
    net::query::HostInfo info = host_info();
    info.mode = "Frenzy";
    info.length = "";
    const AnsweringHost host(info);
    const Outcome got = run({"--join", host.join, "--length", "normal"});
    EXPECT_EQ(got.status, 0) << got.err;
    // Keeping one's own setting prints no note; only the log tells of it.
    EXPECT_EQ(got.out, "");
    const auto overrides = got.fields_of("net_query_override");
    ASSERT_EQ(overrides.size(), 4u);
    // The entries come in the order map, mode, length, difficulty, so index 1 is the mode. No
    // --mode was typed, and "mine" is therefore the default, Debug. An empty word from the host
    // counts as unknown too and is shown as a pair of quotes.
    EXPECT_EQ(overrides[1], "what=mode host=Frenzy reason=unknown_kept_mine mine=Debug");
    EXPECT_EQ(overrides[2], "what=length host=\"\" reason=unknown_kept_mine mine=Normal");
    // Each word is judged alone: the host's difficulty is adopted although its mode and its length
    // are not.
    EXPECT_EQ(got.fields_of("game_options"), std::vector<std::string>{"mode=Debug length=Normal difficulty=Suicidal"});
}

// A host's words are outside text: quoted in the log and on the console, so
// blanks, quotes, "=" and controls in them cannot forge fields or drive the terminal.
TEST_F(StartupTest, JoinQuotesTheHostsWordsWhereverTheyAreShown)
{
    net::query::HostInfo info = host_info();
    info.mode = "waves x=1 \"y\"";
    info.length = "Long\xE2\x80\xAE";
    // The escape character with "[2J" clears the screen on common terminals. This word and the two
    // above begin with a known setting, yet all three count as unknown, because a word has to
    // match as a whole.
    info.difficulty = "Hard\x1b[2J";
    const AnsweringHost host(info);
    const Outcome got = run({"--join", host.join, "--map", "BH-Farm", "--difficulty", "normal"});
    EXPECT_EQ(got.status, 0) << got.err;
    const auto answer = got.fields_of("net_query_answer");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].find(" host_map=BH-Manor mode=\"waves x=1 \\\"y\\\"\" length=\"Long\\u{202e}\" "
                               "difficulty=\"Hard\\u{1b}[2J\" players=") != std::string::npos)
        << answer[0];
    const auto overrides = got.fields_of("net_query_override");
    ASSERT_EQ(overrides.size(), 4u);
    EXPECT_EQ(overrides[1], "what=mode host=\"waves x=1 \\\"y\\\"\" reason=unknown_kept_mine mine=Debug");
    EXPECT_EQ(overrides[2], "what=length host=\"Long\\u{202e}\" reason=unknown_kept_mine mine=Short");
    EXPECT_EQ(overrides[3], "what=difficulty host=\"Hard\\u{1b}[2J\" reason=unknown_kept_mine mine=Normal");
    EXPECT_EQ(got.out.find('\x1b'), std::string::npos) << got.out;
}

TEST_F(StartupTest, JoinRefusesAHostWithAnotherProtocol)
{
    net::query::HostInfo info = host_info();
    // One above this game's own number: the two must be equal, and the nearest neighbour is
    // refused too. The expected texts below spell out both numbers, so they have to follow when
    // net::PROTOCOL_ID changes.
    info.protocol = 0x485652000011;
    const AnsweringHost host(info);
    const Outcome got = run({"--join", host.join});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, fmt::format("error: the host at {} runs a different version of Havenrun's network code "
                                   "(protocol 0x485652000011, this game 0x485652000010); both need the same version\n",
                                   host.join));
    // The answer is logged before its protocol is judged, so the log still shows what the host
    // sent.
    EXPECT_TRUE(got.has("net_query_answer"));
    EXPECT_FALSE(got.has("startup")) << "nothing after the failure";
    EXPECT_EQ(got.fields_of("net_query_failed")[0],
              "side=client reason=protocol_mismatch host_protocol=0x485652000011 my_protocol=0x485652000010");
}

// Each case waits the full 3 s of the join check.
TEST_F(StartupTest, JoinWithoutAnAnswer)
{
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int status;
    };
    const Case cases[] = {
        {"no map: the run ends", {}, 1},
        {"a map: the run goes on with it", {"--map", "BH-Farm"}, 0},
    };
    // The socket has to stay open through both runs. A closed UDP port can be reported as
    // unreachable at once, and that is not the silence these cases are about.
    const SilentHost silent;
    const std::string join = fmt::format("127.0.0.1:{}", silent.port() - 1);
    const std::string query = fmt::format("127.0.0.1:{}", silent.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--join", join};
        options.insert(options.end(), c.extra.begin(), c.extra.end());
        const Outcome got = run(options);
        EXPECT_EQ(got.status, c.status);
        // Five questions within the 3 seconds, on average one every 0.6 s.
        EXPECT_EQ(got.fields_of("net_query_sent").size(), 5u);
        EXPECT_EQ(got.fields_of("net_query_failed"),
                  std::vector<std::string>{fmt::format("side=client to={} tries=5 seconds=3.0 reason=\"no answer\" "
                                                       "map_given={}",
                                                       query, !c.extra.empty())});
        // An unanswered question is fatal only when the player named no map, since the run then
        // has nothing to start with. With --map the same silence becomes a warning and the typed
        // map is used.
        if (c.status == 1) {
            EXPECT_EQ(got.err,
                      fmt::format("error: no answer from a host at {} (asked its query port {} for 3 s: no answer).\n"
                                  "  Is the host started with --host, and is the address / port right? A host on "
                                  "port P answers on UDP port P+1, so both must be reachable.\n"
                                  "  (To join without asking, add --map NAME --mode waves.)\n",
                                  join, silent.port()));
            EXPECT_FALSE(got.has("startup"));
        } else {
            EXPECT_EQ(got.err, fmt::format("warning: no answer from a host at {} (query port) after 3 s (no answer); "
                                           "trying to join anyway with --map BH-Farm\n",
                                           query));
            EXPECT_TRUE(got.fields_of("startup")[0].find(" map=BH-Farm ") != std::string::npos);
        }
    }
}

// A free UDP port on this machine (the next free one may be taken meanwhile,
// which only makes the test fail loudly).
std::uint16_t free_udp_port()
{
    // The probe closes its socket on return, which is what frees the port again for the caller.
    const SilentHost probe;
    return probe.port();
}

// The host side of the join query, end to end: the program started with
// --host answers a query on its game port plus one with what it plays.
TEST_F(StartupTest, HostAnswersJoinQueries)
{
    std::uint16_t query_port = free_udp_port();
    // The game port is one below the query port and must not be 0, which would not name a fixed
    // port. A query port of 2 is the smallest that works and gives game port 1.
    while (query_port < 2)
        query_port = free_udp_port();
    const std::uint16_t game_port = query_port - 1;
    std::optional<std::expected<net::query::HostAnswer, std::string>> asked;
    const Outcome got = run({"--host", std::to_string(game_port), "--map", "BH-Farm", "--mode", "waves",
                             "--difficulty", "hard"},
                            [&](core::App& app) {
                                // The frame has to come before the question, because the host's
                                // own player is counted only once it has run. While ask_host waits
                                // no frame runs, so the responder must answer without help from
                                // the frame loop.
                                app.update();
                                asked = net::query::ask_host(net::Ipv4SocketAddress{{127, 0, 0, 1}, query_port}, 5,
                                                             std::chrono::milliseconds(400));
                                return core::AppExit::success();
                            });
    EXPECT_EQ(got.status, 0) << got.err;
    // There are two layers to check: the optional is empty if the runner never got as far as
    // asking, and the expected inside it holds an error if no usable answer came.
    ASSERT_TRUE(asked && *asked) << (asked ? asked->error() : "not asked");
    const net::query::HostInfo& info = (*asked)->info;
    EXPECT_EQ(info.map, "BH-Farm");
    EXPECT_EQ(info.mode, "Waves");
    EXPECT_EQ(info.length, "Short");
    EXPECT_EQ(info.difficulty, "Hard");
    EXPECT_EQ(info.protocol, net::PROTOCOL_ID);
    EXPECT_EQ(info.game_port, game_port);
    EXPECT_EQ(info.players, 1u) << "the host's own player is admitted in the first frame";
    EXPECT_EQ(info.max_players, 6u);
    EXPECT_FALSE(info.match_started);
    // The responder listens on every IPv4 interface, which is why the question sent over loopback
    // reaches it.
    EXPECT_EQ(got.fields_of("net_query_listening"),
              std::vector<std::string>{fmt::format("addr=0.0.0.0:{} map=BH-Farm mode=Waves length=Short "
                                                   "difficulty=Hard",
                                                   query_port)});
    EXPECT_EQ(got.fields_of("net_mode"), std::vector<std::string>{fmt::format("host port={}", game_port)});
    EXPECT_EQ(got.fields_of("net_query_answered").size(), 1u);
}

// A networked run takes its connection key from "connection.key" beside the
// settings file, or the built-in one when there is none, and never logs it.
TEST_F(StartupTest, NetworkedRunsNameWhereTheirKeyCameFrom)
{
    const std::string hex(64, 'a');
    struct Case {
        const char* name;
        std::optional<std::string> file;
        const char* event;
        const char* fields;
    };
    // The line break after a full key is accepted. The damaged key is one digit short, 63 instead
    // of 64; it is refused with a reason, yet the run goes on and ends with 0.
    const Case cases[] = {
        {"no key file", std::nullopt, "net_key", "source=built_in"},
        {"a key file", hex + "\n", "net_key", "source=file"},
        {"a damaged key file", hex.substr(1), "net_key_refused", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one temporary folder, so a key file left by the row before would decide
        // this one.
        std::filesystem::remove(temp.path() / "connection.key");
        if (c.file)
            std::ofstream(temp.path() / "connection.key") << *c.file;
        // Port 65535 leaves no room for a query port, so these runs start no query responder.
        const Outcome got = run({"--host", "65535"});
        EXPECT_EQ(got.status, 0) << got.err;
        ASSERT_EQ(got.fields_of(c.event).size(), 1u);
        if (c.fields)
            EXPECT_EQ(got.fields_of(c.event)[0], c.fields);
        else
            EXPECT_TRUE(got.fields_of(c.event)[0].ends_with("reason=\"a key is 64 hexadecimal digits\""))
                << got.fields_of(c.event)[0];
        // The search is for 63 of the 64 digits. The full key contains that shorter text, so one
        // check finds both the good key and the damaged one.
        for (const auto& event : got.events)
            EXPECT_EQ(event.fields.find(hex.substr(1)), std::string::npos) << event.name;
    }
}

TEST_F(StartupTest, HostWithoutAQueryPortPlaysOn)
{
    const Outcome no_port = run({"--host", "65535"});
    EXPECT_EQ(no_port.status, 0) << no_port.err;
    EXPECT_EQ(no_port.fields_of("net_query_failed"),
              std::vector<std::string>{"side=host reason=no_query_port game_port=65535"});

    const SilentHost taken;
    // The game port is one below the taken port, so it is the query port that collides.
    const Outcome busy = run({"--host", std::to_string(taken.port() - 1), "--map", "BH-Farm", "--mode", "waves"});
    EXPECT_EQ(busy.status, 0) << busy.err;
    ASSERT_EQ(busy.fields_of("net_query_failed").size(), 1u);
    // The reason text is not fixed here; the check ends at its opening quote.
    EXPECT_TRUE(busy.fields_of("net_query_failed")[0].starts_with(
        fmt::format("side=host addr=0.0.0.0:{} reason=\"", taken.port())));
    EXPECT_TRUE(busy.err.starts_with(fmt::format("warning: cannot answer join queries on UDP port {} (", taken.port())))
        << busy.err;
    // The advice repeats the map and mode of this very run. A player who types both can join
    // without asking the host.
    EXPECT_TRUE(busy.err.ends_with("); players joining must add --map BH-Farm --mode waves\n")) << busy.err;
    EXPECT_FALSE(busy.has("net_query_listening"));
}

// A host may not steer this machine's file access through the map name; the
// refusal says what the host answered, at once, without the hint to start it.
TEST_F(StartupTest, JoinRefusesAHostMapThatIsAPath)
{
    net::query::HostInfo info = host_info();
    info.map = "../../secret";
    const AnsweringHost host(info);
    const auto started = std::chrono::steady_clock::now();
    const Outcome got = run({"--join", host.join});
    // 2.5 s is below the 3 s of a full wait, so passing shows that the unreadable answer ended the
    // asking early. The single net_query_sent event below confirms that no second question
    // followed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500)) << "not the full wait";
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, fmt::format("error: the host at {} answered on its query port {}, but the answer cannot be "
                                   "used: unreadable answer from 127.0.0.1:{}: the answer's map \"../../secret\" is "
                                   "not a plain file name\n",
                                   host.join, host.query_port, host.query_port));
    EXPECT_EQ(got.fields_of("net_query_sent").size(), 1u);
    // The answer is refused while it is being read, so it is not logged as an answer. A host with
    // another protocol differs in this: its answer can be read and is logged before the refusal.
    EXPECT_FALSE(got.has("net_query_answer"));
}

// Map names from the command line reach file names (screenshots, videos) and
// log fields: the first map must be a plain name too.
TEST_F(StartupTest, FirstMapMustBeAPlainName)
{
    // Each name fails in its own way: some lead to another folder, a blank or "=" would break up
    // the log's fields, and ".rom" has nothing left once its suffix is taken off.
    for (const std::string map : {"../../x", "/tmp/abs", "two words", "a=b", "..", ".rom", ""}) {
        SCOPED_TRACE(map);
        const Outcome got = run({"--map", map, "--screenshot", "5"});
        EXPECT_EQ(got.status, 1);
        EXPECT_TRUE(got.err.starts_with(fmt::format("error: bad --map value: {} (", map))) << got.err;
        // The refusal comes before the startup event, so a bad name does not reach that event's
        // map field.
        EXPECT_FALSE(got.has("startup"));
    }
}

} // namespace
} // namespace havenrun
