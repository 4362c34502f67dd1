#pragma once
// The trader side of a match: the map's shops, the teleporters out of them,
// which shop is chosen and whether the shops are open.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "world/zvolume.hpp"

namespace world::door {
struct Doors;
}
namespace game::hud {
struct LocalMessage;
}

namespace game::trader {

// One served-game shop volume (served-game units).
struct Shop {
    std::string name;
    std::string url;   // the tag of the shop's teleporters
    std::string event; // the tag of the shop's doors
    world::zvolume::VolumeBrush brush;
    std::vector<std::size_t> doors;       // into the movers of Doors (see Movers); filled once at play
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
    bool boot_pending = false; // raised by the wave game, used by the shop touch

    bool doors_linked = false;
};

// Door indices count the movers of Doors in one order: the doors, the
// trader doors, then the plain movers.
using Movers = world::door::Doors*; // none: nothing to trigger

// Chooses the shop to open next: a random one of those not always closed,
// never the selected one twice in a row (logs "shop_selected").
void select_shop(Shops& shops);
// The trader time starts: the always-enabled shops and the selected one open.
void open_shops(Shops& shops, Movers movers);
// The trader time ends: every open shop closes and the next shop is chosen.
void close_shops(Shops& shops, Movers movers);
// Triggers the shop's doors with `action` ("open" or "close"; logs "shop").
void fire_shop_events(const std::vector<Shop>& shops, std::size_t shop, Movers movers, std::string_view action);
// "TRADER: 12m" to the selected shop from a served point; none without one.
std::optional<std::string> format_shop_distance(const Shops& shops, const glm::vec3& point);
// The movers whose tag equals `tag` ignoring ASCII case, ascending.
std::vector<std::size_t> doors_with_tag(const world::door::Doors& doors, std::string_view tag);

// The local player as the shop touch sees and moves it (engine units).
struct TouchPose {
    glm::vec3 position{0.0f}; // the walker's position (the camera stands 0.88 above it)
    float yaw = 0.0f;         // the fly camera's, radians
    bool moved = false;       // set when the touch warped or booted the player
};

// One frame of the shop touch once the player is known: the warp test, which
// shop the player stands in, the greeting and the boot out through a
// teleporter. Returns the HUD messages to show.
std::vector<hud::LocalMessage> touch_shops(Shops& shops, bool wave_running, bool warp, TouchPose& pose);

// Fills the shops' door lists from the movers' tags once per map (logs "shop_doors").
void link_shop_doors(Shops& shops, const world::door::Doors& doors);

// Registers Shops (reset at every map unload) and the shop touch, which runs
// after the wave game's timer.
struct TraderPlugin {
    void build(core::App& app) const;
};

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
