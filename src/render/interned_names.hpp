#pragma once
// Process-wide interning of name lists with a flag (damage types described by
// their class names, most derived first, and their melee flag): equal
// descriptions become one shared record that lives until the process ends.
#include <cstddef>
#include <string>
#include <vector>

namespace render::interned_names {

struct InternedNames {
    std::vector<std::string> names; // in the order given; case matters
    bool flag = false;
    friend bool operator==(const InternedNames&, const InternedNames&) = default;
};

// The record equal to (names, flag), made on first request. Any thread.
const InternedNames& intern_name_list(std::vector<std::string> names, bool flag);

// Limits on descriptions that arrive from other machines, so that a peer
// cannot grow the never-freed table without end.
inline constexpr std::size_t remote_records_max = 64;
inline constexpr std::size_t remote_names_max = 16;
inline constexpr std::size_t remote_name_bytes_max = 64;

// For network-fed descriptions: the existing equal record; otherwise a new one
// only while fewer than remote_records_max records came from remote input and
// the list is within the name limits; else null.
const InternedNames* intern_remote_name_list(std::vector<std::string> names, bool flag);

} // namespace render::interned_names
