/*
 * Turns the text actions listed for the current frame into changes of the shared Keyboard
 * resource. press_scripted_keys hands each action to parse_key_action, which matches a prefix and
 * resolves the key through key_code; apply_key_action then edits the pressed, held and released
 * sets. The system runs after the window events are pumped, so scripted changes land on top of the
 * real ones.
 */
#include "engine/scripted_keys.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/plugin.hpp"
#include "base/input_actions.hpp"

#include <SDL2/SDL_keyboard.h>
#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>

namespace engine::scripted_keys {
namespace {

struct Prefix {
    std::string_view text;
    KeyMove move;
};
// The order is free: "key:" does not match "key_down:" because the fourth characters differ.
constexpr std::array<Prefix, 3> PREFIXES{{{"key_down:", KeyMove::down}, {"key_up:", KeyMove::up}, {"key:", KeyMove::tap}}};

// SDL names these keys with two words; an action item cannot hold the blank comfortably.
constexpr std::array<std::pair<std::string_view, SDL_Scancode>, 7> ONE_WORD{{
    {"lshift", SDL_SCANCODE_LSHIFT},
    {"rshift", SDL_SCANCODE_RSHIFT},
    {"lctrl", SDL_SCANCODE_LCTRL},
    {"rctrl", SDL_SCANCODE_RCTRL},
    {"lalt", SDL_SCANCODE_LALT},
    {"ralt", SDL_SCANCODE_RALT},
    {"enter", SDL_SCANCODE_RETURN},
}};

std::string_view move_word(KeyMove move)
{
    switch (move) {
    case KeyMove::up: return "up";
    case KeyMove::tap: return "tap";
    default: return "down";
    }
}

} // namespace

std::optional<int> key_code(std::string_view name)
{
    for (const auto& [word, code] : ONE_WORD)
        if (pkg_assets::text::equals_ignoring_ascii_case(name, word))
            return code;
    // An action with nothing after its prefix, such as "key:", ends here and is reported as an
    // unknown key.
    if (name.empty())
        return std::nullopt;
    // SDL compares its names ignoring letter case.
    const SDL_Scancode code = SDL_GetScancodeFromName(std::string(name).c_str());
    if (code == SDL_SCANCODE_UNKNOWN)
        return std::nullopt;
    return code;
}

// There are three outcomes: "key:f9" gives a tap of F9, "key:" gives the error unknown_key, and
// "buy_menu" gives nullopt because it is left to other systems.
std::optional<std::expected<KeyAction, std::string_view>> parse_key_action(std::string_view action)
{
    for (const Prefix& prefix : PREFIXES) {
        if (!action.starts_with(prefix.text))
            continue;
        const std::optional<int> key = key_code(action.substr(prefix.text.size()));
        if (!key)
            return std::unexpected(std::string_view("unknown_key"));
        return KeyAction{prefix.move, *key};
    }
    return std::nullopt;
}

void apply_key_action(render::gpu::Keyboard& keyboard, const KeyAction& action)
{
    // A tap passes through both blocks: the key ends up in pressed and in released but not in
    // held, even if it was held before.
    if (action.move != KeyMove::up) {
        keyboard.pressed.insert(action.key);
        keyboard.held.insert(action.key);
    }
    if (action.move != KeyMove::down) {
        keyboard.released.insert(action.key);
        keyboard.held.erase(action.key);
    }
}

void press_scripted_keys(std::optional<core::Res<havenrun::ScriptedInput>> input,
                         core::Res<core::FrameCount> frame, core::ResMut<render::gpu::Keyboard> keyboard)
{
    if (!input)
        return;
    for (const std::string_view action : havenrun::actions_at(**input, frame->value)) {
        const auto parsed = parse_key_action(action);
        if (!parsed)
            continue;
        // The outer optional was checked above; this tests the inner expected. A refused key is
        // logged and the remaining actions still run.
        if (!*parsed) {
            havenrun::write_event("scripted_key_refused", fmt::format("action={} reason={}",
                                                                      pkg_assets::text::quoted(action),
                                                                      parsed->error()));
            continue;
        }
        const KeyAction& key = **parsed;
        apply_key_action(*keyboard, key);
        // The event carries SDL's own name for the key, so "lshift" is logged as "Left Shift".
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key.key));
        havenrun::write_event("scripted_key",
                              fmt::format("key={} move={}", pkg_assets::text::quoted(name), move_word(key.move)));
    }
}

void ScriptedKeysPlugin::build(core::App& app) const
{
    std::vector<std::string> words;
    // The words made known come from the table the parser uses, so a new prefix needs adding only
    // there.
    for (const Prefix& prefix : PREFIXES)
        words.emplace_back(prefix.text);
    havenrun::know_input_actions(app, words);
    app.add_systems(core::PreUpdate, core::systems(press_scripted_keys).after(render::gpu::pump_window_events));
}

} // namespace engine::scripted_keys
