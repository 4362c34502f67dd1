/*
 * Copies the character records whose menu text has no "dup" among its semicolon-separated tags,
 * keeping their order and leaving the input unchanged.
 */
#include "launcher/tagged_entries.hpp"

#include <pkg_assets/text_read.hpp>

#include <algorithm>

namespace launcher {
namespace {

bool tagged_dup(std::string_view tags)
{
    while (true) {
        const std::size_t end = tags.find(';');
        // Whole trimmed tags are compared, case included: "solo; dup" matches, "duplicate" does
        // not.
        if (pkg_assets::text::trim(tags.substr(0, end)) == "dup")
            return true;
        if (end == std::string_view::npos)
            return false;
        tags.remove_prefix(end + 1);
    }
}

} // namespace

std::vector<player::CharacterRecord> filter_tagged_entries(const std::vector<player::CharacterRecord>& records)
{
    std::vector<player::CharacterRecord> kept;
    std::ranges::copy_if(records, std::back_inserter(kept),
                         [](const player::CharacterRecord& record) { return !tagged_dup(record.menu); });
    return kept;
}

} // namespace launcher
