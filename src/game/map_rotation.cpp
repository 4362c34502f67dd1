#include "game/map_rotation.hpp"

#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

namespace game::map_rotation {

std::string normalise_map_name(std::string_view text)
{
    text = text.substr(0, text.find('?'));
    text = pkg_assets::text::trim(text);
    constexpr std::string_view ending = ".rom";
    if (text.size() >= ending.size() &&
        pkg_assets::text::equals_ignoring_ascii_case(text.substr(text.size() - ending.size()), ending))
        text.remove_suffix(ending.size());
    return std::string(text);
}

std::vector<std::string> split_map_names(std::string_view text)
{
    std::vector<std::string> names;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(',', from);
        std::string name = normalise_map_name(text.substr(from, comma - from));
        if (!name.empty())
            names.push_back(std::move(name));
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    return names;
}

std::expected<std::uint32_t, std::string> parse_vote_time(std::string_view text)
{
    constexpr std::uint32_t shortest = 5;
    constexpr std::uint32_t longest = 600;
    const std::optional<std::uint32_t> seconds = pkg_assets::text::read_u32(pkg_assets::text::trim(text));
    if (!seconds)
        return std::unexpected(fmt::format("not a number: {}", text));
    if (*seconds < shortest || *seconds > longest)
        return std::unexpected(fmt::format("vote time must be {} to {} seconds: {}", shortest, longest, text));
    return *seconds;
}

} // namespace game::map_rotation
