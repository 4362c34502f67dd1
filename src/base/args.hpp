#pragma once
// The game's command line: parse_args turns the argument texts into one Args
// record or one error message.
#include "base/options.hpp"
#include "base/join_address.hpp"
#include "render/gamma_ramp.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace havenrun {

// An on/off option pair that may also be left out.
enum class Toggle : std::uint8_t { not_given, on, off };

// The network choice: alone, host on a game port, or join a host.
struct NetNone {
    bool operator==(const NetNone&) const = default;
};
struct NetHost {
    std::uint16_t port = net::DEFAULT_GAME_PORT;
    bool operator==(const NetHost&) const = default;
};
struct NetJoin {
    net::Ipv4SocketAddress host;
    bool operator==(const NetJoin&) const = default;
};
using NetChoice = std::variant<NetNone, NetHost, NetJoin>;

struct Args {
    std::optional<std::string> map;
    std::optional<std::uint32_t> frames;
    std::optional<CameraPose> camera;
    std::vector<std::uint32_t> screenshot_frames;
    std::vector<InputStep> inputs;
    bool fly = false;
    std::optional<float> autowalk; // seconds
    bool zed = false;
    bool gorefast = false;
    bool always_sever = false;
    std::optional<std::array<float, 3>> zed_at;
    std::optional<std::string> spawn;
    bool god = false;
    std::optional<std::string> give; // raw; parse_give_list makes the class list
    std::optional<double> fps;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window; // width, height
    std::uint8_t display = DISPLAY_WINDOWED;
    std::optional<std::uint32_t> fov;        // degrees
    std::optional<std::uint32_t> brightness; // percent
    std::optional<render::gamma_ramp::GammaRampSetting> gamma_ramp;
    std::optional<std::uint32_t> msaa; // sample count, 1 = off
    std::optional<std::uint16_t> anisotropy;
    std::optional<std::uint32_t> effects_resolution; // divisor: 1 full, 2 half, 4 quarter
    std::optional<std::uint32_t> blur_resolution;    // divisor: 1 full, 2 half
    std::uint8_t mode = MODE_DEBUG;
    bool mode_given = false;
    std::uint8_t length = LENGTH_SHORT;
    bool length_given = false;
    std::uint8_t difficulty = 1; // normal
    bool difficulty_given = false;
    std::optional<std::uint64_t> wave;
    bool mute = false;
    bool no_vsync = false;
    std::optional<std::string> character;
    bool behind_view = false;
    float behind_yaw = 0.0f; // degrees
    std::uint8_t perk = 255; // none
    std::uint8_t perk_level = 0;
    Toggle lobby = Toggle::not_given;
    std::optional<std::string> name;
    NetChoice net;
    std::uint8_t trader_menu = TRADER_MENU_CLASSIC;
    std::optional<float> sensitivity;
    Toggle invert_mouse = Toggle::not_given;
    std::optional<std::vector<std::string>> map_list; // may be present and empty
    Toggle map_vote = Toggle::not_given;
    std::optional<std::uint32_t> vote_time; // seconds
    std::optional<std::string> log;
    std::optional<std::string> settings;
    std::optional<std::uint32_t> vote_test; // frame
    std::optional<std::string> loading_test;
    std::vector<std::string> map_hop;
    std::optional<std::uint32_t> map_hop_every; // frames, at least 1

    bool operator==(const Args&) const = default;
};

// Reads the arguments after the program path. The first failure ends parsing
// with its message. Only --join touches the system (host-name resolution).
std::expected<Args, std::string> parse_args(std::span<const std::string> args);

// One option as parse_args reads it, with the argument it takes as its value:
// none for flags, for --host without a port and for an option whose value is
// missing. Arguments that are no option count as flags, so a scan goes on past them.
struct ScannedOption {
    std::string_view name;
    std::optional<std::string_view> value;
};
// The options in order, without testing or converting any value.
std::vector<ScannedOption> scan_options(std::span<const std::string> args);

// The one-line usage text printed after a command-line error.
std::string_view usage_text();

// Every option name parse_args knows, in table order.
std::vector<std::string_view> option_names();

// "--help" / "-h" or "--version" given as an option anywhere on the command line
// (help wins): the program prints help_text or version_text to standard output
// and ends with status 0 without starting.
enum class InfoRequest { none, help, version };
InfoRequest info_request(std::span<const std::string> args);
// The usage with one option (and its values) to a line.
std::string help_text();
// "havenrun 0.1.0 (network protocol 0x485652000010)" and a line feed.
std::string version_text();

// The map typed with --map, else "BH-WestLondon", every trailing ".rom" removed.
std::string first_map_name(const std::optional<std::string>& map);

// The first map is loaded without the file test of later changes, and its
// name goes into file names: the message when --map names no plain map, else
// none. The launcher asks the same before it starts the game.
std::optional<std::string> first_map_problem(const Args& args);

// Tells the person at the console that the command line was refused: prints
// "error: MESSAGE", a line feed, the usage text and a line feed to `out`,
// writes the "error" event and returns the exit status 1.
int report_command_line_error(std::string_view message, std::FILE* out);

} // namespace havenrun
