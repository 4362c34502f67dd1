#pragma once
// Readers that turn the text of one option value into a typed value. Word
// readers answer with a code or nothing (the caller words the message); value
// readers answer with the value or the complete message, which quotes the
// value exactly as received.
#include "render/gamma_ramp.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun {

// The pose of --camera: x, y, z in served-game units, yaw and pitch in radians.
struct CameraPose {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;

    bool operator==(const CameraPose&) const = default;
};

// One frame-scripted action of --input; the action is trimmed and lower-cased.
struct InputStep {
    std::uint32_t frame = 0;
    std::string action;

    bool operator==(const InputStep&) const = default;
};

// Display mode codes.
inline constexpr std::uint8_t DISPLAY_WINDOWED = 0;
inline constexpr std::uint8_t DISPLAY_BORDERLESS = 1;
inline constexpr std::uint8_t DISPLAY_FULLSCREEN = 2;
// Trader menu style codes.
inline constexpr std::uint8_t TRADER_MENU_NU = 0;
inline constexpr std::uint8_t TRADER_MENU_CLASSIC = 1;
// Game mode codes.
inline constexpr std::uint8_t MODE_DEBUG = 0;
inline constexpr std::uint8_t MODE_WAVES = 1;
// Match length codes.
inline constexpr std::uint8_t LENGTH_SHORT = 0;
inline constexpr std::uint8_t LENGTH_NORMAL = 1;
inline constexpr std::uint8_t LENGTH_LONG = 2;

// An unsigned 16-bit port: digits with an optional "+", nothing else.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Degrees from 80 to 120.
std::expected<std::uint32_t, std::string> parse_fov(std::string_view text);
// Percent from 50 to 200; trailing "%" signs are allowed.
std::expected<std::uint32_t, std::string> parse_brightness(std::string_view text);
// Sample count 1 (for 0, off or 1), 2, 4 or 8; trailing "x" allowed.
std::expected<std::uint32_t, std::string> parse_msaa(std::string_view text);
// 1, 2, 4, 8 or 16; trailing lower-case "x" allowed.
std::expected<std::uint16_t, std::string> parse_anisotropy(std::string_view text);
// The divisor of the effects' resolution: full (1), half (2) or quarter (4), trimmed, any case.
std::expected<std::uint32_t, std::string> parse_effects_resolution(std::string_view text);
std::expected<std::uint32_t, std::string> parse_blur_resolution(std::string_view text);

// windowed, borderless, fullscreen (trimmed, any case).
std::optional<std::uint8_t> parse_display_mode(std::string_view text);
// nu or numenu: new style; bh or classic: classic (trimmed, any case).
std::optional<std::uint8_t> parse_trader_menu_style(std::string_view text);
// short, normal, long (not trimmed, any case).
std::optional<std::uint8_t> parse_match_length(std::string_view text);
// debug, waves (not trimmed, any case).
std::optional<std::uint8_t> parse_game_mode(std::string_view text);
// beginner|1, normal|2, hard|4, suicidal|5, hoe|hell|hellonearth|7 after
// trimming, lower-casing and dropping blanks, "-" and "_": "Hell on Earth" is 4.
std::optional<std::uint8_t> parse_difficulty(std::string_view text);

// on, off, or BRIGHTNESS,CONTRAST,GAMMA with gamma above 0.
std::expected<render::gamma_ramp::GammaRampSetting, std::string> parse_gamma_ramp(std::string_view text);
// X,Y,Z,YAW,PITCH.
std::expected<CameraPose, std::string> parse_camera_pose(std::string_view text);
// Frame numbers for --screenshot.
std::expected<std::vector<std::uint32_t>, std::string> parse_frame_list(std::string_view text);
// Reals for --zed-at, any count.
std::expected<std::vector<float>, std::string> parse_float_list(std::string_view text);

// Map names for --map-list: each cut at "?", trimmed, one ".rom" (any case)
// removed; empty names dropped.
std::vector<std::string> parse_map_list(std::string_view text);
// Map names for --map-hop: each trimmed, every lower-case ".rom" ending
// removed; empty names dropped.
std::vector<std::string> parse_map_hop_list(std::string_view text);
// "all" (any case) gives every built-in weapon class; otherwise the trimmed,
// non-empty comma items. Names without a package get "BHMod." in front.
std::vector<std::string> parse_give_list(std::string_view text);

// Splits at every comma, keeping empty items: "" is one empty item.
std::vector<std::string_view> split_commas(std::string_view text);

// Mode, length and difficulty as their value names: "Waves", "Normal", "HellOnEarth".
std::string_view mode_word(std::uint8_t mode);
std::string_view length_word(std::uint8_t length);
std::string_view difficulty_word(std::uint8_t difficulty);

} // namespace havenrun
