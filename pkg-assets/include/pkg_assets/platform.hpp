#pragma once
// What differs between Windows and POSIX systems, kept in one place: paths and
// environment variables as UTF-8 text, opening, reading and replacing files,
// the registry, and the program's arguments.
//
// The program's text is UTF-8 everywhere. Windows keeps paths, environment
// variables and arguments in UTF-16 and would otherwise convert narrow text
// through its ANSI code page, which cannot hold most names.
#include "pkg_assets/reader.hpp"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkg_assets::platform {

#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
#else
inline constexpr bool IS_WINDOWS = false;
#endif

// A path from UTF-8 text; on Windows invalid sequences become U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);
// A path as UTF-8 text for messages and logs; on Windows characters that
// cannot be shown become U+FFFD, elsewhere the bytes stay as they are.
std::string path_to_utf8(const std::filesystem::path& path);

// The variable's value as UTF-8 text; none when it is not set (an empty value is set).
std::optional<std::string> env_var(const char* name);
// Sets the variable for this process, or removes it with none.
void set_env_var(const char* name, const std::optional<std::string>& value);

// std::fopen for any path; child processes do not inherit the file.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

struct FileError {
    bool missing = false; // the file (or its folder) does not exist
    std::string text;     // the system's error text
};
// The whole file as bytes.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);
// A regular file of at most `limit` bytes, whole, in one presized read (packages); otherwise why
// not: the system's error text, "not a regular file (a pipe)" and the like, or the size against
// the limit. Pipes and devices are refused without waiting for a writer or reading from them.
std::expected<reader::FileBytes, std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit);

// The same file with the same checks, shared: mapped read-only where the system maps files, so
// that only the pages read take memory, and read whole where it does not (or the mapping fails for
// another reason than the address space: a copy would not fit where the mapping did not).
std::expected<reader::SharedBytes, std::string> map_file_bytes(const std::filesystem::path& path, std::uint64_t limit);
// The first `keep` bytes of bytes from map_file_bytes: the pages of a mapping past them go back to
// the system, address space and all, so a holder keeps only the part of a file it reads. Bytes
// read into memory are only viewed shorter. Every holder of the same bytes must read within `keep`.
reader::SharedBytes keep_head(const reader::SharedBytes& bytes, std::size_t keep);

// A regular file of at most `limit` bytes opened for reading ("rb") with the checks of
// read_file_bytes, for readers that stream it; the caller closes it. Not inherited.
std::expected<std::FILE*, std::string> open_regular_file(const std::filesystem::path& path, std::uint64_t limit);
// A file created or emptied for writing ("wb"): a regular file, or a character device such as
// /dev/null; never through a symbolic link at the path (refused: SYMBOLIC_LINK_TEXT), and pipes,
// folders and other special files are refused without waiting. Not inherited.
std::expected<std::FILE*, std::string> create_output_file(const std::filesystem::path& path);
inline constexpr std::string_view SYMBOLIC_LINK_TEXT = "a symbolic link, not followed";
// create_output_file after creating the folders missing on the way. A relative path is walked
// from the working folder one folder at a time, none of them followed through a symbolic link
// (refused: "the folder NAME: " SYMBOLIC_LINK_TEXT), so a link planted at "logs" cannot send the
// file elsewhere; the folders of an absolute path are taken as the caller named them.
std::expected<std::FILE*, std::string> create_output_file_beneath(const std::filesystem::path& path);

// What read_file_bytes says of a path that is not a regular file, and of one above its limit.
enum class SpecialFile { folder, pipe, device, socket, other };
std::string not_a_file_text(SpecialFile kind);
std::string too_large_text(std::uint64_t size, std::uint64_t limit);
// What a read or a mapping says when the memory or the address space cannot hold the file's bytes.
std::string out_of_memory_text(std::uint64_t size);
// Writes the bytes to a temporary file beside the target, flushes them to the
// disk and moves it over the target in one step, replacing an existing file;
// the target is never left half-written. Returns the system's error text.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents);

enum class RegistryRoot { CurrentUser, LocalMachine };
// A string value of the Windows registry as UTF-8 text ("Software\\Valve\\Steam",
// "SteamPath"); none when it is missing or the system has no registry.
std::optional<std::string> registry_text(RegistryRoot root, std::string_view key, std::string_view value);

// The program's arguments as UTF-8 text, the program's name first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// This process's id, for names of temporary files.
std::uint32_t process_id();

} // namespace pkg_assets::platform
