#pragma once
// Finding the served game's install: BH_ROOT, "references/bleakhaven", then
// the game's folder in Steam's library folders. Install folders come from
// Windows, so names inside them are matched ignoring ASCII case.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pkg_assets::install {

// base/relative as written when it exists; else the first existing path whose every
// component matches ignoring ASCII case, looked for in every folder that matches (an
// install with a patch unpacked in another letter case has "System" and "system"),
// those named as written first, then the others in byte order; else base/relative with
// each component that is missing as written matched as above, and those that match
// nothing as written (the result then does not exist).
std::filesystem::path resolve_ignoring_case(const std::filesystem::path& base, const std::filesystem::path& relative);

// A folder of the install that is there but cannot be listed, and the system's reason.
struct UnreadableFolder {
    std::filesystem::path folder;
    std::string error;
};

// An entry of a folder of the install, as the folder lists it.
struct FolderEntry {
    std::string name; // the file name as UTF-8 text (see platform::path_to_utf8)
    std::filesystem::path path;
};
struct FolderListing {
    // Of every folder listed, in byte order of their names; one name in two folders comes in
    // the order of the folders.
    std::vector<FolderEntry> entries;
    // Every folder that matches `folder` ignoring ASCII case, the one named as written first,
    // then the others in byte order: more than one when the install has names that differ
    // only in case.
    std::vector<std::filesystem::path> folders;
    std::vector<UnreadableFolder> unreadable; // on the way to them, or themselves
};
// The entries of every folder of the install that matches `folder` ("Maps") ignoring ASCII
// case, whose extension equals `extension` (".rom") ignoring ASCII case, or every entry for
// an empty one. A missing folder lists nothing; one that cannot be read is named with why.
// The one way to list a folder of the install.
FolderListing list_install_folders(const std::filesystem::path& root, const std::filesystem::path& folder,
                                   std::string_view extension);
// The entries of list_install_folders alone.
std::vector<FolderEntry> list_install_folder(const std::filesystem::path& root, const std::filesystem::path& folder,
                                             std::string_view extension);

// The whole content of a regular file of at most files::TEXT_FILE_LIMIT bytes,
// or none when it is missing, special, too large or unreadable.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Steam's application id of the served game.
inline constexpr std::uint32_t steam_app_id = 1250;

// One node of Valve's KeyValues text: a key with either a text value or child nodes.
struct KeyValue {
    std::string key;
    std::string value;
    std::vector<KeyValue> children;
    bool is_block = false;
};
// The top-level nodes of a KeyValues text, or why it does not parse.
std::expected<std::vector<KeyValue>, std::string> parse_key_values(std::string_view text);
// First child whose key equals the name ignoring ASCII case.
const KeyValue* find_key(const std::vector<KeyValue>& nodes, std::string_view key);

// Folders that may hold a Steam installation on this machine, most likely first.
std::vector<std::filesystem::path> default_steam_roots();
// The library folders of the first existing root (its own folder first), or why none.
std::expected<std::vector<std::filesystem::path>, std::string>
steam_library_folders(const std::vector<std::filesystem::path>& steam_roots);

struct SteamApp {
    std::string install_dir; // folder name under steamapps/common
};
struct NotInstalled {};
// The application's manifest in one library: not installed there, its record, or an error text.
std::expected<std::variant<NotInstalled, SteamApp>, std::string> find_steam_app(const std::filesystem::path& library,
                                                                                std::uint32_t app_id);
std::filesystem::path steam_app_folder(const std::filesystem::path& library, const SteamApp& app);

} // namespace pkg_assets::install

namespace pkg_assets::package_set {

struct InstallInfo {
    std::filesystem::path root; // as found: not made absolute, not normalised
    std::string label;          // from System/Build.ini, "unknown" without a label line
};

struct BadRoot {
    std::string value;  // BH_ROOT as set
    std::string reason; // what is wrong when more than a missing System/Build.ini, else empty
};
struct NotFound {
    std::vector<std::filesystem::path> tried;
    std::vector<std::string> steam_notes;
};
using InstallError = std::variant<BadRoot, NotFound>;

// The folder's InstallInfo when it holds a readable UTF-8 System/Build.ini.
std::optional<InstallInfo> check_install_dir(const std::filesystem::path& folder);
// The same test, saying why a folder does not count: "it is not a folder",
// "the folder cannot be read: ...", "System/Build.ini is a folder", ...; empty
// when only System/Build.ini is missing.
std::expected<InstallInfo, std::string> check_install_folder(const std::filesystem::path& folder);
// The usual search, asking Steam under its usual roots.
std::expected<InstallInfo, InstallError> find_install();
// The same search with the Steam roots given (for tests and for callers that know them).
std::expected<InstallInfo, InstallError> find_install(const std::vector<std::filesystem::path>& steam_roots);
std::string install_error_text(const InstallError& error);

} // namespace pkg_assets::package_set
