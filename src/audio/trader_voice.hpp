#pragma once
// The trader's radio lines between waves: a walkie beep with a burst of
// static, the line 0.6 s later, lines that do not fit where the player is
// left out, and the voice kept at its normal pitch during zed time.
#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "game/trader.hpp"
#include "base/scripted_input.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace audio {

// Asks the trader to speak one line of the voice table.
struct TraderSpeech {
    std::uint8_t line = 0;
};

struct TraderVoicePlugin {
    void build(core::App& app) const;
};

namespace trader_voice {

inline constexpr std::array<std::string_view, 7> LINES = {
    "BH_Trader.Radio_Moving",        "BH_Trader.Radio_AlmostOpen", "BH_Trader.Radio_ShopsOpen",
    "BH_Trader.Radio_LastWave",      "BH_Trader.Radio_ThirtySeconds", "BH_Trader.Radio_TenSeconds",
    "BH_Trader.Radio_Closed",
};
inline constexpr std::string_view BEEP = "BH_Trader.Walkie_Beep";
inline constexpr std::string_view STATIC = "BHWeaponSound.bullethitflesh2";
inline constexpr std::uint64_t OWNER = 5;

struct QueuedLine {
    float due = 0.0f; // virtual-clock seconds
    std::uint8_t line = 0;
};

struct VoiceState {
    bool preloaded = false;
    std::vector<QueuedLine> queue;
    bool visited = false;    // inside a shop since the last closed line
    bool was_inside = false;
};

// One frame: what to preload (first frame only) and the PlaySounds to write.
struct VoiceFrame {
    std::optional<PreloadSounds> preload;
    std::vector<PlaySound> sounds;
};
VoiceFrame speak(VoiceState& state, std::span<const TraderSpeech> requests, float now, double relative_speed,
                 bool inside);

// The TraderSpeech of a "trader:N" script line.
std::optional<TraderSpeech> scripted_speech(std::string_view line);

void trader_voice(core::Res<core::Time<core::Virtual>> time, core::MessageReader<TraderSpeech> requests,
                  std::optional<core::Res<game::trader::Shops>> shops, core::MessageWriter<PlaySound> sounds,
                  core::MessageWriter<PreloadSounds> preload, core::Local<VoiceState> state);
void test_trader_speech(std::optional<core::Res<havenrun::ScriptedInput>> input,
                        core::Res<core::FrameCount> frame, core::MessageWriter<TraderSpeech> speech);

} // namespace trader_voice
} // namespace audio
