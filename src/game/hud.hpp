#pragma once
// The HUD's message lines as other modules write them, and class names as the
// HUD and the command line give them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::hud {

// The served game's message classes; each has its own switches (numbered
// messages) and its own line on the HUD.
enum class MessageClass : std::uint8_t { Waiting = 0, Main = 1, Critical = 2, Pickup = 3, BullpupSwitch = 4, KsgSwitch = 5 };

std::string_view message_class_name(MessageClass message_class);

// Asks for one HUD line: switch `switch_number` of its class, or, for the
// classes Critical and Pickup, its own text. A line of the same class replaces
// the one shown.
struct LocalMessage {
    std::optional<std::string> text;
    MessageClass message_class = MessageClass::Waiting;
    std::uint8_t switch_number = 0;
    friend bool operator==(const LocalMessage&, const LocalMessage&) = default;
};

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

// The style of a message by its class and switch (or its own text); none for
// a message the table does not know.
std::optional<MessageStyle> fire_mode_message(const LocalMessage& message);
// The text alone of that style.
std::optional<std::string> message_text(const LocalMessage& message);
// The message a weapon's fire-mode switch shows: BullpupSwitch (semi or fully
// automatic, `flag` true for fully) or KsgSwitch (wide or tight spread, `flag`
// true for tight).
LocalMessage fire_mode_message(MessageClass message_class, bool flag);

// Puts "BHMod." before every name without a "." (the served game's main script
// package); names holding a "." stay as they are.
std::vector<std::string> qualify_class_names(std::vector<std::string> names);

} // namespace game::hud
