#pragma once
// Map names as players type them, and the map vote's time limit.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace game::map_rotation {

// Cuts at the first "?", trims, and removes one trailing ".rom" in any case:
// " BH-Farm.ROM?game=x" -> "BH-Farm". May give an empty text.
std::string normalise_map_name(std::string_view text);

// Splits at every comma, normalises each item and skips the empty ones.
std::vector<std::string> split_map_names(std::string_view text);

// Vote time in seconds, 5 to 600 (trimmed, optional "+"), or the message
// "not a number: TEXT" / "vote time must be 5 to 600 seconds: TEXT".
std::expected<std::uint32_t, std::string> parse_vote_time(std::string_view text);

} // namespace game::map_rotation
