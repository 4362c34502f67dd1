/*
 * Loads text files as UTF-8 and picks the key and value pairs of one section out of such text. The
 * readers turn every failure into an empty text, from which ini_section yields no pairs, so
 * callers need no error path.
 */
#include "game/loading_screen_text.hpp"

#include "base/event_log.hpp"

#include <pkg_assets/install.hpp>
#include <pkg_assets/platform.hpp>
#include <pkg_assets/text_file.hpp>
#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>
#include <pkg_assets/text_read.hpp>

namespace game::loading_screen {

namespace text = pkg_assets::text;

std::string read_system_text(const std::filesystem::path& install, std::string_view file)
{
    return read_latin1_text(pkg_assets::install::resolve_ignoring_case(install, std::filesystem::path("System") / std::string(file)));
}

std::string read_latin1_text(const std::filesystem::path& path)
{
    const auto bytes = pkg_assets::files::read_text_file(path);
    if (!bytes) {
        // A missing file is an ordinary case and stays silent; other read problems are logged.
        // Both give an empty text.
        if (bytes.error().problem != pkg_assets::files::FileProblem::missing)
            havenrun::write_event("file_unreadable",
                                  fmt::format("file={} error={}",
                                              text::quoted(pkg_assets::platform::path_to_utf8(path)),
                                              text::quoted(bytes.error().text)));
        return {};
    }
    std::string out;
    out.reserve(bytes->size());
    for (const char c : *bytes) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and break the
        // comparison and the shift.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // Two-byte UTF-8 form: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ini_section(std::string_view file, std::string_view section)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    bool inside = false;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        // The last line may lack a newline; emptying `file` then ends the loop.
        file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = text::trim(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // Any header sets the flag anew, so another section's header ends the wanted one and a
            // repeated header resumes it.
            inside = text::equals_ignoring_ascii_case(line.substr(1, line.size() - 2), section);
            continue;
        }
        // Splits at the first "=", so "Key=a=b" gives "key" and "a=b".
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos)
            continue;
        pairs.emplace_back(text::ascii_lower(text::trim(line.substr(0, eq))), std::string(text::trim(line.substr(eq + 1))));
    }
    return pairs;
}

} // namespace game::loading_screen
