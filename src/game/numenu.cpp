#include "game/numenu.hpp"

#include <algorithm>
#include <string>

namespace game::numenu {
namespace {

std::string short_key(std::string_view key)
{
    const std::size_t dot = key.rfind('.');
    std::string out(dot == std::string_view::npos ? key : key.substr(dot + 1));
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

constexpr std::uint8_t FIELD_MEDIC = 0;

} // namespace

float item_class_key(const perks::Veterancy& veterancy, std::string_view key)
{
    if (short_key(key) == "vest" && veterancy.perk == FIELD_MEDIC)
        return 0.9f - 0.1f * static_cast<float>(veterancy.level);
    return 1.0f;
}

} // namespace game::numenu
