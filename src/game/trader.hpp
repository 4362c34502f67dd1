#pragma once
// The trader side of a match: the map's shops, the teleporters out of them,
// which shop is chosen and whether the shops are open.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/zvolume.hpp"

namespace game::trader {

// One served-game shop volume (served-game units).
struct Shop {
    std::string name;
    std::string url;   // the tag of the shop's teleporters
    std::string event; // the tag of the shop's doors
    world::zvolume::VolumeBrush brush;
    std::vector<std::size_t> doors;       // into the movers of Doors; filled once at play
    std::vector<std::size_t> teleporters; // into Shops::teleporters
    glm::vec3 location{0.0f};
    std::int32_t yaw = 0;
    bool always_closed = false;
    bool always_enabled = false;
    bool open = false;
};

struct ShopTeleporter {
    std::string name;
    std::string tag;
    glm::vec3 location{0.0f};
    std::int32_t yaw = 0;
};

// Per map: built whole by the level loader, reset at unload.
struct Shops {
    std::optional<std::size_t> selected;
    std::optional<std::size_t> inside;
    std::vector<Shop> shops;
    std::vector<ShopTeleporter> teleporters;
    std::uint32_t rng = 0;
    bool open = false;
    bool wave_tick = false; // set by the wave game once a second during a wave
    bool boot_pending = false;
    bool doors_linked = false;
};

// Chooses the shop to open next: a random one of those not always closed
// (logs "shop_selected").
void select_shop(Shops& shops);
// Opens the selected shop for the trader time (logs "shops_open").
void open_shops(Shops& shops);
// Closes every shop at the end of the trader time (logs "shops_closed").
void close_shops(Shops& shops);
// "TRADER: 12m" to the selected shop from a served point; none without one.
std::optional<std::string> format_shop_distance(const Shops& shops, const glm::vec3& point);

// Indices of the records whose name equals `name` ignoring ASCII case, in order.
template <class Record, class NameOf>
std::vector<std::size_t> find_named_actor(const std::vector<Record>& records, std::string_view name, NameOf name_of);

} // namespace game::trader

#include "pkg_assets/properties.hpp"

namespace game::trader {

template <class Record, class NameOf>
std::vector<std::size_t> find_named_actor(const std::vector<Record>& records, std::string_view name, NameOf name_of)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (pkg_assets::properties::eq_ignore_case(name_of(records[i]), name))
            found.push_back(i);
    return found;
}

} // namespace game::trader
