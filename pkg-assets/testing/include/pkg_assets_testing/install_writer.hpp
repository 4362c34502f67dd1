#pragma once
// Lays out a served-game install in a folder: System/Build.ini, the six content
// folders and package files in them.
#include "pkg_assets_testing/bytes.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pkg_assets::testing {

// A fresh folder under the system's temporary folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class InstallWriter {
public:
    // Creates the root with System/Build.ini holding `build_ini` and the six folders.
    explicit InstallWriter(std::filesystem::path root, std::string_view build_ini = "[FirstRun]\nLabel=Test-1\n");

    const std::filesystem::path& root() const { return root_; }
    // Writes root/folder/file_name ("Textures", "Wood.utx").
    InstallWriter& package(std::string_view folder, std::string_view file_name, const ByteVec& bytes);
    // Writes any file under the root, creating its folders.
    InstallWriter& file(const std::filesystem::path& relative, std::string_view content);

private:
    std::filesystem::path root_;
};

enum class LetterCase { upper, lower };
// Renames every file and folder under `root` (the root itself stays) to its name in that ASCII
// case, as an install copied from a system that changed the names' case; why not, when two names
// of a folder then clash or a rename fails.
std::expected<void, std::string> recase_tree(const std::filesystem::path& root, LetterCase to);

// A KeyValues (Steam's library and manifest files) value in quotes, with
// backslashes and quotes escaped as Steam writes them.
std::string keyvalues_string(std::string_view text);

} // namespace pkg_assets::testing
