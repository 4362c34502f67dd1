/*
 * Decides how a short on-screen message looks: its text, time, height, font and colour. A
 * LocalMessage either brings its own text, as Critical and Pickup do, or names a row of a fixed
 * table by class and switch number. Messages that match neither way give no style, and callers
 * must expect that. A separate helper completes class names with a package.
 */
#include "game/hud.hpp"

namespace game::hud {

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Class and number together are the key; the remaining fields are copied into MessageStyle by
// position, so their order matters. A bar in the text marks the line break and is still there in
// the style handed out.
struct StyleRow {
    MessageClass message_class;
    std::uint8_t number;
    const char* text;
    float seconds;
    float y_fraction;
    std::int32_t font_step;
    bool fixed_font;
    bool two_lines;
    Rgb color;
};

constexpr Rgb WAITING_RED{255, 0, 0};
constexpr Rgb MAIN_RED{255, 10, 10};
constexpr Rgb SWITCH_RED{220, 0, 0};

// The numbered messages of every class, as the served game shows them.
constexpr StyleRow NUMBERED[] = {
    {MessageClass::Waiting, 1, "NEXT WAVE INBOUND!", 1.0f, 0.45f, 4, true, true, WAITING_RED},
    {MessageClass::Waiting, 2, "WAVE COMPLETED!|GET TO THE TRADER!", 3.0f, 0.4f, 4, true, true, WAITING_RED},
    {MessageClass::Waiting, 3, "FINAL WAVE INBOUND", 1.0f, 0.45f, 4, true, true, WAITING_RED},
    {MessageClass::Waiting, 4, "This door is welded shut.|Use the Welder's alt-fire to unweld.", 4.0f, 0.7f, 2, false,
     true, WAITING_RED},
    {MessageClass::Waiting, 5, "ZED TIME ACTIVATED!", 1.5f, 0.7f, 2, true, true, WAITING_RED},
    {MessageClass::Waiting, 6, "Press 'E' to open/close the door.|Use the Welder to seal closed doors.", 5.0f, 0.8f, 0,
     false, true, WAITING_RED},
    {MessageClass::Waiting, 7, "Press 'E' to pick up Z.E.D. gun piece.", 5.0f, 0.8f, 0, false, true, WAITING_RED},
    {MessageClass::Main, 0, "You can't stay in this shop after closing", 3.0f, 0.8f, 2, false, false, MAIN_RED},
    {MessageClass::Main, 1, "You already have this weapon", 3.0f, 0.8f, 2, false, false, MAIN_RED},
    {MessageClass::Main, 2, "You can not carry this weapon", 3.0f, 0.8f, 2, false, false, MAIN_RED},
    {MessageClass::Main, 3, "Press 'E' to TRADE", 3.0f, 0.8f, 2, false, false, MAIN_RED},
    {MessageClass::Main, 4, "You cannot carry this item", 3.0f, 0.8f, 2, false, false, MAIN_RED},
    {MessageClass::BullpupSwitch, 0, "Set to Semi-Automatic.", 3.0f, 0.83f, -2, false, false, SWITCH_RED},
    {MessageClass::BullpupSwitch, 1, "Set to Fully Automatic.", 3.0f, 0.83f, -2, false, false, SWITCH_RED},
    {MessageClass::KsgSwitch, 0, "Set to Wide-Spread.", 3.0f, 0.83f, -2, false, false, SWITCH_RED},
    {MessageClass::KsgSwitch, 1, "Set to Tight-Spread.", 3.0f, 0.83f, -2, false, false, SWITCH_RED},
};

} // namespace

// The switch has no default, so a compiler can warn when a new class is left out; a value outside
// the enum gives "Unknown".
std::string_view message_class_name(MessageClass message_class)
{
    switch (message_class) {
    case MessageClass::Waiting: return "Waiting";
    case MessageClass::Main: return "Main";
    case MessageClass::Critical: return "Critical";
    case MessageClass::Pickup: return "Pickup";
    case MessageClass::BullpupSwitch: return "BullpupSwitch";
    case MessageClass::KsgSwitch: return "KsgSwitch";
    }
    return "Unknown";
}

// Critical and Pickup ignore the number and need a text, while the other classes ignore the text
// and search the table. Main with number 3 finds "Press 'E' to TRADE"; Main with 9 finds nothing.
std::optional<MessageStyle> fire_mode_message(const LocalMessage& message)
{
    switch (message.message_class) {
    case MessageClass::Critical:
        if (!message.text)
            return std::nullopt;
        return MessageStyle{*message.text, 5.0f, 0.83f, 0, false, false, {244, 237, 205}};
    case MessageClass::Pickup:
        if (!message.text)
            return std::nullopt;
        return MessageStyle{*message.text, 3.0f, 0.9f, 0, false, false, {255, 255, 255}};
    default:
        break;
    }
    for (const StyleRow& row : NUMBERED)
        if (row.message_class == message.message_class && row.number == message.switch_number)
            return MessageStyle{row.text,      row.seconds,   row.y_fraction, row.font_step,
                                row.fixed_font, row.two_lines, row.color};
    return std::nullopt;
}

// Goes through the style lookup, so a text exists exactly when a style does.
std::optional<std::string> message_text(const LocalMessage& message)
{
    std::optional<MessageStyle> style = fire_mode_message(message);
    return style ? std::optional(std::move(style->text)) : std::nullopt;
}

// The flag becomes the row number: BullpupSwitch with true selects row 1, "Set to Fully
// Automatic." No text is set, so Critical or Pickup built this way would give no style.
LocalMessage fire_mode_message(MessageClass message_class, bool flag)
{
    return LocalMessage{std::nullopt, message_class, static_cast<std::uint8_t>(flag ? 1 : 0)};
}

// Works on its own copy of the list. "Foo" becomes "BHMod.Foo", while a name that already has a
// dot, such as "Other.Foo", is kept.
std::vector<std::string> qualify_class_names(std::vector<std::string> names)
{
    for (std::string& name : names)
        if (name.find('.') == std::string::npos)
            name.insert(0, "BHMod.");
    return names;
}

} // namespace game::hud
