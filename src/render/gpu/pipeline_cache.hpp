#pragma once
// The Vulkan pipeline cache kept between runs in the user's cache folder
// ("havenrun/pipelines.bin" under $XDG_CACHE_HOME, else ~/.cache). The file
// is the driver's data behind a header of our own: what made it (vendor,
// device, driver version, the driver's cache UUID), the data's length and a
// checksum. A damaged, truncated or foreign file is ignored and rewritten.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace render::gpu {

// What a cache belongs to: the driver's data is only good on the same one.
struct CacheOwner {
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    std::uint32_t driver_version = 0;
    std::array<std::uint8_t, 16> uuid{};
};

// The cache file for these environment values (either may be null or empty);
// none when neither gives an absolute folder.
std::optional<std::filesystem::path> pipeline_cache_file(const char* xdg_cache_home, const char* home);

// The running user's cache file: "havenrun\\pipelines.bin" under %LOCALAPPDATA%
// on Windows, elsewhere as above from XDG_CACHE_HOME and HOME.
std::optional<std::filesystem::path> user_pipeline_cache_file();

// The file's bytes for the driver's data.
std::vector<std::uint8_t> wrap_pipeline_cache(const CacheOwner& owner, std::span<const std::uint8_t> data);

// The driver's data inside a file, or why the file is of no use (a short word
// for the log: "truncated", "not_a_pipeline_cache", "other_format",
// "other_device", "bad_length", "bad_checksum", "bad_driver_header").
std::expected<std::vector<std::uint8_t>, std::string> unwrap_pipeline_cache(const CacheOwner& owner,
                                                                           std::span<const std::uint8_t> file);

// Larger files are not read: no pipeline cache grows near this.
inline constexpr std::uintmax_t PIPELINE_CACHE_LIMIT = std::uintmax_t{256} << 20;

// Reads a regular file of at most PIPELINE_CACHE_LIMIT bytes; anything else
// (a folder, a FIFO, a device, a larger file) is an error, as is a missing file
// ("missing").
std::expected<std::vector<std::uint8_t>, std::string> read_cache_file(const std::filesystem::path& path);

// Writes the bytes beside the file and renames them into place, so a reader
// never sees half a file; makes the folder when missing.
std::expected<void, std::string> write_cache_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

// Beside the cache file, "prebuilt.txt": a line of 16 hex digits for each
// pipeline's draws (and passes) that helpers drew on a first frame
// (prebuild.hpp), newest last, at most PREBUILT_KEPT of them; a start that
// would draw one of them again finds its variants in the driver's cache.
inline constexpr std::size_t PREBUILT_KEPT = 4096;
std::filesystem::path prebuilt_file(const std::filesystem::path& pipeline_cache_file);
// The digests in the file's bytes; a line that is not one is passed over.
std::vector<std::uint64_t> parse_prebuilt(std::span<const std::uint8_t> bytes);
// The file's bytes for the digests: the newest PREBUILT_KEPT, each once.
std::vector<std::uint8_t> prebuilt_text(std::span<const std::uint64_t> digests);

} // namespace render::gpu
