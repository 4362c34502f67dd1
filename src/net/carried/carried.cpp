// The host's record of the weapons its peers may use and their limits.
#include "net/carried.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "main/event_log.hpp"
#include "net/protocol/replicated.hpp"
#include "pkg_assets/text_read.hpp"
#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/mod.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace net::carried {
namespace {

using weapons::weapon::WeaponLimits;

// The longest class path a pawn record may name and be read, and how many a
// peer may name: more than any inventory holds, few enough that a pawn naming
// a new one in every update reads and logs little.
constexpr std::size_t CLASS_PATH_LIMIT = 128;
constexpr std::size_t CLASSES_PER_PEER = 32;

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

void note_pawn_weapons(core::Query<const protocol::NetPawn&> records,
                       std::optional<core::NonSend<weapons::weapon::WeaponAssets>> assets,
                       core::ResMut<CarriedWeapons> carried_res, core::Local<std::vector<std::string>> tried)
{
    CarriedWeapons& carried = carried_res.bypass_change_detection();
    bool fresh = carried.limits.empty() && assets && (*assets)->packages;
    if (fresh)
        for (const std::string& path : base_loadout())
            carried.limits.try_emplace(path);
    for (const protocol::NetPawn& record : records)
        if (record.pawn.weapon && note_carried(carried, record.peer, *record.pawn.weapon))
            fresh = true;
    if (!fresh || !assets)
        return;
    std::vector<std::string> unread;
    for (const auto& [path, limits] : carried.limits)
        if (!limits && std::ranges::find(*tried, path) == tried->end())
            unread.push_back(path);
    if (unread.empty() || !(*assets)->packages)
        return;
    if (!carried.classes)
        carried.classes = std::make_shared<const pkg_assets::class_defaults::ClassIndex>(
            pkg_assets::class_defaults::build_class_index(*(*assets)->packages));
    for (const std::string& path : unread) {
        tried->push_back(path);
        auto read = weapons::weapon::read_weapon_limits(*(*assets)->packages, *carried.classes, path);
        if (read)
            carried.limits[path] = std::move(*read);
        else
            havenrun::write_event("net_weapon_limits_unread", fmt::format("class={} error={}",
                                                                          havenrun::peer_field_value(path),
                                                                          havenrun::field_value(read.error())));
    }
}

} // namespace

std::vector<std::string> base_loadout()
{
    std::vector<std::string> out;
    for (const std::string_view path : weapons::weapon::inventory::BASE_LOADOUT)
        out.push_back(lower(path));
    return out;
}

bool note_carried(CarriedWeapons& carried, std::uint64_t peer, std::string_view class_path)
{
    if (class_path.empty() || class_path.size() > CLASS_PATH_LIMIT)
        return false;
    std::vector<std::string>& seen = carried.seen[peer];
    std::string path = lower(class_path);
    if (seen.size() >= CLASSES_PER_PEER || std::ranges::find(seen, path) != seen.end())
        return false;
    carried.limits.try_emplace(path);
    seen.push_back(std::move(path));
    return true;
}

std::vector<const WeaponLimits*> usable_weapons(const CarriedWeapons& carried, std::uint64_t peer)
{
    std::vector<std::string> paths = base_loadout();
    if (const auto seen = carried.seen.find(peer); seen != carried.seen.end())
        paths.insert(paths.end(), seen->second.begin(), seen->second.end());
    std::vector<const WeaponLimits*> out;
    for (const std::string& path : paths) {
        const auto found = carried.limits.find(path);
        if (found != carried.limits.end() && found->second &&
            std::ranges::find(out, &*found->second) == out.end())
            out.push_back(&*found->second);
    }
    return out;
}

const WeaponLimits* usable_weapon(const CarriedWeapons& carried, std::uint64_t peer, std::string_view item_name)
{
    for (const WeaponLimits* weapon : usable_weapons(carried, peer))
        if (pkg_assets::text::equals_ignoring_ascii_case(weapon->item_name, item_name))
            return weapon;
    return nullptr;
}

void build(core::App& app, const NetMode& mode)
{
    if (!mode.is_host())
        return;
    app.init_resource<CarriedWeapons>();
    app.add_systems(core::Update, note_pawn_weapons);
}

} // namespace net::carried
