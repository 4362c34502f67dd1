#pragma once
// The system clipboard's text, through the window system (SDL answers a read
// at once, so a read never waits for another program).
#include <expected>
#include <string>
#include <string_view>

namespace render::gpu {

// The clipboard's text (empty when it holds none), or why it cannot be read.
std::expected<std::string, std::string> read_clipboard_text();

// Puts the text on the clipboard; false when the window system refuses it.
bool write_clipboard_text(std::string_view text);

} // namespace render::gpu
