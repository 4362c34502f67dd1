#pragma once
// Reads an event-log line back into its name and key=value fields, as a tool
// reading the log would: fields are separated by blanks outside double quotes,
// brackets and parentheses; a quoted text ends at its first unescaped quote.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_log {

struct LoggedEvent {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields; // key, value as written
    std::vector<std::string> loose;                          // words that are no key=value pair (a hint, a bare list)
    std::vector<std::string> keys() const;
};

// The event of one line ("t=S.mmm event=NAME FIELDS"), or why it cannot be
// read: no time or name, an open quote, or brackets that do not close.
std::expected<LoggedEvent, std::string> parse_line(std::string_view line);

// Whether every occurrence of `text` in the line lies inside a quoted text.
bool only_inside_quotes(std::string_view line, std::string_view text);

} // namespace test_log
