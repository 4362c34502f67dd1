/*
 * Builds install trees on disk for tests. TempDir owns a fresh folder and removes it at the end of
 * its life, InstallWriter fills a root with the usual folders and files, and recase_tree renames a
 * finished tree to one letter case. Both InstallWriter methods go through write_file, which
 * creates parent folders and throws on failure, while recase_tree reports errors in its return
 * value. keyvalues_string touches no file and just quotes a text.
 */
#include "pkg_assets_testing/install_writer.hpp"

#include "pkg_assets/platform.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <iterator>
#include <vector>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace pkg_assets::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const void* data, std::size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + platform::path_to_utf8(path));
}

} // namespace

TempDir::TempDir()
{
    // Shared by every TempDir in the process, so two made at once, even on different threads, try
    // different names.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() /
                                   ("havenrun-test-" + std::to_string(platform::process_id()) + "-" +
                                    std::to_string(counter++) + "-" + std::to_string(random()));
        // Returns false when the folder already exists, so a name in use leads to another attempt
        // and not to a shared folder.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

InstallWriter::InstallWriter(fs::path root, std::string_view build_ini) : root_(std::move(root))
{
    for (const char* folder : {"Textures", "StaticMeshes", "Animations", "Sounds", "System", "Maps"})
        fs::create_directories(root_ / folder);
    file("System/Build.ini", build_ini);
}

InstallWriter& InstallWriter::package(std::string_view folder, std::string_view file_name, const ByteVec& bytes)
{
    write_file(root_ / folder / file_name, bytes.data(), bytes.size());
    return *this;
}

InstallWriter& InstallWriter::file(const fs::path& relative, std::string_view content)
{
    write_file(root_ / relative, content.data(), content.size());
    return *this;
}

std::expected<void, std::string> recase_tree(const fs::path& root, LetterCase to)
{
    // Paths are collected before the first rename, since renaming while the iterator walks could
    // make it skip or lose entries.
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error)
        return std::unexpected(platform::path_to_utf8(root) + ": " + error.message());
    // The deepest first: a folder is renamed after everything in it.
    std::ranges::stable_sort(entries, std::greater{}, [](const fs::path& p) { return std::distance(p.begin(), p.end()); });
    for (const fs::path& entry : entries) {
        std::string name = platform::path_to_utf8(entry.filename());
        for (char& c : name)
            c = static_cast<char>(to == LetterCase::upper ? std::toupper(static_cast<unsigned char>(c))
                                                          : std::tolower(static_cast<unsigned char>(c)));
        const fs::path target = entry.parent_path() / platform::path_from_utf8(name);
        if (target == entry)
            continue;
        // symlink_status does not follow links, so a dangling link in the way also counts as a
        // clash.
        if (fs::exists(fs::symlink_status(target, error)))
            return std::unexpected(platform::path_to_utf8(entry) + " clashes with " + platform::path_to_utf8(target));
        fs::rename(entry, target, error);
        if (error)
            return std::unexpected(platform::path_to_utf8(entry) + ": " + error.message());
    }
    return {};
}

std::string keyvalues_string(std::string_view text)
{
    // The text a"b\c comes out as "a\"b\\c", outer quotes included.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace pkg_assets::testing
