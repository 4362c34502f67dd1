/*
 * Turns sound names into decoded clips and remembers the outcome, hit or miss, in the SoundBank.
 * bank_sound is the central path: for a new name it finds the package object, load_sound follows
 * groups down to plain sounds, and what decodes becomes a weighted variant. The packages touched
 * on the way are listed in the entry. preload_sounds runs the same path early and notes whether
 * names belong to the map or the whole run; release_map_sounds later uses those notes and package
 * lists to decide what can go.
 */
#include "audio/sound_bank.hpp"

#include "base/random.hpp"
#include "base/event_log.hpp"
#include "world/map_change_report.hpp"
#include "world/package_report.hpp"

#include <pkg_assets/sound.hpp>
#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace audio::mixer {
namespace {

namespace package = pkg_assets::package;
namespace package_set = pkg_assets::package_set;
namespace text = pkg_assets::text;

void log_sound_error(const package::PackageObject& object, std::string_view reason)
{
    havenrun::write_event("sound_error",
                          "sound=" + havenrun::field_value(package::object_path(object)) + " reason=" + text::quoted(reason));
}

// Every sample × 2^-15; three or more channels keep the first two of each frame.
SoundClip make_clip(const pkg_assets::sound::DecodedSound& decoded)
{
    SoundClip clip;
    clip.sample_rate = decoded.sample_rate;
    clip.loop_points = decoded.sample_loop;
    constexpr float scale = 1.0f / 32768.0f;
    if (decoded.channels <= 2) {
        clip.channels = decoded.channels;
        clip.samples.reserve(decoded.samples.size());
        for (const std::int16_t s : decoded.samples)
            clip.samples.push_back(static_cast<float>(s) * scale);
        return clip;
    }
    clip.channels = 2;
    // At least three channels get here, so the divisor is never 0. The division drops an
    // incomplete last frame: 20 samples in 6 channels give 3 frames and 6 output samples.
    const std::size_t frames = decoded.samples.size() / decoded.channels;
    clip.samples.reserve(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        clip.samples.push_back(static_cast<float>(decoded.samples[f * decoded.channels]) * scale);
        clip.samples.push_back(static_cast<float>(decoded.samples[f * decoded.channels + 1]) * scale);
    }
    return clip;
}

void load_group(SoundBank& bank, const package::PackageObject& object, std::vector<SoundVariant>& variants,
                std::vector<std::string>& packages, int depth)
{
    const auto members = pkg_assets::sound::read_sound_list(*object.package, object.index);
    if (!members) {
        log_sound_error(object, pkg_assets::reader::format_read_error(members.error()));
        return;
    }
    for (const package::ObjectRef member : *members) {
        // A member that does not resolve is skipped without a log line, so a group can yield fewer
        // variants than it has members. A member listed twice is decoded twice and gets two shares
        // in the draw.
        if (const auto resolved = package_set::resolve_object(bank.packages, object.package, member))
            load_sound(bank, *resolved, variants, packages, depth + 1);
    }
}

void load_plain_sound(const package::PackageObject& object, std::vector<SoundVariant>& variants)
{
    const auto record = pkg_assets::sound::read_sound(*object.package, object.index);
    if (!record) {
        log_sound_error(object, pkg_assets::reader::format_read_error(record.error()));
        return;
    }
    const auto decoded = pkg_assets::sound::parse_wav(record->data);
    if (!decoded) {
        log_sound_error(object, decoded.error());
        return;
    }
    // Zero, negative and NaN weights all become 0, so the running subtraction in pick_variant
    // never goes the wrong way.
    const float weight = record->weight > 0.0f ? record->weight : 0.0f;
    variants.push_back({std::make_shared<const SoundClip>(make_clip(*decoded)), weight});
}

void sort_unique(std::vector<std::string>& names)
{
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

// The sound, and the read error when its package's file is there but failed.
std::string missing_fields(const SoundBank& bank, std::string_view name, std::size_t dot)
{
    std::string fields = "sound=" + havenrun::field_value(name);
    if (dot == std::string_view::npos)
        return fields;
    // The dot was found in the lower-cased key, but lower-casing ASCII moves no characters, so the
    // position fits the name as well.
    if (const auto* failed = package_set::unreadable_package(bank.packages, name.substr(0, dot)))
        fields += " error=" + text::quoted(failed->error);
    return fields;
}

} // namespace

SoundBank open_sound_bank(const std::filesystem::path& install)
{
    SoundBank bank;
    bank.packages = world::package_report::open_reporting(install);
    return bank;
}

void load_sound(SoundBank& bank, const package::PackageObject& object, std::vector<SoundVariant>& variants,
                std::vector<std::string>& packages, int depth)
{
    // Listed before the class check and the decoding, so a package touched by a failed sound can
    // also be dropped at release.
    packages.push_back(text::ascii_lower(object.package->name));
    const std::string_view class_name = package::export_class_name(*object.package, object.index);
    // Groups at depths 0 to 3 are opened; one at depth 4 falls through to the error branch, while
    // a plain Sound there still loads. The limit also ends the recursion when a group contains
    // itself.
    if (class_name == "SoundGroup" && depth < max_group_depth)
        load_group(bank, object, variants, packages, depth);
    else if (class_name == "Sound")
        load_plain_sound(object, variants);
    else
        log_sound_error(object, fmt::format("a {}, not a sound", class_name));
}

SharedBankSound bank_sound(SoundBank& bank, std::string_view name)
{
    std::string key = text::ascii_lower(name);
    // A remembered miss returns null here, without another search or log line, for as long as its
    // entry stays in the bank.
    if (const auto found = bank.sounds.find(key); found != bank.sounds.end())
        return found->second.sound;

    BankEntry entry;
    const std::size_t dot = key.find('.');
    if (dot != std::string::npos)
        entry.packages.push_back(key.substr(0, dot));
    std::vector<SoundVariant> variants;
    if (dot != std::string::npos) {
        if (const auto object = package_set::find_object_by_path(bank.packages, name))
            load_sound(bank, *object, variants, entry.packages, 0);
    }
    // An entry gets a BankSound only with at least one variant. sound_seconds and pick_variant
    // rely on that when they call front() and back() unchecked.
    if (!variants.empty())
        entry.sound = std::make_shared<const BankSound>(BankSound{std::move(variants)});
    else
        havenrun::write_event("sound_missing", missing_fields(bank, name, dot));
    sort_unique(entry.packages);
    // Copied before the entry is moved into the map, since the move leaves entry.sound null.
    SharedBankSound sound = entry.sound;
    bank.sounds.emplace(std::move(key), std::move(entry));
    return sound;
}

std::optional<float> sound_seconds(SoundBank& bank, std::string_view name)
{
    const SharedBankSound sound = bank_sound(bank, name);
    if (!sound)
        return std::nullopt;
    // Variants of a group may differ in length, so this need not be the length of the one
    // pick_variant chooses.
    return sound->variants.front().clip->seconds();
}

const SoundVariant& pick_variant(SoundBank& bank, const BankSound& sound)
{
    // A single variant plays whatever its weight, even 0, and leaves the generator where it was.
    if (sound.variants.size() == 1)
        return sound.variants.front();
    bank.variant_rng = base::random::xorshift32(bank.variant_rng);
    float total = 0.0f;
    for (const SoundVariant& variant : sound.variants)
        total += variant.weight;
    // Scales the draw to the total weight. With weights 1 and 3, u = 0.5 picks the first; u = 2.5
    // passes it, drops to 1.5 and picks the second.
    float u = static_cast<float>(bank.variant_rng) * 0x1p-32f * total;
    for (const SoundVariant& variant : sound.variants) {
        if (variant.weight > u)
            return variant;
        u -= variant.weight;
    }
    // Reached when all weights are 0, as no weight is then above u, or when float rounding brings
    // u up to the total.
    return sound.variants.back();
}

world::map_change::SoundBankMemory bank_memory(const SoundBank& bank)
{
    world::map_change::SoundBankMemory memory;
    memory.entries = bank.sounds.size();
    for (const auto& [name, entry] : bank.sounds) {
        if (!entry.sound)
            continue;
        // Each name decodes its own clips, so a sound loaded under two names is rightly counted
        // twice.
        for (const SoundVariant& variant : entry.sound->variants)
            memory.decoded_samples += variant.clip->samples.size();
    }
    memory.packages = pkg_assets::package_set::loaded_count(bank.packages);
    return memory;
}

std::string bank_status(const SoundBank& bank)
{
    return world::map_change::format_sound_bank(bank_memory(bank));
}

void preload_sounds(core::MessageReader<PreloadSounds> requests, core::NonSendMut<SoundBank> bank)
{
    for (const PreloadSounds& request : requests.read()) {
        auto& names = request.map ? bank->map_names : bank->kept_names;
        // Lower-cased to match the keys in bank.sounds. Names that turn out missing are recorded
        // too, so a map's misses are forgotten at its release and can be tried again.
        for (const std::string& name : request.names)
            names.insert(text::ascii_lower(name));
        const auto start = std::chrono::steady_clock::now();
        std::size_t found = 0;
        for (const std::string& name : request.names)
            found += bank_sound(*bank, name) ? 1 : 0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        havenrun::write_event("sound_preload", fmt::format("what={} sounds={} missing={} ms={:.1f}", request.what,
                                                           request.names.size(), request.names.size() - found, ms));
    }
}

void release_map_sounds(core::NonSendMut<SoundBank> bank)
{
    SoundBank& b = *bank;
    std::set<std::string> released_packages;
    std::size_t released_sounds = 0;
    // The exchange leaves map_names empty for the next map's preloads while this loop walks the
    // old set.
    for (const std::string& name : std::exchange(b.map_names, {})) {
        // A name preloaded for both the map and the whole run stays.
        if (b.kept_names.contains(name))
            continue;
        const auto found = b.sounds.find(name);
        if (found == b.sounds.end())
            continue;
        released_packages.insert(found->second.packages.begin(), found->second.packages.end());
        // Drops the bank's own reference; a clip still held elsewhere through its shared pointer
        // lives on.
        b.sounds.erase(found);
        ++released_sounds;
    }
    // Gathered after the erasing, or the released entries would still claim their packages. Sounds
    // loaded on first use without a preload are not in map_names, so they remain and keep their
    // packages here.
    std::set<std::string> still_needed;
    for (const auto& [name, entry] : b.sounds)
        still_needed.insert(entry.packages.begin(), entry.packages.end());
    std::size_t dropped_packages = 0;
    for (const std::string& package : released_packages) {
        // A package goes only if a released sound listed it and no remaining entry does, and it is
        // counted only when forget_package returns true.
        if (!still_needed.contains(package) && pkg_assets::package_set::forget_package(b.packages, package))
            ++dropped_packages;
    }
    havenrun::write_event("sound_bank_release", fmt::format("sounds={} packages={} {}", released_sounds,
                                                            dropped_packages, bank_status(b)));
}

} // namespace audio::mixer
