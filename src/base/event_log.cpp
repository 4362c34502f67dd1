#include "base/event_log.hpp"

#include "base/args.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace havenrun {
namespace {

using Clock = std::chrono::steady_clock;

// Room for a frame's lines, so a frame's worth reaches the file in one write.
constexpr std::size_t LINE_BUFFER_BYTES = 64 * 1024;

struct EventLog {
    std::string path; // as given, for the warning about a failed write
    std::optional<std::string> stem;
    Clock::time_point start;
    std::FILE* file = nullptr;
    char buffer[LINE_BUFFER_BYTES] = {};
    std::mutex lock;
    int open_batches = 0; // while any is open, lines wait in the buffer
    bool broken = false;
    bool write_failure_reported = false;
};

// Set once, never torn down: threads may still log while the process exits.
std::atomic<EventLog*> g_log{nullptr};

std::mutex g_captures_lock;
std::vector<EventCapture*> g_captures;
std::atomic<std::size_t> g_capture_count{0};

Clock::time_point capture_start()
{
    static const Clock::time_point start = Clock::now();
    return start;
}

double seconds_since(Clock::time_point start)
{
    const auto elapsed = std::max(Clock::duration::zero(), Clock::now() - start);
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// The escape that stands for a control character inside a line, so a value
// from outside can neither break the line nor drive the terminal showing it:
// \n, \r and \t, else \xNN.
std::string_view control_escape(unsigned char byte, char (&scratch)[5])
{
    switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    scratch[0] = '\\';
    scratch[1] = 'x';
    scratch[2] = HEX[byte >> 4];
    scratch[3] = HEX[byte & 0xF];
    return std::string_view(scratch, 4);
}

bool is_control(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// Calls `emit` with `text` in pieces, escaping what must not reach the file
// as it stands: C0 controls and DEL as control_escape, bytes that are not
// UTF-8 as \xNN, and C1 controls and the invisible characters that reorder or
// hide text (right-to-left overrides, isolates) as \u{XX}. Plain ASCII passes
// without decoding.
template <typename Emit>
void emit_escaped(std::string_view text, Emit& emit)
{
    std::size_t from = 0;
    char scratch[5];
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80 && !is_control(byte)) {
            ++i;
            continue;
        }
        if (is_control(byte)) {
            emit(text.substr(from, i - from));
            emit(control_escape(byte, scratch));
            from = ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = pkg_assets::text::decode_utf8(text, i, code);
        if (length > 0 && !pkg_assets::text::is_hidden_character(code)) {
            i += length;
            continue;
        }
        emit(text.substr(from, i - from));
        if (length == 0) {
            emit(control_escape(byte, scratch));
            from = ++i;
        } else {
            char escape[16];
            const auto made = fmt::format_to_n(escape, sizeof escape, "\\u{{{:x}}}", static_cast<std::uint32_t>(code));
            emit(std::string_view(escape, std::min(made.size, sizeof escape)));
            from = i += length;
        }
    }
    emit(text.substr(from));
}

// Calls `emit` with the line's pieces in order; the name and the fields are
// escaped (see emit_escaped).
template <typename Emit>
void emit_line(double seconds, std::string_view name, std::string_view fields, Emit&& emit)
{
    char prefix[64];
    const auto made = fmt::format_to_n(prefix, sizeof prefix, "t={:.3f} event=", seconds);
    emit(std::string_view(prefix, std::min(made.size, sizeof prefix)));
    emit_escaped(name, emit);
    emit(std::string_view(" "));
    emit_escaped(fields, emit);
}

// A log that cannot be written (a full disk, --log /dev/full) loses its lines;
// the person running the program is told once, and the program goes on.
void report_write_failure(EventLog& log, int error)
{
    std::clearerr(log.file);
    if (log.write_failure_reported)
        return;
    log.write_failure_reported = true;
    const std::string text = fmt::format("warning: could not write the event log {}: {}; its events are lost\n",
                                         log.path, std::strerror(error != 0 ? error : EIO));
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void write_to_file(EventLog& log, double seconds, std::string_view name, std::string_view fields)
{
    const std::lock_guard guard(log.lock);
    if (log.broken)
        return;
    try {
        errno = 0;
        emit_line(seconds, name, fields, [&](std::string_view piece) {
            if (!piece.empty())
                std::fwrite(piece.data(), 1, piece.size(), log.file);
        });
        std::fputc('\n', log.file);
        if (log.open_batches == 0)
            std::fflush(log.file);
        if (std::ferror(log.file))
            report_write_failure(log, errno);
    } catch (...) {
        log.broken = true;
    }
}

void write_to_captures(double seconds, std::string_view name, std::string_view fields)
{
    std::string line = format_event_line(seconds, name, fields);
    const std::lock_guard guard(g_captures_lock);
    for (EventCapture* capture : g_captures)
        capture->add_line(line);
}

// Splits at "/" and "\", dropping empty components, so "logs//latest.log" and
// "logs\latest.log" compare equal to the default.
std::vector<std::string_view> path_components(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (i > from)
                parts.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    }
    return parts;
}

bool is_default_log_path(const std::filesystem::path& path)
{
    const std::string text = pkg_assets::platform::path_to_utf8(path);
    const std::vector<std::string_view> parts = path_components(text);
    return parts.size() == 2 && parts[0] == "logs" && parts[1] == "latest.log";
}

std::optional<std::string> stem_of(const std::filesystem::path& path)
{
    if (is_default_log_path(path) || !path.has_filename())
        return std::nullopt;
    return pkg_assets::text::utf8_with_replacement(pkg_assets::platform::path_to_utf8(path.stem()));
}

} // namespace

std::string choose_event_log_path(std::span<const std::string> args)
{
    // Read as the parser reads the options, so an option's value is never
    // taken for an option ("--name --log" names the player "--log").
    const std::vector<ScannedOption> options = scan_options(args.subspan(args.empty() ? 0 : 1));
    const auto named = [&](std::string_view name) {
        return std::ranges::find(options, name, &ScannedOption::name);
    };
    if (const auto log = std::ranges::find_if(
            options, [](const ScannedOption& o) { return o.name == "--log" && o.value.has_value(); });
        log != options.end())
        return std::string(*log->value);
    if (named("--host") != options.end())
        return "logs/latest-host.log";
    if (named("--join") != options.end())
        return "logs/latest-client.log";
    return "logs/latest.log";
}

std::expected<void, std::string> open_event_log(const std::filesystem::path& path)
{
    auto log = std::make_unique<EventLog>();
    // Not inherited, so encoder and other child processes do not hold the log open.
    // Never through a link planted at the path or at a folder on the way (a "logs"
    // link in a shared working folder), nor waiting on a pipe there.
    auto file = pkg_assets::platform::create_output_file_beneath(path);
    if (!file)
        return std::unexpected(file.error());
    log->file = *file;
    // Fully buffered: a line reaches the file at once outside a batch, else
    // with its batch (see EventBatch).
    std::setvbuf(log->file, log->buffer, _IOFBF, sizeof log->buffer);
    log->stem = stem_of(path);
    log->path = pkg_assets::platform::path_to_utf8(path);
    log->start = Clock::now();
    EventLog* expected = nullptr;
    if (g_log.compare_exchange_strong(expected, log.get())) {
        log.release();
    } else {
        std::fclose(log->file);
    }
    return {};
}

void write_event(std::string_view name, std::string_view fields)
{
    EventLog* log = g_log.load(std::memory_order_acquire);
    const bool capturing = g_capture_count.load(std::memory_order_acquire) > 0;
    if (log == nullptr && !capturing)
        return;
    const double seconds = seconds_since(log != nullptr ? log->start : capture_start());
    if (log != nullptr)
        write_to_file(*log, seconds, name, fields);
    if (capturing)
        write_to_captures(seconds, name, fields);
}

EventBatch::EventBatch()
{
    if (EventLog* log = g_log.load(std::memory_order_acquire)) {
        const std::lock_guard guard(log->lock);
        ++log->open_batches;
        counted_ = true;
    }
}

EventBatch::~EventBatch()
{
    // A log opened while this batch was open never counted it.
    EventLog* log = g_log.load(std::memory_order_acquire);
    if (log == nullptr || !counted_)
        return;
    const std::lock_guard guard(log->lock);
    if (--log->open_batches == 0 && !log->broken) {
        errno = 0;
        if (std::fflush(log->file) != 0 || std::ferror(log->file))
            report_write_failure(*log, errno);
    }
}

std::string field_value(std::string_view value)
{
    // Blanks and "=" would start a field; quotes, brackets, parentheses and
    // commas would open or close a text, a list or a vector around the fields after them.
    const auto breaks_fields = [](char c) {
        static constexpr std::string_view MARKS = " \"=\\[](),";
        return MARKS.find(c) != std::string_view::npos || is_control(static_cast<unsigned char>(c));
    };
    const bool plain = !value.empty() && std::ranges::none_of(value, breaks_fields) &&
                       !pkg_assets::text::has_hidden_character(value);
    return plain ? std::string(value) : pkg_assets::text::quoted(value);
}

std::string joined_field_values(std::span<const std::string> values, std::string_view separator)
{
    std::string out;
    for (const std::string& value : values) {
        if (!out.empty()) // field_value is never empty: an empty value is ""
            out += separator;
        out += field_value(value);
    }
    return out;
}

std::string peer_field_value(std::string_view value)
{
    if (value.size() <= PEER_TEXT_BYTES)
        return field_value(value);
    std::size_t cut = 0;
    while (cut < value.size()) {
        char32_t code = 0;
        const std::size_t length = std::max<std::size_t>(pkg_assets::text::decode_utf8(value, cut, code), 1);
        if (cut + length > PEER_TEXT_BYTES)
            break;
        cut += length;
    }
    return pkg_assets::text::quoted(value.substr(0, cut)) + "...";
}

std::optional<std::string> event_log_stem()
{
    const EventLog* log = g_log.load(std::memory_order_acquire);
    return log != nullptr ? log->stem : std::nullopt;
}

std::string format_event_line(double seconds, std::string_view name, std::string_view fields)
{
    std::string line;
    emit_line(seconds, name, fields, [&](std::string_view piece) { line += piece; });
    return line;
}

EventCapture::EventCapture()
{
    capture_start();
    const std::lock_guard guard(g_captures_lock);
    g_captures.push_back(this);
    g_capture_count.fetch_add(1, std::memory_order_release);
}

EventCapture::~EventCapture()
{
    const std::lock_guard guard(g_captures_lock);
    std::erase(g_captures, this);
    g_capture_count.fetch_sub(1, std::memory_order_release);
}

void EventCapture::add_line(std::string line) { lines_.push_back(std::move(line)); }

std::vector<std::string> EventCapture::lines() const
{
    const std::lock_guard guard(g_captures_lock);
    return lines_;
}

std::vector<CapturedEvent> EventCapture::events() const
{
    std::vector<CapturedEvent> out;
    for (const std::string& line : lines()) {
        const std::size_t name_at = line.find(" event=");
        if (name_at == std::string::npos)
            continue;
        const std::size_t name_from = name_at + 7;
        const std::size_t blank = line.find(' ', name_from);
        if (blank == std::string::npos)
            continue;
        out.push_back({line.substr(name_from, blank - name_from), line.substr(blank + 1)});
    }
    return out;
}

std::vector<std::string> EventCapture::fields_of(std::string_view name) const
{
    std::vector<std::string> out;
    for (CapturedEvent& event : events())
        if (event.name == name)
            out.push_back(std::move(event.fields));
    return out;
}

std::size_t EventCapture::count(std::string_view name) const
{
    return fields_of(name).size();
}

void EventCapture::clear()
{
    const std::lock_guard guard(g_captures_lock);
    lines_.clear();
}

} // namespace havenrun
