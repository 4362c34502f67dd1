#include "pkg_assets/package_files.hpp"

#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <system_error>

namespace pkg_assets::package_files {
namespace {

namespace fs = std::filesystem;

// One name for every way of writing the path, links followed; the path as given when it cannot
// be resolved (the read then says why).
std::string key_of(const fs::path& path)
{
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    const std::string key = platform::path_to_utf8(error ? fs::absolute(path, error).lexically_normal() : canonical);
#ifdef _WIN32
    // Windows names one file in any letter case, and keeps the case it was asked in.
    return text::ascii_lower(key);
#else
    return key;
#endif
}

struct Stamp {
    std::uint64_t size = 0;
    fs::file_time_type modified{};
};

std::optional<Stamp> stamp_of(const fs::path& path)
{
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    return Stamp{size, modified};
}

// Lets go of the files no package holds any more: when the bound or the address space is near
// they are read again if asked for, rather than refusing a package the run needs. True when one went.
bool drop_unheld(PackageFiles& files)
{
    const std::uint64_t before = files.counts.bytes;
    for (auto it = files.held.begin(); it != files.held.end();) {
        if (it->second.bytes.owner.use_count() == 1) {
            files.counts.bytes -= it->second.bytes.size();
            it = files.held.erase(it);
        } else {
            ++it;
        }
    }
    return files.counts.bytes < before;
}

void let_go(PackageFiles& files, const std::string& key)
{
    if (const auto found = files.held.find(key); found != files.held.end()) {
        files.counts.bytes -= found->second.bytes.size();
        files.held.erase(found);
    }
}

} // namespace

std::string over_bound_text(std::uint64_t held, std::uint64_t wanted, std::uint64_t limit)
{
    return fmt::format("the run holds {} bytes of packages, and {} more would pass the {} bytes allowed", held,
                       wanted, limit);
}

std::expected<reader::SharedBytes, std::string> file_bytes(PackageFiles& files, const fs::path& path,
                                                           std::uint64_t file_limit)
{
    const std::string key = key_of(path);
    const std::optional<Stamp> stamp = stamp_of(path);
    const std::lock_guard lock(files.mutex);
    if (const auto found = files.held.find(key); found != files.held.end()) {
        if (stamp && stamp->size == found->second.size && stamp->modified == found->second.modified)
            return found->second.bytes;
        let_go(files, key); // changed since: its holders keep the old bytes
    }
    if (stamp && stamp->size <= file_limit && files.counts.bytes + stamp->size > files.limit) {
        drop_unheld(files);
        if (files.counts.bytes + stamp->size > files.limit)
            return std::unexpected(over_bound_text(files.counts.bytes, stamp->size, files.limit));
    }
    auto bytes = platform::map_file_bytes(path, file_limit);
    if (!bytes && drop_unheld(files))
        bytes = platform::map_file_bytes(path, file_limit);
    if (!bytes)
        return std::unexpected(bytes.error());
    ++files.counts.reads;
    if (files.read_before.insert(key).second)
        ++files.counts.files;
    // Kept only when the file was measured, so a change is seen on the next request.
    if (stamp && stamp->size == bytes->size()) {
        files.counts.bytes += bytes->size();
        files.held.emplace(key, HeldFile{stamp->size, stamp->modified, *bytes});
    }
    return std::move(*bytes);
}

reader::SharedBytes keep_used(PackageFiles& files, const reader::SharedBytes& bytes, std::size_t used)
{
    const std::lock_guard lock(files.mutex);
    const reader::SharedBytes kept = platform::keep_head(bytes, used);
    for (auto& [key, held] : files.held)
        if (held.bytes.owner == bytes.owner && held.bytes.size() > kept.size()) {
            files.counts.bytes -= held.bytes.size() - kept.size();
            held.bytes = kept;
        }
    return kept;
}

Counts counts(PackageFiles& files)
{
    const std::lock_guard lock(files.mutex);
    return files.counts;
}

PackageFiles& run_files()
{
    static PackageFiles files;
    return files;
}

} // namespace pkg_assets::package_files
