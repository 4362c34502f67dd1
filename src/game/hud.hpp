#pragma once
// The HUD's message lines as other modules write them, and class names as the
// HUD and the command line give them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace game::hud {

// Adds one line to the HUD's message list: a predefined message by number or a
// text. Messages of the same kind replace each other.
struct LocalMessage {
    std::variant<std::uint32_t, std::string> content;
    std::uint8_t kind = 0;
    bool second = false;
};

// Message classes, the `kind` of a LocalMessage.
inline constexpr std::uint8_t MESSAGE_WAITING = 0;
inline constexpr std::uint8_t MESSAGE_MAIN = 1;
inline constexpr std::uint8_t MESSAGE_CRITICAL = 2;
inline constexpr std::uint8_t MESSAGE_PICKUP = 3;
inline constexpr std::uint8_t MESSAGE_BULLPUP_SWITCH = 4;
inline constexpr std::uint8_t MESSAGE_KSG_SWITCH = 5;

// How a message line looks and how long it stays.
struct MessageStyle {
    std::string text; // a '|' separates the two lines of a two-line message
    float seconds = 0.0f;
    float y_fraction = 0.0f;
    std::int32_t font_step = 0;
    bool fixed_font = false;
    bool two_lines = false;
    std::array<std::uint8_t, 3> color{};
    friend bool operator==(const MessageStyle&, const MessageStyle&) = default;
};

// The style of a message by its class and switch number (or its own text);
// none for a message the table does not know.
std::optional<MessageStyle> fire_mode_message(const LocalMessage& message);
// The message a weapon's fire-mode switch shows: class 4 (semi or fully
// automatic, `flag` true for fully) or 5 (wide or tight spread, `flag` true
// for tight).
LocalMessage fire_mode_message(std::uint8_t kind, bool flag);

// Puts "BHMod." before every name without a "." (the served game's main script
// package); names holding a "." stay as they are.
std::vector<std::string> qualify_class_names(std::vector<std::string> names);

} // namespace game::hud
