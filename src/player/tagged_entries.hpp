#pragma once
// Character records whose menu tags mark them as duplicates are not offered.
#include "player/character.hpp"

#include <span>
#include <vector>

namespace player {

// The records to keep, in order: a record goes when one of its ";"-separated
// menu tags, trimmed, is "dup" in any letter case.
std::vector<player::CharacterRecord> filter_tagged_entries(std::span<const player::CharacterRecord> records);

} // namespace player
