#pragma once
// The texts of the map change's reports, as pure functions of the figures
// they print: the memory report, the level counts and the untagged list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace world::map_change {

// The value after `key` ("VmRSS:") in a /proc/self/status text, in MiB: the
// first line starting with the key, its second blank-separated token read as
// unsigned kibibytes (a leading "+" allowed), divided by 1024.
std::optional<std::uint64_t> status_megabytes(std::string_view status, std::string_view key);

#ifdef _WIN32
// The process memory counters written as a /proc/self/status text
// (map_change_windows.cpp).
std::optional<std::string> read_status_file();
#endif

// "812 swap_mb=0 anon_mb=700" from a status text, or "?" when it is missing or
// unreadable. The anonymous part is what the program itself holds: the kernel
// drops and reloads the pages of mapped files (libraries, packages) as other
// processes need memory, so the whole resident figure moves on a busy machine.
std::string resident_memory_part(const std::optional<std::string>& status);

// The render device's allocator report.
struct GpuMemory {
    std::uint64_t allocated_bytes = 0;
    std::uint64_t reserved_bytes = 0;
    std::uint64_t allocations = 0;
    std::uint64_t blocks = 0;
};

// The sound bank's figures.
struct SoundBankMemory {
    std::uint64_t entries = 0;
    std::uint64_t decoded_samples = 0; // four bytes each
    std::uint64_t packages = 0;
};
// "sound_bank=N sound_bank_mb=M sound_packages=P" (whole MiB, rounded down).
std::string format_sound_bank(const SoundBankMemory& sound);

// The asset stores the memory report counts, in its order.
enum class AssetStore : std::uint8_t {
    meshes,
    images,
    materials,
    baked_materials,
    modulate_materials,
    blend_materials,
};
inline constexpr std::size_t asset_store_count = 6;

struct MemoryFigures {
    std::string resident = "?"; // resident_memory_part
    std::optional<GpuMemory> gpu;
    std::optional<SoundBankMemory> sound;
    std::uint64_t entities = 0;
    std::uint64_t map_scoped = 0;
    std::array<std::uint64_t, asset_store_count> assets{};
};

// "rss_mb=812 swap_mb=0 anon_mb=700 heap_used_mb=? heap_free_mb=? gpu_used_mb=40 gpu_reserved_mb=40
// gpu_allocations=300 gpu_blocks=300 sound_bank=... entities=...", with gpu_used_mb=? alone without a
// render device.
std::string format_memory_report(const MemoryFigures& figures);

// The level counts of "map_lifecycle_loaded", in their order.
enum class LevelCount : std::uint8_t {
    doors,
    trader_doors,
    triggers,
    glass,
    nav_points,
    pickup_spots,
    shops,
    player_starts,
    actor_lights,
    map_emitters,
    effects,
    zones,
    wave_data_waves,
};
inline constexpr std::size_t level_count_count = 13;

// "doors=3 trader_doors=none ..." with none where the counting resource is absent.
std::string format_level_counts(
    const std::array<std::optional<std::uint64_t>, level_count_count>& counts);

// The fields of "map_load_untagged": the count and the first twelve labels in
// byte order, or nothing when no label was recorded.
std::optional<std::string> untagged_fields(std::vector<std::string> labels);

// `name` without every trailing ".rom" (case-sensitive): BH-Farm.rom.rom -> BH-Farm.
std::string strip_rom_extension(std::string_view name);

} // namespace world::map_change
