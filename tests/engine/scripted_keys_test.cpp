/*
 * Checks the two steps that turn a scripted action into keyboard state: parse_key_action reads the
 * text into a move and a key, and apply_key_action writes that pair into a Keyboard. The tests
 * cover the steps separately, with no application running.
 */
#include "engine/scripted_keys.hpp"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

namespace engine::scripted_keys {
namespace {

TEST(ScriptedKeys, ActionsNameTheirKey)
{
    using Parsed = std::optional<std::expected<KeyAction, std::string_view>>;
    struct Case {
        const char* action;
        // Has three outcomes: empty when the text is no key action, so another parser may have it;
        // an error when it is one but names an unknown key; otherwise the action. Thus "keyboard"
        // without a colon is empty, while "key_down:" with no name is an error.
        Parsed want;
    };
    const Case cases[] = {
        {"key_down:w", KeyAction{KeyMove::down, SDL_SCANCODE_W}},
        {"key_up:space", KeyAction{KeyMove::up, SDL_SCANCODE_SPACE}},
        {"key:e", KeyAction{KeyMove::tap, SDL_SCANCODE_E}},
        {"key_down:lshift", KeyAction{KeyMove::down, SDL_SCANCODE_LSHIFT}},
        {"key_down:lctrl", KeyAction{KeyMove::down, SDL_SCANCODE_LCTRL}},
        {"key:enter", KeyAction{KeyMove::tap, SDL_SCANCODE_RETURN}},
        {"key:f9", KeyAction{KeyMove::tap, SDL_SCANCODE_F9}},
        {"key:escape", KeyAction{KeyMove::tap, SDL_SCANCODE_ESCAPE}},
        {"key:7", KeyAction{KeyMove::tap, SDL_SCANCODE_7}},
        {"key_down:warp", std::unexpected(std::string_view("unknown_key"))},
        {"key_down:", std::unexpected(std::string_view("unknown_key"))},
        {"warp:1;2;3;4", std::nullopt},
        {"keyboard", std::nullopt},
        {"use", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(parse_key_action(c.action), c.want);
    }
}

TEST(ScriptedKeys, DownHoldsUpReleasesATapOnlyPresses)
{
    render::gpu::Keyboard keyboard;
    apply_key_action(keyboard, {KeyMove::down, SDL_SCANCODE_W});
    EXPECT_TRUE(keyboard.is_held(SDL_SCANCODE_W));
    EXPECT_TRUE(keyboard.just_pressed(SDL_SCANCODE_W));

    // The same keyboard is used throughout, so this release acts on the W held above.
    apply_key_action(keyboard, {KeyMove::up, SDL_SCANCODE_W});
    EXPECT_FALSE(keyboard.is_held(SDL_SCANCODE_W));
    EXPECT_TRUE(keyboard.released.contains(SDL_SCANCODE_W));

    // A tap never enters the held set, so it needs no matching release.
    apply_key_action(keyboard, {KeyMove::tap, SDL_SCANCODE_V});
    EXPECT_TRUE(keyboard.just_pressed(SDL_SCANCODE_V));
    EXPECT_FALSE(keyboard.is_held(SDL_SCANCODE_V));
}

} // namespace
} // namespace engine::scripted_keys
