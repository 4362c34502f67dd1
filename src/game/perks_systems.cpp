// The perk's change requests, the change a wave end applies, and the start-up
// record of the chosen perk.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "game/hud.hpp"
#include "game/menus.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/armour.hpp"
#include "base/scripted_input.hpp"
#include "weapons/weapon/inventory.hpp"
#include "base/input_actions.hpp"

namespace game::perks {
namespace {

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

hud::LocalMessage critical(std::string text)
{
    return hud::LocalMessage{std::move(text), hud::MessageClass::Critical, 0};
}

// A missing wave game counts as no wave running, so the null test must stay ahead of the phase
// tests.
bool wave_running(const waves::WaveGame* wave)
{
    return wave && (wave->phase == waves::WavePhase::Wave || wave->phase == waves::WavePhase::BossWave);
}

// A change uses up the wave's one change only in the wave game, outside the lobby.
bool change_counts(const waves::GameOptions* options, const menus::MenuState* menu)
{
    // Without a GameOptions resource the mode is that of a default-constructed one, so both cases
    // go through the same comparison.
    const bool waves_mode = (options ? options->mode : waves::GameOptions{}.mode) == havenrun::MODE_WAVES;
    if (!waves_mode)
        return false;
    // With no menu state there is no lobby page to find, so a wave game's change counts.
    if (!menu)
        return true;
    // The whole page list is searched, so a lobby page exempts the change even when other pages
    // are open with it.
    for (const menus::MenuPage page : menu->pages)
        if (page == menus::MenuPage::Lobby)
            return false;
    return true;
}

// The perks asked for this frame: the menus' requests, then the scripted ones.
std::vector<std::uint8_t> asked_perks(core::MessageReader<PerkRequest>& requests,
                                      const havenrun::ScriptedInput* script, std::uint32_t frame)
{
    // The order matters, because perk_requests applies the entries one after another: menu
    // requests come first, then scripted ones. Duplicates are kept, and each gets its own result.
    std::vector<std::uint8_t> asked;
    for (const PerkRequest& request : requests.read()) {
        // Every perk table ends at 6: a larger index would be read past its end.
        if (request.perk > LAST_PERK) {
            // NO_PERK (255) is refused here as well, so this path cannot be used to ask for having
            // no perk.
            havenrun::write_event("perk_change", fmt::format("refused=unknown_perk name={}", request.perk));
            continue;
        }
        asked.push_back(request.perk);
    }
    if (!script)
        return asked;
    for (const std::string_view action : havenrun::actions_at(*script, frame)) {
        if (!action.starts_with("perk:"))
            continue;
        // The 5 is the length of "perk:", so "perk:medic" hands on "medic"; the two must change
        // together.
        const std::uint8_t perk = parse_scripted_perk(action.substr(5));
        // An unknown name has already been logged by parse_scripted_perk, so it is dropped here
        // without a second event.
        if (perk != NO_PERK)
            asked.push_back(perk);
    }
    return asked;
}

// Wave state and the counting rule are read once per frame, but each request works on the
// Veterancy the previous one left. With two requests in one frame, the second therefore already
// sees a changed_this_wave set by the first.
void perk_requests(core::MessageReader<PerkRequest> requests, core::ResMut<Veterancy> veterancy,
                   std::optional<core::Res<waves::WaveGame>> wave, std::optional<core::Res<waves::GameOptions>> options,
                   std::optional<core::Res<havenrun::ScriptedInput>> script,
                   std::optional<core::Res<menus::MenuState>> menu, core::Res<core::FrameCount> frames,
                   core::MessageWriter<hud::LocalMessage> messages)
{
    const bool running = wave_running(wave ? &**wave : nullptr);
    const bool counts = change_counts(options ? &**options : nullptr, menu ? &**menu : nullptr);
    for (const std::uint8_t perk : asked_perks(requests, script ? &**script : nullptr, frames->value)) {
        Veterancy& v = *veterancy;
        // This must be a copy: request_perk writes through v, and both the event and the
        // comparison below need the old perk and level.
        const Veterancy before = v;
        const PerkChange change = request_perk(v, perk, running, counts);
        havenrun::write_event(
            "perk_change",
            fmt::format("asked={} result={} before={} now={} wave_in_progress={} changed_this_wave={} message=\"{}\"",
                        perk_class(perk), result_name(change.result), perk_label(before), perk_label(v),
                        bool_text(running), bool_text(v.changed_this_wave), change.message));
        if (!change.message.empty())
            messages.write(critical(change.message));
        // The level is compared too, since a request can leave the perk as it was and still alter
        // the level. A request that changes neither logs no values.
        if (v.perk != before.perk || v.level != before.level)
            log_perk_values(v.perk, v.level);
    }
}

// The wave count wave_end_change saw last, kept between its runs.
struct SeenWaveEnds {
    bool seen = false;
    std::uint32_t waves_done = 0;
};

// Detects a wave end by comparing waves_done with the count from the previous run, then applies
// the pending perk at chosen_level.
void wave_end_change(std::optional<core::Res<waves::WaveGame>> wave, core::ResMut<Veterancy> veterancy,
                     core::Local<SeenWaveEnds> seen, core::MessageWriter<hud::LocalMessage> messages)
{
    if (!wave)
        return;
    const std::uint32_t done = (*wave)->waves_done;
    // The first run with a wave game only records the count. If waves_done is already 3 by then,
    // those three waves do not pass for a wave end.
    if (!seen->seen) {
        *seen = SeenWaveEnds{true, done};
        return;
    }
    // Any difference counts, not just an increase: a count going from 4 back to 0 also frees the
    // change and applies a pending perk.
    if (done == seen->waves_done)
        return;
    seen->waves_done = done;
    Veterancy& v = *veterancy;
    // Cleared ahead of the early return below, so a wave end frees the change even when no perk is
    // pending.
    v.changed_this_wave = false;
    if (v.pending_perk == NO_PERK || v.pending_perk == v.perk)
        return;
    const std::string before = perk_label(v);
    // Applying the pending perk itself uses up the one change until the next wave end.
    v.changed_this_wave = true;
    v.perk = v.pending_perk;
    v.level = v.chosen_level;
    havenrun::write_event("perk_change", fmt::format("asked={} result=Now before={} now={} reason=wave_end",
                                                     perk_class(v.perk), before, perk_label(v)));
    messages.write(critical(fmt::format("You are now a '{}'", perk_display_name(v.perk))));
    log_perk_values(v.perk, v.level);
}

// Joins the items with single spaces, as in "a.B:sell100 c.D:sell50"; an empty list gives an empty
// text.
std::string start_items_text(const std::vector<weapons::weapon::inventory::StartWeapon>& items)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += ' ';
        text += fmt::format("{}:sell{}", item.class_path, pkg_assets::text::plain(item.sell_value));
    }
    return text;
}

// Does more than log: when the perk's start gear includes armour and an Armour resource exists, it
// also fills the armour points.
void log_perk(core::Res<Veterancy> veterancy, std::optional<core::ResMut<player::armour::Armour>> armour)
{
    const Veterancy& v = *veterancy;
    const float g = weapons::weapon::inventory::difficulty_value(difficulty::difficulty_level());
    const auto start = weapons::weapon::inventory::perk_start_weapons(v.perk, v.level, g);
    if (start.armour && armour) {
        (*armour)->points = player::armour::FULL_ARMOUR;
        havenrun::write_event("perk_mod", fmt::format("kind=start_armour perk={} armour={}", perk_label(v),
                                                      pkg_assets::text::plain((*armour)->points)));
    }
    const std::string_view name = perk_class(v.perk);
    // start_armour reports what the perk grants, even if no Armour resource was there to receive
    // it. Without a perk the class reads "none" and the name is empty.
    havenrun::write_event("perk_selected",
                          fmt::format("perk={} name=\"{}\" level={} source=command_line start_items=[{}] "
                                      "start_armour={}",
                                      name.empty() ? std::string_view("none") : name, perk_display_name(v.perk),
                                      v.level, start_items_text(start.weapons), bool_text(start.armour)));
    log_perk_values(v.perk, v.level);
}

} // namespace

void PerksPlugin::build(core::App& app) const
{
    // The same prefix that asked_perks looks for in the scripted actions.
    havenrun::know_input_actions(app, {"perk:"});
    app.init_resource<Veterancy>()
        .add_message<PerkRequest>()
        .add_message<combat::RespawnPawn>()
        .add_message<combat::NewPawn>()
        .add_message<hud::LocalMessage>();
    app.add_systems(core::Startup, log_perk);
    // Chained so that a perk left pending by a request is already stored when the wave end check
    // runs in the same frame.
    app.add_systems(core::Update, core::chain(perk_requests, wave_end_change));
}

} // namespace game::perks
