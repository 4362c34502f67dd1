/*
 * Turns SDL events into key messages. SDL reports a key press and the text it typed as two events,
 * so next_text carries over from the press what the text event after it should do, and add_text()
 * acts on it.
 */
#include "render/gpu/key_messages.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

namespace render::gpu {
namespace {

// Ctrl held without AltGr (which some systems report as Ctrl+Alt): such a
// press is a shortcut and types nothing.
bool is_shortcut(Uint16 modifiers)
{
    return (modifiers & KMOD_CTRL) != 0 && (modifiers & (KMOD_RALT | KMOD_MODE)) == 0;
}

// Enter, Tab, Backspace, Escape and Delete: a text after them is not theirs.
bool types_nothing(SDL_Keycode key)
{
    return key < 0x20 || key == 0x7f;
}

void add_text(const char* typed, KeyMessages& into)
{
    // The search stops at the array's size, so a text without a terminator is not read past its
    // end.
    const std::string text(typed, std::find(typed, typed + SDL_TEXTINPUTEVENT_TEXT_SIZE, '\0'));
    const KeyMessages::NextText next = into.next_text;
    // A press claims one text event at most; a second one in a row becomes a message of its own.
    into.next_text = KeyMessages::NextText::alone;
    if (text.empty() || next == KeyMessages::NextText::dropped)
        return;
    // joins_press is set only just after a key was appended, so back() is that press, provided
    // keys and next_text are cleared together.
    if (next == KeyMessages::NextText::joins_press)
        into.keys.back().text = text;
    else
        into.keys.push_back(KeyInput{.scancode = 0, .keycode = 0, .pressed = true, .repeat = false, .text = text});
}

} // namespace

void read_key_event(const SDL_Event& event, KeyMessages& into)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym& key = event.key.keysym;
        KeyInput input{.scancode = key.scancode,
                       .keycode = key.sym,
                       .pressed = event.type == SDL_KEYDOWN,
                       .repeat = event.key.repeat != 0,
                       .text = {}};
        into.keys.push_back(input);
        using Next = KeyMessages::NextText;
        into.next_text = !input.pressed || types_nothing(key.sym) ? Next::alone
                         : is_shortcut(key.mod)                ? Next::dropped
                                                               : Next::joins_press;
        break;
    }
    case SDL_TEXTINPUT: add_text(event.text.text, into); break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            ++into.focus_lost;
            into.next_text = KeyMessages::NextText::alone;
        }
        break;
    default: break;
    }
}

} // namespace render::gpu
