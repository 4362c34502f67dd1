/*
 * Copies the character records whose menu string holds no dup tag, keeping their order; an empty
 * menu is kept.
 */
#include "player/tagged_entries.hpp"

#include "pkg_assets/text_read.hpp"

namespace player {
namespace {

bool has_dup_tag(std::string_view menu)
{
    while (true) {
        // Without another semicolon the substring runs to the end, so the last or only tag is
        // tested too.
        const std::size_t end = menu.find(';');
        if (pkg_assets::text::equals_ignoring_ascii_case(pkg_assets::text::trim(menu.substr(0, end)), "dup"))
            return true;
        if (end == std::string_view::npos)
            return false;
        menu.remove_prefix(end + 1);
    }
}

} // namespace

std::vector<player::CharacterRecord> filter_tagged_entries(std::span<const player::CharacterRecord> records)
{
    std::vector<player::CharacterRecord> kept;
    for (const player::CharacterRecord& record : records)
        if (!has_dup_tag(record.menu))
            kept.push_back(record);
    return kept;
}

} // namespace player
