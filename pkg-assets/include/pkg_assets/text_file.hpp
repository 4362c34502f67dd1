#pragma once
// Reading small text files that come from outside (the settings file, the
// served game's ini, text and Steam files): only regular files, never more
// than a fixed size, so a device, a pipe or a huge file named by mistake can
// neither hang the program nor exhaust its memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace pkg_assets::files {

// Far above any real settings or ini file.
inline constexpr std::uintmax_t TEXT_FILE_LIMIT = std::uintmax_t{4} << 20;

enum class FileProblem {
    missing,    // nothing at the path
    folder,     // a folder
    not_a_file, // a device, pipe, socket or other special file
    too_large,  // more than the limit
    unreadable, // the system refused to open or read it (the text says why)
};

struct FileError {
    FileProblem problem = FileProblem::missing;
    std::string text; // for a person: "no such file", "is a folder", "Permission denied", ...
};

// The whole file, or why it was not read. Symbolic links are followed.
std::expected<std::string, FileError> read_text_file(const std::filesystem::path& path,
                                                     std::uintmax_t limit = TEXT_FILE_LIMIT);

} // namespace pkg_assets::files
