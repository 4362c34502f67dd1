#pragma once
// The sound bank: the served game's sounds by dotted package path, decoded
// into clips on first use, with remembered misses, preloading ahead of need
// and release of a map's sounds at its unload. Main thread only: its package
// set shares parsed packages without atomic counts.
#include "audio/voice.hpp"
#include "core/app.hpp"

#include <pkg_assets/package_set.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace world::map_change {
struct SoundBankMemory;
}

namespace audio {

struct SoundVariant {
    SharedClip clip;
    float weight = 0.0f; // the Sound's likelihood; 0 when not above 0
};

// A plain Sound gives one variant, a SoundGroup one per Sound reached through it.
struct BankSound {
    std::vector<SoundVariant> variants; // never empty
};
using SharedBankSound = std::shared_ptr<const BankSound>;

struct BankEntry {
    std::vector<std::string> packages; // lower-case, sorted, without duplicates
    SharedBankSound sound;             // null: nothing playable under the name
};

struct SoundBank {
    pkg_assets::package_set::PackageSet packages;
    std::unordered_map<std::string, BankEntry> sounds; // by lower-cased name
    std::unordered_set<std::string> map_names;         // preloaded for the current map
    std::unordered_set<std::string> kept_names;        // preloaded for the whole run
    std::uint32_t variant_rng = 0x2545F491u;
};

// Loads sounds ahead of need; `map` sounds are released at the next unload.
struct PreloadSounds {
    std::string what; // who asks, for the log line
    std::vector<std::string> names;
    bool map = false;
};

namespace mixer {

// The groups nested deeper than this are not followed.
inline constexpr int max_group_depth = 4;

SoundBank open_sound_bank(const std::filesystem::path& install);

// The sound under the name (ASCII case ignored), loading it on first use;
// null when nothing playable is found (logged once as "sound_missing").
SharedBankSound bank_sound(SoundBank& bank, std::string_view name);
// Decodes one Sound or SoundGroup export into variants, appending the names
// of the packages it came from.
void load_sound(SoundBank& bank, const pkg_assets::package::PackageObject& object, std::vector<SoundVariant>& variants,
                std::vector<std::string>& packages, int depth);
// Seconds of the sound's first variant, loading it on first use.
std::optional<float> sound_seconds(SoundBank& bank, std::string_view name);

// The variant to play: the only one, or a weighted draw from the bank's generator.
const SoundVariant& pick_variant(SoundBank& bank, const BankSound& sound);

// "sound_bank=N sound_bank_mb=M sound_packages=P".
std::string bank_status(const SoundBank& bank);
world::map_change::SoundBankMemory bank_memory(const SoundBank& bank);

// Systems: the preload (post-update, before the mixer's request systems) and
// the release of the map's sounds (map unload).
void preload_sounds(core::MessageReader<PreloadSounds> requests, core::NonSendMut<SoundBank> bank);
void release_map_sounds(core::NonSendMut<SoundBank> bank);

} // namespace mixer
} // namespace audio
