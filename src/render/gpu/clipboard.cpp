/*
 * Reads and writes clipboard text through SDL, refusing both while SDL's video subsystem is not
 * initialised.
 */
#include "render/gpu/clipboard.hpp"

#include <SDL2/SDL.h>

namespace render::gpu {

std::expected<std::string, std::string> read_clipboard_text()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return std::unexpected(std::string("no window system"));
    // Drops any older message, so the error reported below cannot stem from an earlier call.
    SDL_ClearError();
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::unexpected(std::string(SDL_GetError()));
    std::string out(text);
    SDL_free(text);
    return out;
}

bool write_clipboard_text(std::string_view text)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    // A string_view need not end in a null character; the copy supplies one.
    return SDL_SetClipboardText(std::string(text).c_str()) == 0;
}

} // namespace render::gpu
