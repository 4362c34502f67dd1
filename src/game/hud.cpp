#include "game/hud.hpp"

namespace game::hud {

namespace {

struct StyleRow {
    std::uint8_t kind;
    std::uint32_t number;
    const char* text;
};

// Fixed texts by class and switch number.
constexpr StyleRow FIXED_TEXTS[] = {
    {MESSAGE_MAIN, 0, "You can't stay in this shop after closing"},
    {MESSAGE_MAIN, 1, "You already have this weapon"},
    {MESSAGE_MAIN, 2, "You can not carry this weapon"},
    {MESSAGE_MAIN, 3, "Press 'E' to TRADE"},
    {MESSAGE_MAIN, 4, "You cannot carry this item"},
    {MESSAGE_BULLPUP_SWITCH, 0, "Set to Semi-Automatic."},
    {MESSAGE_BULLPUP_SWITCH, 1, "Set to Fully Automatic."},
    {MESSAGE_KSG_SWITCH, 0, "Set to Wide-Spread."},
    {MESSAGE_KSG_SWITCH, 1, "Set to Tight-Spread."},
};

std::optional<std::string> fixed_text(std::uint8_t kind, std::uint32_t number)
{
    for (const StyleRow& row : FIXED_TEXTS)
        if (row.kind == kind && row.number == number)
            return std::string(row.text);
    return std::nullopt;
}

} // namespace

std::optional<MessageStyle> fire_mode_message(const LocalMessage& message)
{
    const auto* own_text = std::get_if<std::string>(&message.content);
    const auto* number = std::get_if<std::uint32_t>(&message.content);
    switch (message.kind) {
    case MESSAGE_CRITICAL:
        if (!own_text)
            return std::nullopt;
        return MessageStyle{*own_text, 5.0f, 0.83f, 0, false, false, {244, 237, 205}};
    case MESSAGE_PICKUP:
        if (!own_text)
            return std::nullopt;
        return MessageStyle{*own_text, 3.0f, 0.9f, 0, false, false, {255, 255, 255}};
    case MESSAGE_MAIN:
    case MESSAGE_BULLPUP_SWITCH:
    case MESSAGE_KSG_SWITCH: {
        const std::optional<std::string> text = number ? fixed_text(message.kind, *number) : std::nullopt;
        if (!text)
            return std::nullopt;
        if (message.kind == MESSAGE_MAIN)
            return MessageStyle{*text, 3.0f, 0.8f, 2, false, false, {255, 10, 10}};
        return MessageStyle{*text, 3.0f, 0.83f, -2, false, false, {220, 0, 0}};
    }
    default: return std::nullopt;
    }
}

LocalMessage fire_mode_message(std::uint8_t kind, bool flag)
{
    return LocalMessage{std::uint32_t{flag ? 1u : 0u}, kind, false};
}

std::vector<std::string> qualify_class_names(std::vector<std::string> names)
{
    for (std::string& name : names)
        if (name.find('.') == std::string::npos)
            name.insert(0, "BHMod.");
    return names;
}

} // namespace game::hud
