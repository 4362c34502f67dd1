/*
 * Turns speech requests into sounds in two stages. A request that passes the filter sends its beep
 * and static at once and puts the line itself in a queue, and a later call releases it when the
 * clock has caught up. The decisions are made on plain values, while a thin system around them
 * gathers the frame's messages, clock and shop state and forwards the results. The queue and the
 * visit flags live in one state that must be carried from frame to frame.
 */
#include "audio/trader_voice.hpp"

#include "base/event_log.hpp"
#include "base/input_actions.hpp"

#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace audio::trader_voice {
namespace {

constexpr float LINE_DELAY = 0.6f;

bool plays(const VoiceState& state, std::uint8_t line, bool inside)
{
    switch (line) {
    case 4: return !inside && !state.visited;
    case 5: return inside;
    default: return line < LINES.size();
    }
}

PlaySound radio(std::string_view sound, float volume, float pitch, bool if_slot_free, SoundSlot slot)
{
    return PlaySound{.sound = std::string(sound),
                     .pos = SoundPos::global(),
                     .owner = OWNER,
                     .volume = volume,
                     .radius = 300.0f,
                     .pitch = pitch,
                     .if_slot_free = if_slot_free,
                     .slot = slot};
}

PreloadSounds preload_list()
{
    PreloadSounds preload{.what = "trader", .names = {}, .map = false};
    for (const std::string_view line : LINES)
        preload.names.emplace_back(line);
    for (const std::string_view name :
         {BEEP, STATIC, std::string_view("BH_Trader.TooExpensive"), std::string_view("BH_Trader.TooHeavy"),
          std::string_view("BH_InventorySnd.Vest_Pickup")})
        preload.names.emplace_back(name);
    return preload;
}

} // namespace

VoiceFrame speak(VoiceState& state, std::span<const TraderSpeech> requests, float now, double relative_speed,
                 bool inside)
{
    VoiceFrame frame;
    if (!state.preloaded) {
        state.preloaded = true;
        frame.preload = preload_list();
    }
    // Cancels the mixer's zed-time pitch drop.
    const float pitch = static_cast<float>(1.0 / std::max(relative_speed, 0.05));
    if (inside && !state.was_inside)
        state.visited = true;
    state.was_inside = inside;
    for (const TraderSpeech& request : requests) {
        const bool played = plays(state, request.line, inside);
        if (request.line == 6)
            state.visited = false;
        const std::string_view sound = request.line < LINES.size() ? LINES[request.line] : std::string_view("?");
        havenrun::write_event("trader_speech", fmt::format("line={} sound={} played={} inside={}", request.line, sound,
                                                           played, inside));
        if (!played)
            continue;
        // The pitch is the inverse of the clock speed: 5 at speed 0.2, and at most 20 because of
        // the 0.05 floor, which also prevents a division by zero.
        frame.sounds.push_back(radio(BEEP, 10.0f, pitch, false, SoundSlot::Talk));
        frame.sounds.push_back(radio(STATIC, 0.3f, 1.0f, false, SoundSlot::None));
        state.queue.push_back({now + LINE_DELAY, request.line});
    }
    // The predicate emits the sound and marks the entry for removal in one step. The place is not
    // checked again, so a player who moves during the delay still hears the line.
    std::erase_if(state.queue, [&](const QueuedLine& queued) {
        if (queued.due > now)
            return false;
        frame.sounds.push_back(radio(LINES[queued.line], 2.0f, pitch, true, SoundSlot::Interface));
        return true;
    });
    return frame;
}

std::optional<TraderSpeech> scripted_speech(std::string_view line)
{
    if (!line.starts_with("trader:"))
        return std::nullopt;
    // Skips the seven characters of the prefix. The table is not consulted here: "trader:9" gives
    // a request that is refused later.
    const std::optional<std::uint8_t> number = pkg_assets::text::read_u8(line.substr(7));
    if (!number)
        return std::nullopt;
    return TraderSpeech{*number};
}

void trader_voice(core::Res<core::Time<core::Virtual>> time, core::MessageReader<TraderSpeech> requests,
                  std::optional<core::Res<game::trader::Shops>> shops, core::MessageWriter<PlaySound> sounds,
                  core::MessageWriter<PreloadSounds> preload, core::Local<VoiceState> state)
{
    std::vector<TraderSpeech> frame_requests;
    for (const TraderSpeech& request : requests.read())
        frame_requests.push_back(request);
    const bool inside = shops && (*shops)->inside.has_value();
    VoiceFrame frame = speak(*state, frame_requests, time->elapsed_seconds(), time->relative_speed(), inside);
    if (frame.preload)
        preload.write(std::move(*frame.preload));
    for (PlaySound& sound : frame.sounds)
        sounds.write(std::move(sound));
}

void test_trader_speech(std::optional<core::Res<havenrun::ScriptedInput>> input,
                        core::Res<core::FrameCount> frame, core::MessageWriter<TraderSpeech> speech)
{
    if (!input)
        return;
    for (const std::string_view action : havenrun::actions_at(**input, frame->value))
        if (const auto request = scripted_speech(action))
            speech.write(*request);
}

} // namespace audio::trader_voice

namespace audio {

void TraderVoicePlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"trader:"});
    app.add_message<TraderSpeech>().add_message<PlaySound>().add_message<PreloadSounds>();
    app.add_systems(core::Update, core::systems(trader_voice::trader_voice, trader_voice::test_trader_speech));
}

} // namespace audio
