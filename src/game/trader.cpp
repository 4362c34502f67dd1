// The trader side of the wave game: which shop opens between waves, and the
// trader distance the wave line shows.
#include "game/trader.hpp"

#include <fmt/format.h>

#include <cmath>

#include "main/event_log.hpp"
#include "pkg_assets/numeric.hpp"

namespace game::trader {
namespace {

std::uint32_t next_random(Shops& shops)
{
    std::uint32_t x = shops.rng == 0 ? 0x2545F491u : shops.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    shops.rng = x;
    return x;
}

} // namespace

void select_shop(Shops& shops)
{
    std::vector<std::size_t> open_ones;
    for (std::size_t i = 0; i < shops.shops.size(); ++i)
        if (!shops.shops[i].always_closed)
            open_ones.push_back(i);
    if (open_ones.empty()) {
        shops.selected.reset();
        return;
    }
    const std::size_t pick = open_ones[next_random(shops) % open_ones.size()];
    shops.selected = pick;
    havenrun::write_event("shop_selected", fmt::format("shop={} index={}", shops.shops[pick].name, pick));
}

void open_shops(Shops& shops)
{
    if (!shops.selected && !shops.shops.empty())
        select_shop(shops);
    shops.open = true;
    for (std::size_t i = 0; i < shops.shops.size(); ++i)
        shops.shops[i].open = shops.shops[i].always_enabled || shops.selected == i;
    havenrun::write_event("shops_open",
                          fmt::format("selected={}", shops.selected ? std::to_string(*shops.selected) : "none"));
}

void close_shops(Shops& shops)
{
    shops.open = false;
    for (Shop& shop : shops.shops)
        shop.open = false;
    havenrun::write_event("shops_closed", "");
}

std::optional<std::string> format_shop_distance(const Shops& shops, const glm::vec3& point)
{
    if (!shops.selected || *shops.selected >= shops.shops.size())
        return std::nullopt;
    const glm::vec3 d = shops.shops[*shops.selected].location - point;
    const float metres = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / 50.0f;
    return fmt::format("TRADER: {}m", pkg_assets::saturating_cast<std::int64_t>(metres));
}

} // namespace game::trader
