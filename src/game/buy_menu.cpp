// The buy menu's switch: E in the open shop outside the waves opens it, E,
// Escape, Backspace, the wave start or leaving the shop close it, and while it
// is open the keyboard and mouse reach no later system. Also the scripted
// shop commands of test runs.
#include "game/buy_menu.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/time.hpp"
#include "engine/scripted_keys.hpp"
#include "game/menus/page_machine.hpp"
#include "game/classic_menu/classic_menu.hpp"
#include "game/numenu/numenu.hpp"
#include "game/perks.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "player/armour.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/presses.hpp"
#include "base/scripted_input.hpp"
#include "world/map_change.hpp"
#include "base/input_actions.hpp"

namespace game::buy_menu {
namespace {

// A name without a dot gets the default package: "Knife" becomes "BHMod.Knife", while
// "Other.Knife" stays as it is.
std::string served_class(std::string_view name)
{
    if (name.find('.') != std::string_view::npos)
        return std::string(name);
    return "BHMod." + std::string(name);
}

void release_all(render::gpu::MouseButtons& buttons)
{
    // Held is cleared as well, or a button kept down while the menu is open would still read as
    // held in later systems.
    buttons.held.clear();
    buttons.pressed.clear();
    buttons.released.clear();
}

template <class T>
T* resource_of(std::optional<core::ResMut<T>>& res)
{
    // Null stands for an absent resource, so callers test a plain pointer.
    return res ? &**res : nullptr;
}

// The keys and mouse the open menu takes from the game.
struct MenuDevices {
    static constexpr bool param_group = true;
    // Each device is optional: with none of them present the menu can still be opened and closed
    // by the scripted action.
    std::optional<core::ResMut<render::gpu::Keyboard>> keyboard;
    std::optional<core::ResMut<render::gpu::TakenKeys>> taken;
    std::optional<core::ResMut<render::gpu::MouseButtons>> buttons;
    std::optional<core::ResMut<render::gpu::MouseMotion>> motion;
    std::optional<core::ResMut<render::gpu::MouseWheel>> wheel;
};

std::vector<std::string_view> scripted_at(const std::optional<core::Res<havenrun::ScriptedInput>>& input,
                                          const core::FrameCount& frames)
{
    // No scripted input gives an empty list, so callers can loop without a check.
    return input ? havenrun::actions_at(**input, frames.value) : std::vector<std::string_view>{};
}

// The scripted shop commands of this frame, before the switch.
void scripted_shop_commands(std::optional<core::Res<havenrun::ScriptedInput>> input,
                            core::Res<core::FrameCount> frames, core::MessageWriter<ShopRequest> requests,
                            core::MessageWriter<player::armour::BuyVest> vests)
{
    for (std::string_view action : scripted_at(input, *frames)) {
        // The vest has a message type of its own; anything that is neither this word nor a shop
        // prefix is passed over silently.
        if (action == "buy_vest")
            vests.write({});
        else if (std::optional<ShopRequest> request = scripted_shop_request(action))
            requests.write(std::move(*request));
    }
}

// Where the player stands: the wave, the shop and the perk's sale list.
struct ShopSite {
    static constexpr bool param_group = true;
    std::optional<core::Res<waves::WaveGame>> wave;
    std::optional<core::Res<perks::Veterancy>> veterancy;
    std::optional<core::Res<trader::Shops>> shops;
    std::optional<core::Res<ShopCatalogue>> catalogue;
};

// Opens and closes the menu; while it is open it takes the keys and mouse from later systems.
void switch_buy_menu(core::ResMut<BuyMenu> menu, ShopSite site,
                     std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frames,
                     MenuDevices devices)
{
    auto& [keyboard, taken, buttons, motion, wheel] = devices;
    auto& [wave, veterancy, shops, catalogue] = site;
    SwitchFrame frame;
    for (std::string_view action : scripted_at(input, *frames))
        frame.toggle = frame.toggle || action == "buy_menu";
    render::gpu::Keyboard* keys = resource_of(keyboard);
    if (keys) {
        frame.e_pressed = keys->just_pressed(SDL_SCANCODE_E);
        frame.escape_pressed = keys->just_pressed(SDL_SCANCODE_ESCAPE);
        frame.backspace_pressed = keys->just_pressed(SDL_SCANCODE_BACKSPACE);
    }
    // Without a wave game the phase counts as a countdown, which lets the menu open. Without shops
    // in_shop stays false, so it cannot.
    const waves::WavePhase phase = wave ? (*wave)->phase : waves::WavePhase::Countdown;
    frame.wave_running = phase == waves::WavePhase::Wave || phase == waves::WavePhase::BossWave;
    frame.in_shop = shops && (*shops)->inside.has_value();
    const std::uint8_t perk = veterancy ? (*veterancy)->perk : perks::NO_PERK;
    const std::string_view filter = catalogue ? perk_list_name(**catalogue, perk) : std::string_view{};
    // Noted before the switch because switch_menu returns false on the opening frame. Comparing
    // the two states lets the keys be taken in that frame too, so the E that opened the menu does
    // not reach later systems.
    const bool was_open = menu->open;
    const bool take = switch_menu(*menu, frame, filter);
    // The keys go from the later systems of this frame only: a key held
    // across frames (Shift for the perk keys) still reads as held next frame.
    if (keys && (take || (!was_open && menu->open)))
        render::gpu::take_keys(*keys, resource_of(taken));
    // The mouse is left alone on the opening frame; it is cleared while the menu stays open and on
    // the frame that closes it.
    if (!take)
        return;
    if (render::gpu::MouseButtons* mouse = resource_of(buttons))
        release_all(*mouse);
    if (motion)
        (*motion)->delta = glm::vec2(0.0f);
    if (wheel)
        (*wheel)->steps = 0.0f;
}

} // namespace

std::optional<ShopRequest> scripted_shop_request(std::string_view action)
{
    // The colon belongs to each prefix, so "ammo_clip:" cannot match an "ammo_clip2:" action and
    // the order does not matter.
    static constexpr std::array<std::pair<std::string_view, int>, 5> PREFIXES{
        {{"buy:", 0}, {"sell:", 1}, {"ammo_clip:", 2}, {"ammo_clip2:", 3}, {"ammo_fill:", 4}}};
    for (const auto& [prefix, kind] : PREFIXES) {
        if (!action.starts_with(prefix))
            continue;
        std::string name = served_class(action.substr(prefix.size()));
        switch (kind) {
        case 0:
            return ShopRequest{ShopRequest::Buy{std::move(name)}};
        case 1:
            return ShopRequest{ShopRequest::Sell{std::move(name)}};
        default:
            // The two flags come from the kind: "ammo_clip:" gives false and false, "ammo_clip2:"
            // true and false, "ammo_fill:" false and true.
            return ShopRequest{ShopRequest::Ammo{std::move(name), kind == 3, kind == 4}};
        }
    }
    return std::nullopt;
}

// The result says whether this frame's input belongs to the menu: true while it stays open and on
// the closing frame, false while it is closed and on the opening frame.
bool switch_menu(BuyMenu& menu, const SwitchFrame& frame, std::string_view filter)
{
    const bool may_open = frame.in_shop && !frame.wave_running;
    bool opens = false;
    bool closes = false;
    // E is decided first and alone. With the menu closed, E and a scripted toggle in the same
    // frame open it once instead of opening and closing it. E outside the shop or during a wave
    // sets neither flag.
    if (frame.e_pressed) {
        opens = !menu.open && may_open;
        closes = menu.open;
    } else if (!menu.open) {
        opens = frame.toggle && may_open;
    } else {
        // These are tested every frame the menu is open, so a wave start or leaving the shop
        // closes it without any key.
        closes = frame.toggle || !frame.in_shop || frame.wave_running || frame.backspace_pressed ||
                 frame.escape_pressed;
    }
    if (opens) {
        menu.open = true;
        havenrun::write_event("buy_menu", fmt::format("open=true filter={} kind={}", filter,
                                                      menu.style == BuyMenuStyle::Nu ? "nu" : "bh"));
        return false; // the opening frame's E press is taken by the caller; buttons stay
    }
    if (closes) {
        menu.open = false;
        havenrun::write_event("buy_menu",
                              fmt::format("open=false wave_running={} in_shop={}", frame.wave_running, frame.in_shop));
        // Still true although the menu is now closed, so the Escape or Backspace that closed it
        // does not act a second time in later systems.
        return true;
    }
    return menu.open;
}

std::string_view perk_list_name(const ShopCatalogue& catalogue, std::uint8_t perk)
{
    // No perk uses the first list; other perks use their number as the index. A number past the
    // end, or a catalogue without lists, gives an empty name. The result points into the catalogue
    // and must not outlive its lists.
    const std::size_t index = perk == perks::NO_PERK ? 0 : perk;
    return index < catalogue.lists.size() ? std::string_view(catalogue.lists[index].perk) : std::string_view{};
}

void BuyMenuPlugin::build(core::App& app) const
{
    // These words repeat the ones compared in this file, prefixes with their colon, so a new
    // command has to be added in both places.
    havenrun::know_input_actions(app, {"buy_menu", "buy_vest", "buy:", "sell:", "ammo_clip:", "ammo_clip2:", "ammo_fill:"});
    app.init_resource<BuyMenu>().init_resource<ShopCatalogue>();
    // Of the resources set up here, only the catalogue is registered for a reset when the map
    // unloads.
    world::map_change::reset_on_map_unload<ShopCatalogue>(app);
    app.init_resource<ShopInventory>();
    app.add_message<ShopRequest>().add_message<player::armour::BuyVest>();
    app.add_plugins(numenu::NuMenuPlugin{});
    app.add_plugins(classic_menu::ClassicMenuPlugin{});
    // The switch comes after the sources of key events so that it sees this frame's presses, and
    // after the menus' own input because it takes the keys away; placed earlier, it would starve
    // the open menu itself. The chain puts scripted purchases before the switch.
    app.add_systems(core::PreUpdate, core::chain(scripted_shop_commands, switch_buy_menu)
                                         .after(menus::MenuInputSystems{})
                                         .after(numenu::input)
                                         .after(classic_menu::input)
                                         .after(render::gpu::pump_window_events)
                                         .after(engine::scripted_keys::press_scripted_keys));
}

} // namespace game::buy_menu
