/*
 * Turns the figures of a map change into one-line log texts and digs memory figures out of a
 * status text. For resident memory, resident_memory_part asks status_megabytes for one key at a
 * time, which cuts the value out with token_at and reads it with parse_unsigned;
 * format_memory_report then joins that text with the GPU, sound and asset figures. Nothing is kept
 * between calls, and a missing figure becomes a mark such as "?" or "none" instead of stopping the
 * report.
 */
#include "world/map_change_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace world::map_change {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Counts blank-separated tokens from 0 and returns a view into `line`, so the text behind it must
// outlive the result. In "VmRSS:  831488 kB" token 1 is "831488"; past the last token the result
// is empty.
std::string_view token_at(std::string_view line, std::size_t wanted)
{
    std::size_t index = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_blank(line[pos]))
            ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !is_blank(line[pos]))
            ++pos;
        // Only trailing blanks were left, so there is no further token to count.
        if (start == pos)
            break;
        if (index++ == wanted)
            return line.substr(start, pos - start);
    }
    return {};
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // One leading "+" is already gone, so "++5", "-5", "12k" and an empty text all fail here.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // All digits can still be too large for 64 bits; from_chars then reports an error and the
    // figure counts as unreadable.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string gpu_part(const std::optional<GpuMemory>& gpu)
{
    if (!gpu)
        return "gpu_used_mb=?";
    return fmt::format("gpu_used_mb={} gpu_reserved_mb={} gpu_allocations={} gpu_blocks={}", gpu->allocated_bytes >> 20,
                       gpu->reserved_bytes >> 20, gpu->allocations, gpu->blocks);
}

std::string sound_part(const std::optional<SoundBankMemory>& sound)
{
    return sound ? format_sound_bank(*sound) : std::string();
}

} // namespace

std::string format_sound_bank(const SoundBankMemory& sound)
{
    // Four bytes per sample; the product of a count read elsewhere saturates
    // rather than wraps.
    const std::uint64_t bytes = sound.decoded_samples > (UINT64_MAX >> 2) ? UINT64_MAX : sound.decoded_samples * 4;
    return fmt::format("sound_bank={} sound_bank_mb={} sound_packages={}", sound.entries, bytes >> 20, sound.packages);
}

namespace {

// Indexed by the value of LevelCount, so a new count needs its key at the same position here as in
// the enum.
constexpr std::array<std::string_view, level_count_count> level_count_keys = {
    "doors", "trader_doors", "triggers", "glass", "nav_points", "pickup_spots", "shops",
    "player_starts", "actor_lights", "map_emitters", "effects", "zones", "wave_data_waves",
};

constexpr std::size_t untagged_labels_shown = 12;

} // namespace

std::optional<std::uint64_t> status_megabytes(std::string_view status, std::string_view key)
{
    std::size_t pos = 0;
    while (pos <= status.size()) {
        // The last line may lack a newline; the minimum turns "not found" into the end of the
        // text.
        const std::size_t end = std::min(status.find('\n', pos), status.size());
        const std::string_view line = status.substr(pos, end - pos);
        if (line.starts_with(key)) {
            const auto kib = parse_unsigned(token_at(line, 1));
            // The first line with the key decides: if its value is unreadable, later lines are not
            // tried.
            if (!kib)
                return std::nullopt;
            return *kib / 1024;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::string resident_memory_part(const std::optional<std::string>& status)
{
    if (!status)
        return "?";
    const auto rss = status_megabytes(*status, "VmRSS:");
    if (!rss)
        return "?";
    // Only the resident figure is required. A text holding nothing but "VmRSS: 831488 kB" gives
    // "812 swap_mb=? anon_mb=?".
    const auto known = [](const std::optional<std::uint64_t>& mb) {
        return mb ? fmt::to_string(*mb) : std::string{"?"};
    };
    return fmt::format("{} swap_mb={} anon_mb={}", *rss, known(status_megabytes(*status, "VmSwap:")),
                       known(status_megabytes(*status, "RssAnon:")));
}

std::string format_memory_report(const MemoryFigures& figures)
{
    const auto& assets = figures.assets;
    return fmt::format(
        "rss_mb={} heap_used_mb=? heap_free_mb=? {} {} entities={} map_scoped={} meshes={} "
        "images={} materials={} baked_materials={} modulate_materials={} blend_materials={}",
        figures.resident, gpu_part(figures.gpu), sound_part(figures.sound), figures.entities,
        figures.map_scoped, assets[0], assets[1], assets[2], assets[3], assets[4], assets[5]);
}

std::string format_level_counts(
    const std::array<std::optional<std::uint64_t>, level_count_count>& counts)
{
    std::string text;
    for (std::size_t i = 0; i < level_count_count; ++i) {
        if (i > 0)
            text += ' ';
        text += level_count_keys[i];
        text += '=';
        text += counts[i] ? fmt::to_string(*counts[i]) : std::string{"none"};
    }
    return text;
}

std::optional<std::string> untagged_fields(std::vector<std::string> labels)
{
    if (labels.empty())
        return std::nullopt;
    std::sort(labels.begin(), labels.end());
    const std::size_t shown = std::min(labels.size(), untagged_labels_shown);
    std::string first;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            first += " | ";
        first += labels[i];
    }
    // The count covers all labels, not just those shown: 15 labels give count=15 and a list of 12.
    return fmt::format("count={} first=[{}]", labels.size(), first);
}

std::string strip_rom_extension(std::string_view name)
{
    while (name.ends_with(".rom"))
        name.remove_suffix(4);
    return std::string{name};
}

} // namespace world::map_change
