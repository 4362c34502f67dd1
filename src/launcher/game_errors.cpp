#include "launcher/game_errors.hpp"

#include "core/threads.hpp"

#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace launcher {
namespace {

namespace text = pkg_assets::text;

constexpr std::string_view ERROR_WORD = "error: ";
// A line without a line feed is kept only this far; the rest still reaches the terminal.
constexpr std::size_t PARTIAL_BYTES = 4 * KEPT_LINE_BYTES;

#ifdef _WIN32
int read_some(int fd, char* buffer, unsigned size) { return _read(fd, buffer, size); }
int write_some(int fd, const char* bytes, unsigned size) { return _write(fd, bytes, size); }
void close_end(int fd) { _close(fd); }
constexpr int OWN_ERROR = 2;
#else
long read_some(int fd, char* buffer, std::size_t size) { return ::read(fd, buffer, size); }
long write_some(int fd, const char* bytes, std::size_t size) { return ::write(fd, bytes, size); }
void close_end(int fd) { ::close(fd); }
constexpr int OWN_ERROR = STDERR_FILENO;
#endif

// The line as the screen may show it: UTF-8, hidden characters escaped, at
// most KEPT_LINE_BYTES of whole characters.
std::string kept_line(std::string_view raw)
{
    if (raw.ends_with('\r'))
        raw.remove_suffix(1);
    const std::string utf8 = text::utf8_with_replacement(raw);
    std::string kept;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = std::max<std::size_t>(text::decode_utf8(utf8, at, code), 1);
        const std::string piece = text::is_hidden_character(code) ? text::hidden_escape(code) : utf8.substr(at, length);
        if (kept.size() + piece.size() > KEPT_LINE_BYTES)
            break;
        kept += piece;
        at += length;
    }
    return kept;
}

void take_line(ErrorLines& lines, std::string_view raw)
{
    if (lines.first && lines.first_error)
        return;
    std::string line = kept_line(raw);
    if (!lines.first_error && line.starts_with(ERROR_WORD))
        lines.first_error = line;
    if (!lines.first)
        lines.first = std::move(line);
}

// Every byte to this program's own standard error; a stream that cannot be
// written loses them, and the game is never held up by it.
void pass_on(std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto written = write_some(OWN_ERROR, bytes.data(), static_cast<unsigned>(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void copy_until_end(GameErrors& errors)
{
    char buffer[4096];
    for (;;) {
        const auto got = read_some(errors.read_end, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::string_view bytes(buffer, static_cast<std::size_t>(got));
        pass_on(bytes);
        const std::lock_guard hold(errors.lock);
        take_output(errors.lines, bytes);
    }
    const std::lock_guard hold(errors.lock);
    end_output(errors.lines);
}

} // namespace

void take_output(ErrorLines& lines, std::string_view bytes)
{
    const auto keep = [&](std::string_view piece) {
        lines.partial.append(piece.substr(0, PARTIAL_BYTES - std::min(PARTIAL_BYTES, lines.partial.size())));
    };
    for (std::size_t feed = bytes.find('\n'); feed != std::string_view::npos; feed = bytes.find('\n')) {
        keep(bytes.substr(0, feed));
        take_line(lines, lines.partial);
        lines.partial.clear();
        bytes.remove_prefix(feed + 1);
    }
    keep(bytes);
}

void end_output(ErrorLines& lines)
{
    if (!lines.partial.empty())
        take_line(lines, lines.partial);
    lines.partial.clear();
}

std::optional<std::string> stop_reason(const ErrorLines& lines)
{
    if (lines.first_error)
        return lines.first_error->substr(ERROR_WORD.size());
    return lines.first;
}

std::string stopped_at_start_up(std::string_view reason)
{
    return fmt::format("The game stopped at start-up: {}", reason);
}

GameErrors::~GameErrors()
{
    // The write end first: without a game holding it the copier reads the end and stops.
    if (game_end >= 0)
        close_end(game_end);
    if (copier.joinable())
        copier.join();
    if (read_end >= 0)
        close_end(read_end);
}

std::expected<std::shared_ptr<GameErrors>, std::string> open_game_errors()
{
    int ends[2] = {-1, -1};
#ifdef _WIN32
    const int opened = _pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT);
#else
    // Close-on-exec keeps both ends out of every other child; the spawn hands
    // the write end to the game as its standard error.
    const int opened = ::pipe2(ends, O_CLOEXEC);
#endif
    if (opened != 0)
        return std::unexpected(std::system_category().message(errno));
    auto errors = std::make_shared<GameErrors>();
    errors->read_end = ends[0];
    errors->game_end = ends[1];
    // The copier starts before the game does (it waits for the first bytes), so a system
    // that will not give a thread leaves the game its plain standard error instead.
    auto copier = core::start_thread([raw = errors.get()] { copy_until_end(*raw); });
    if (!copier)
        return std::unexpected(fmt::format("no thread to copy the game's errors: {}", copier.error()));
    errors->copier = std::move(*copier);
    return errors;
}

void start_copying(GameErrors& errors)
{
    // Only the game holds the write end now, so its end is the output's end.
    if (errors.game_end >= 0)
        close_end(errors.game_end);
    errors.game_end = -1;
}

ErrorLines finish_copying(GameErrors& errors)
{
    if (errors.copier.joinable())
        errors.copier.join();
    const std::lock_guard hold(errors.lock);
    return errors.lines;
}

} // namespace launcher
