#pragma once
// Process-wide interning of name lists with a flag (damage types described by
// their class names, most derived first, and their melee flag): equal
// descriptions become one shared record that lives until the process ends.
#include <cstddef>
#include <string>
#include <vector>

namespace game::interned_names {

struct InternedNames {
    std::vector<std::string> names; // in the order given; case matters
    bool flag = false;
    friend bool operator==(const InternedNames&, const InternedNames&) = default;
};

// The record equal to (names, flag), made on first request. Any thread.
const InternedNames& intern_name_list(std::vector<std::string> names, bool flag);

// The record equal to (names, flag) if one was made, else null; makes none.
// Descriptions from other machines go through here, so only this program's
// own descriptions ever fill the never-freed table.
const InternedNames* find_name_list(const std::vector<std::string>& names, bool flag);

} // namespace game::interned_names
