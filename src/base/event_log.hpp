#pragma once
// The process-wide event log: one line per event, "t=S.mmm event=NAME FIELDS",
// written from any thread. Opened once at start-up; until then writes are dropped.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun {

// The log path for the raw process arguments (program path included), the
// options read as the command-line parser reads them: the value of the first
// "--log", else "logs/latest-host.log" with "--host", else
// "logs/latest-client.log" with "--join", else "logs/latest.log".
std::string choose_event_log_path(std::span<const std::string> args);

// Creates the missing folders and an empty file, and makes it the process's log.
// Only the first successful open takes effect; later ones leave their file empty.
// The error is the operating system's description.
std::expected<void, std::string> open_event_log(const std::filesystem::path& path);

// Appends one line. A line that cannot be written is lost; the first such
// failure of the process is reported on standard error ("warning: could not
// write the event log PATH: ERROR; its events are lost"). Control characters inside the name or the fields are
// written as escapes (\n, \r, \t, else \xNN such as \x1b), as are bytes that
// are not UTF-8 (\xNN) and C1 controls and invisible format characters such
// as right-to-left overrides (\u{85}, \u{202e}), so one call is always exactly
// one line and outside text can neither drive a terminal nor reorder the line.
// Outside text inside fields still goes through pkg_assets::text::quoted, so
// blanks, quotes and "=" in it cannot forge fields.
void write_event(std::string_view name, std::string_view fields);

// While one is alive, the lines of every thread gather in the log's buffer and
// reach the file in one write when the last open batch ends (a frame's lines:
// the run loop opens one around each frame, so a line is in the file by the
// end of its frame). Outside a batch each line reaches the file at once.
class EventBatch {
public:
    EventBatch();
    ~EventBatch();
    EventBatch(const EventBatch&) = delete;
    EventBatch& operator=(const EventBatch&) = delete;

private:
    bool counted_ = false;
};

// A value from outside (a map name, a host's word, a label from a file) as a
// field value: bare when it is one plain token, so ordinary names read as
// before, else quoted with pkg_assets::text::quoted, so that blanks, quotes,
// "=", brackets, parentheses, commas, controls and invisible characters in it
// can never forge a field, a list or a vector.
std::string field_value(std::string_view value);

// The values, each as field_value gives it, joined by `separator`: a list of
// outside names ("a,\"b c\"") whose items no name can merge, split or close.
std::string joined_field_values(std::span<const std::string> values, std::string_view separator);

// How much of a text a peer chose a log line keeps.
inline constexpr std::size_t PEER_TEXT_BYTES = 64;

// A text a peer chose (a weapon, a heal's source, a vote's map) as a field
// value: field_value of its first PEER_TEXT_BYTES bytes (never a broken UTF-8
// sequence), quoted and followed by "..." when more was cut, so no message
// can make a line long.
std::string peer_field_value(std::string_view value);

// The file stem of a log opened at a non-default path, e.g. "run1" for
// "out/run1.log"; nothing while the log is closed or at "logs/latest.log".
std::optional<std::string> event_log_stem();

// One event as a capture saw it; fields are as the file gets them (escaped).
struct CapturedEvent {
    std::string name;
    std::string fields;
};

// Test hook: while alive, collects every line written by any thread of the
// process, whether or not a log file is open. Captures may nest; each sees all
// lines written during its life.
class EventCapture {
public:
    EventCapture();
    ~EventCapture();
    EventCapture(const EventCapture&) = delete;
    EventCapture& operator=(const EventCapture&) = delete;

    // Whole lines as written, without the line feed.
    std::vector<std::string> lines() const;
    std::vector<CapturedEvent> events() const;
    // The fields texts of every event with this name, in order.
    std::vector<std::string> fields_of(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    bool has(std::string_view name) const { return count(name) > 0; }
    void clear();

    // Internal: called by the log with each finished line.
    void add_line(std::string line);

private:
    std::vector<std::string> lines_;
};

// Usage: `const auto events = havenrun::capture_events(); ...; events.fields_of("x")`.
inline EventCapture capture_events() { return EventCapture{}; }

// The line that write_event produces for these values, without the line feed.
// Exposed for tests of the format.
std::string format_event_line(double seconds, std::string_view name, std::string_view fields);

} // namespace havenrun
