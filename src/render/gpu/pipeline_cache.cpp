/*
 * Wraps the driver's pipeline cache data in a checked header, takes it out again, and stores it in
 * the user's cache folder with a text list of digests beside it. A load goes from the chosen path
 * through read_cache_file to unwrap_pipeline_cache, which hands the data on once its checks have
 * passed; a save goes through wrap_pipeline_cache to write_cache_file. Header numbers are laid out
 * low byte first, and the offsets that unwrapping reads must match the order in which wrapping
 * appends. Failures come back as short words or messages, and no state is kept between calls.
 */
#include "render/gpu/pipeline_cache.hpp"

#include "pkg_assets/platform.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace render::gpu {
namespace {

constexpr std::array<std::uint8_t, 8> magic{'H', 'V', 'R', 'N', 'P', 'I', 'P', 'E'};
// To be raised when the header's layout changes: unwrap_pipeline_cache turns down a file with
// another number before it reads the fields behind it.
constexpr std::uint32_t format_version = 1;
// magic, format, vendor, device, driver, uuid, data length, checksum
constexpr std::size_t header_size = 8 + 4 * 4 + 16 + 8 + 8;
// The driver's own header (Vulkan's VkPipelineCacheHeaderVersionOne).
constexpr std::size_t driver_header_size = 32;

// Low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads `width` bytes (at most 8), low byte first: 01 02 00 00 gives 513. There is no range check
// here; callers compare the size first.
std::uint64_t get_le(std::span<const std::uint8_t> bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

std::uint64_t checksum(std::span<const std::uint8_t> data)
{
    // FNV-1a in 64 bits: a byte is mixed in before the multiplication, which wraps around as
    // unsigned arithmetic does. Empty data gives the starting value.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t byte : data) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Compares vendor, device, the driver version if `with_driver`, then the UUID. Our header holds
// the version and the driver's own does not, hence the switch. From `at` on there must be 28 bytes
// with it, 24 without.
bool same_owner(std::span<const std::uint8_t> bytes, std::size_t at, const CacheOwner& owner, bool with_driver)
{
    if (get_le(bytes, at, 4) != owner.vendor || get_le(bytes, at + 4, 4) != owner.device)
        return false;
    std::size_t uuid_at = at + 8;
    if (with_driver) {
        if (get_le(bytes, uuid_at, 4) != owner.driver_version)
            return false;
        uuid_at += 4;
    }
    return std::equal(owner.uuid.begin(), owner.uuid.end(), bytes.begin() + static_cast<std::ptrdiff_t>(uuid_at));
}

// The driver's header must agree with the owner too: the checksum only
// proves the bytes are what we wrote.
bool driver_header_matches(std::span<const std::uint8_t> data, const CacheOwner& owner)
{
    if (data.size() < driver_header_size)
        return false;
    // The driver's header states its own length, which may be more than 32 but not more than the
    // data. Its version follows at 4, then vendor, device and UUID from 8.
    const std::uint64_t length = get_le(data, 0, 4);
    return length >= driver_header_size && length <= data.size() && get_le(data, 4, 4) == 1 &&
           same_owner(data, 8, owner, false);
}

} // namespace

std::optional<std::filesystem::path> pipeline_cache_file(const char* xdg_cache_home, const char* home)
{
    const std::filesystem::path leaf = std::filesystem::path("havenrun") / "pipelines.bin";
    // A relative path is passed over like an empty one: it would put the cache under whatever
    // folder the program was started in.
    if (xdg_cache_home && *xdg_cache_home && std::filesystem::path(xdg_cache_home).is_absolute())
        return std::filesystem::path(xdg_cache_home) / leaf;
    if (home && *home && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home) / ".cache" / leaf;
    return std::nullopt;
}

std::optional<std::filesystem::path> user_pipeline_cache_file()
{
    namespace platform = pkg_assets::platform;
    if constexpr (platform::IS_WINDOWS) {
        const auto local = platform::env_var("LOCALAPPDATA");
        if (!local || local->empty())
            return std::nullopt;
        const std::filesystem::path folder = platform::path_from_utf8(*local);
        if (!folder.is_absolute())
            return std::nullopt;
        return folder / "havenrun" / "pipelines.bin";
    }
    const auto xdg = platform::env_var("XDG_CACHE_HOME");
    const auto home = platform::env_var("HOME");
    // `xdg` and `home` own the strings until the call returns; an unset variable goes in as null.
    return pipeline_cache_file(xdg ? xdg->c_str() : nullptr, home ? home->c_str() : nullptr);
}

std::vector<std::uint8_t> wrap_pipeline_cache(const CacheOwner& owner, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    out.reserve(header_size + data.size());
    put_u32(out, format_version);
    put_u32(out, owner.vendor);
    put_u32(out, owner.device);
    put_u32(out, owner.driver_version);
    out.insert(out.end(), owner.uuid.begin(), owner.uuid.end());
    // The length lands at offset 40, the checksum at 48 and the data at 56, so 100 bytes of data
    // make a file of 156.
    put_u64(out, data.size());
    put_u64(out, checksum(data));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> unwrap_pipeline_cache(const CacheOwner& owner,
                                                                           std::span<const std::uint8_t> file)
{
    // Has to come first: the fixed offsets read below lie within the header's 56 bytes.
    if (file.size() < header_size)
        return std::unexpected(std::string{"truncated"});
    if (!std::equal(magic.begin(), magic.end(), file.begin()))
        return std::unexpected(std::string{"not_a_pipeline_cache"});
    if (get_le(file, 8, 4) != format_version)
        return std::unexpected(std::string{"other_format"});
    // Comes before the length and checksum, so a file left from another driver version is reported
    // as that and not as damaged.
    if (!same_owner(file, 12, owner, true))
        return std::unexpected(std::string{"other_device"});
    const std::span<const std::uint8_t> data = file.subspan(header_size);
    if (get_le(file, 40, 8) != data.size())
        return std::unexpected(std::string{"bad_length"});
    if (get_le(file, 48, 8) != checksum(data))
        return std::unexpected(std::string{"bad_checksum"});
    if (!driver_header_matches(data, owner))
        return std::unexpected(std::string{"bad_driver_header"});
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::expected<std::vector<std::uint8_t>, std::string> read_cache_file(const std::filesystem::path& path)
{
    // The package files' bounded reader: a FIFO or a device put in the cache's
    // place neither hangs nor feeds the reader.
    auto bytes = pkg_assets::platform::read_file_bytes(path, PIPELINE_CACHE_LIMIT);
    if (!bytes) {
        std::error_code ignored;
        // symlink_status does not follow a link, so a link that leads nowhere gets the reader's
        // error and not "missing".
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
            return std::unexpected(std::string{"missing"});
        return std::unexpected(bytes.error());
    }
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::expected<void, std::string> write_cache_file(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return std::unexpected(error.message());
    std::filesystem::path temporary = path;
    // In the same folder, so the rename stays on one file system; the process id keeps two running
    // games from sharing a temporary file.
    temporary += ".new" + std::to_string(::getpid());
    {
        // The block closes the stream before the file is renamed. A stream that did not open is
        // caught by the flush check too, as it stays in its failed state.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) {
            std::filesystem::remove(temporary, error);
            return std::unexpected(std::string{"cannot write "} + temporary.string());
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // A code of its own, so the rename's error is still there for the message.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(error.message());
    }
    return {};
}

std::filesystem::path prebuilt_file(const std::filesystem::path& pipeline_cache_file)
{
    return pipeline_cache_file.parent_path() / "prebuilt.txt";
}

std::vector<std::uint64_t> parse_prebuilt(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint64_t> digests;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends where the text does.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        std::uint64_t digest = 0;
        // The digits are checked first because from_chars stops at the first other character and
        // would accept what came before it. Sixteen hex digits fill 64 bits exactly, so the value
        // cannot overflow.
        if (line.size() == 16 && std::ranges::all_of(line, hex) &&
            std::from_chars(line.data(), line.data() + line.size(), digest, 16).ec == std::errc{})
            digests.push_back(digest);
    }
    return digests;
}

std::vector<std::uint8_t> prebuilt_text(std::span<const std::uint64_t> digests)
{
    // Newest last: walking back keeps each digest's newest place.
    std::vector<std::uint64_t> kept;
    // For A, B, A the walk back keeps A, then B, and the loop below turns that round to write B,
    // A. The limit counts distinct digests, so the oldest ones drop out.
    for (auto it = digests.rbegin(); it != digests.rend() && kept.size() < PREBUILT_KEPT; ++it)
        if (std::ranges::find(kept, *it) == kept.end())
            kept.push_back(*it);
    std::string text;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        text += fmt::format("{:016x}\n", *it);
    return {text.begin(), text.end()};
}

} // namespace render::gpu
