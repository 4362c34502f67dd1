#pragma once
// The bytes of the package files a run reads: each file is read (mapped where the system maps
// files) once and shared by every package set that loads it, and the bytes the run holds at once
// stay under a bound, so many large packages neither multiply nor exhaust the memory.
#include "pkg_assets/reader.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pkg_assets::package_files {

// What a run may hold of package files at once: many times the largest install's working set,
// and below what a 64-bit process can map.
inline constexpr std::uint64_t RUN_LIMIT = std::uint64_t{16} << 30;

struct Counts {
    std::uint64_t reads = 0; // files read or mapped
    std::size_t files = 0;   // different files among them
    std::uint64_t bytes = 0; // bytes held now
};

// One file as it was when it was read; read again only when its size or time changes.
struct HeldFile {
    std::uint64_t size = 0;
    std::filesystem::file_time_type modified{};
    reader::SharedBytes bytes;
};

struct PackageFiles {
    std::uint64_t limit = RUN_LIMIT;
    std::mutex mutex;
    std::unordered_map<std::string, HeldFile> held; // by the file's canonical path
    std::unordered_set<std::string> read_before;
    Counts counts;
};

// The bytes of a regular file of at most `file_limit` bytes, read once for all callers; why not
// (the system's error text, the file's kind, its size against the limit, or the run's bound).
std::expected<reader::SharedBytes, std::string> file_bytes(PackageFiles& files, const std::filesystem::path& path,
                                                           std::uint64_t file_limit);
// The first `used` bytes of bytes file_bytes gave, for them and for every later caller: the rest of
// a mapped file goes back to the system. Every holder of the bytes must read within `used`.
reader::SharedBytes keep_used(PackageFiles& files, const reader::SharedBytes& bytes, std::size_t used);
Counts counts(PackageFiles& files);
// What run_bound refuses with: the bytes held, the file's bytes and the bound.
std::string over_bound_text(std::uint64_t held, std::uint64_t wanted, std::uint64_t limit);

// The run's one set of package files, shared by every thread.
PackageFiles& run_files();

} // namespace pkg_assets::package_files
