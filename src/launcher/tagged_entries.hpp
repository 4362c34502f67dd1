#pragma once
// Which character records the menus and the launcher offer: those not
// tagged as duplicates.
#include "player/character.hpp"

#include <vector>

namespace launcher {

// The records, in order, whose ";"-separated tags (each trimmed of blanks)
// hold no "dup".
std::vector<player::CharacterRecord> filter_tagged_entries(const std::vector<player::CharacterRecord>& records);

} // namespace launcher
