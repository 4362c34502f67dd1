/*
 * Locates the game's install folder and parses the text files that lead to it. BH_ROOT, when set,
 * decides alone; otherwise a fixed relative folder is tried, then the app folder in each Steam
 * library. Library and app folders come from Steam's key-value files, read by a small lexer and a
 * recursive parser. Paths are matched ignoring ASCII case against real folder listings, so they
 * resolve on case-sensitive file systems too. A folder is accepted once its System/Build.ini is
 * read as UTF-8, and places that fail are gathered for the final error message.
 */
#include "pkg_assets/text_read.hpp"
#include "pkg_assets/install.hpp"

#include "pkg_assets/platform.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_file.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace pkg_assets::install {
namespace {

namespace fs = std::filesystem;
using platform::path_from_utf8;
using platform::path_to_utf8;

// A folder that is not there is no failure to read it.
bool is_missing(const std::error_code& ec)
{
    return ec == std::errc::no_such_file_or_directory;
}

// The entries of `folder` named `name` ignoring ASCII case: the one named exactly so
// first, then the others in byte order; the system's error when it cannot be listed.
std::expected<std::vector<fs::path>, std::error_code> matching_entries(const fs::path& folder, const fs::path& name)
{
    std::error_code ec;
    // An empty path cannot be listed, so "." stands in for it. The results are still built from
    // `folder`, so they keep the caller's form: "System", not "./System".
    const fs::path listed = folder.empty() ? fs::path(".") : folder;
    fs::directory_iterator it(listed, ec);
    if (ec)
        return std::unexpected(ec);
    const std::string wanted = path_to_utf8(name);
    std::vector<std::string> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::unexpected(ec);
        std::string entry = path_to_utf8(it->path().filename());
        if (properties::eq_ignore_case(entry, wanted))
            found.push_back(std::move(entry));
    }
    // When exactly one of the two is the wanted spelling it goes first; otherwise bytes decide.
    // Wanted "System" among "system", "SYSTEM" and "System" gives System, SYSTEM, system.
    std::ranges::sort(found, [&](const std::string& a, const std::string& b) {
        return (a == wanted) != (b == wanted) ? a == wanted : a < b;
    });
    std::vector<fs::path> paths;
    for (const std::string& entry : found)
        paths.push_back(folder / path_from_utf8(entry));
    return paths;
}

// The entry of `folder` named `name` ignoring ASCII case, for a name missing as written:
// the first in byte order.
std::optional<fs::path> match_entry(const fs::path& folder, const fs::path& name)
{
    // A folder that cannot be listed and one without a match look the same to the caller, which
    // then keeps the name as written.
    const auto found = matching_entries(folder, name);
    if (!found || found->empty())
        return std::nullopt;
    return found->front();
}

// A component the folders' listings do not hold: the root, "." and "..", and the empty
// one after a final separator.
bool taken_as_written(const fs::path& part)
{
    return part.empty() || part.has_root_path() || part == "." || part == "..";
}

// Every existing path base/relative names ignoring ASCII case, component by component, in
// the order of matching_entries; the folders on the way that cannot be listed are noted.
std::vector<fs::path> matching_paths(const fs::path& base, const fs::path& relative,
                                     std::vector<UnreadableFolder>& unreadable)
{
    // Holds all paths that match so far, since several folders can differ in case alone. With
    // "System" and "system" both present, "System/Build.ini" is searched in both. Once a component
    // matches nothing the set is empty and stays so.
    std::vector<fs::path> current{base};
    for (const fs::path& part : relative) {
        std::vector<fs::path> next;
        for (const fs::path& folder : current) {
            std::error_code ec;
            // These parts never appear in a listing, so they are tested directly; looking them up
            // by name would wrongly drop the path.
            if (taken_as_written(part)) {
                if (fs::exists(folder / part, ec))
                    next.push_back(folder / part);
                continue;
            }
            auto found = matching_entries(folder, part);
            if (found) {
                next.insert(next.end(), found->begin(), found->end());
                continue;
            }
            if (!is_missing(found.error()))
                unreadable.push_back({folder, found.error().message()});
            // A folder that may be passed through but not listed still has what is named as written.
            if (fs::exists(folder / part, ec))
                next.push_back(folder / part);
        }
        current = std::move(next);
    }
    return current;
}

// base/relative with each component missing as written matched on its own folder's entries.
fs::path resolve_each_component(const fs::path& base, const fs::path& relative)
{
    // The fallback when no complete path exists. It follows the first match at each step without
    // going back, and yields a path even if its end is missing. For "steamapps/x.acf" with just
    // "SteamApps" on disk the result is SteamApps/x.acf, which a caller can test or show.
    fs::path current = base;
    bool matching = true;
    for (const fs::path& part : relative) {
        std::error_code ec;
        if (matching && !fs::exists(current / part, ec)) {
            if (auto found = match_entry(current, part)) {
                current = *found;
                continue;
            }
            // Below a component that was not found there is nothing to list, so the remaining
            // parts are appended as written.
            matching = false;
        }
        current /= part;
    }
    return current;
}

// ---- KeyValues text ----

struct Lexer {
    // A view, so the text must outlive the lexer. Tokens copy their characters out and do not
    // depend on it.
    std::string_view text;
    // Byte offset of the next unread character, also used in error messages. It never passes
    // text.size(), which the substr call below relies on, as substr throws beyond the end.
    std::size_t at = 0;

    // Treats all bytes up to the space character as blank, control characters included. The cast
    // to unsigned char keeps UTF-8 bytes of 0x80 and above from counting as negative, and thus
    // blank, where char is signed. It loops because blanks and further comments may follow a
    // comment.
    void skip_space_and_comments()
    {
        for (;;) {
            while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ')
                ++at;
            if (text.substr(at, 2) == "//") {
                while (at < text.size() && text[at] != '\n')
                    ++at;
                continue;
            }
            return;
        }
    }
};

// End is the default kind, so Token{} means the text is used up. Text covers quoted and bare words
// alike; the parser does not tell them apart.
enum class TokenKind { End, Open, Close, Text, Condition };
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
};

// Consumes one token and leaves the position just after it. Reaching the end is a normal token
// rather than an error; the parser decides whether it may come there.
std::expected<Token, std::string> next_token(Lexer& lx)
{
    lx.skip_space_and_comments();
    if (lx.at >= lx.text.size())
        return Token{};
    const char c = lx.text[lx.at];
    if (c == '{' || c == '}') {
        ++lx.at;
        return Token{c == '{' ? TokenKind::Open : TokenKind::Close, {}};
    }
    // The condition is skipped up to the next ']' and its content is not kept, so nothing later
    // can evaluate it.
    if (c == '[') {
        const std::size_t end = lx.text.find(']', lx.at);
        if (end == std::string_view::npos)
            return std::unexpected(fmt::format("unclosed condition at byte {}", lx.at));
        lx.at = end + 1;
        return Token{TokenKind::Condition, {}};
    }
    Token token{TokenKind::Text, {}};
    if (c == '"') {
        // Remembers the opening quote, so that an unclosed one is reported where it begins rather
        // than at the end of the text.
        const std::size_t start = lx.at++;
        while (lx.at < lx.text.size() && lx.text[lx.at] != '"') {
            char ch = lx.text[lx.at++];
            // A backslash followed by n or t gives a newline or tab; before another character it
            // gives that character. So "D:\\Games" in the file becomes D:\Games, and an escaped
            // quote does not end the text.
            if (ch == '\\' && lx.at < lx.text.size()) {
                const char escaped = lx.text[lx.at++];
                ch = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
            token.text += ch;
        }
        if (lx.at >= lx.text.size())
            return std::unexpected(fmt::format("unclosed quote at byte {}", start));
        ++lx.at;
        return token;
    }
    // A bare word has no escapes and ends at a blank, brace or quote. The first character is none
    // of these, as the cases above took them, so at least one byte is consumed and the parser
    // cannot stall. A "//" inside the word is part of it.
    while (lx.at < lx.text.size() && static_cast<unsigned char>(lx.text[lx.at]) > ' ' && lx.text[lx.at] != '{' &&
           lx.text[lx.at] != '}' && lx.text[lx.at] != '"')
        token.text += lx.text[lx.at++];
    return token;
}

// Bounds the recursion so that deeply nested text gives an error instead of exhausting the stack.
// The top level has depth 0, so 64 blocks inside one another parse and the 65th fails.
constexpr int max_key_value_depth = 64;

// Reads key and value pairs until the block ends. `nested` says which end is right: a closing
// brace inside a block, the end of the text at the top level. Nested calls share the lexer, so the
// caller resumes right after the child's brace. Duplicate keys are all kept, in file order.
std::expected<std::vector<KeyValue>, std::string> parse_nodes(Lexer& lx, int depth, bool nested)
{
    if (depth > max_key_value_depth)
        return std::unexpected(std::string("blocks nested too deeply"));
    std::vector<KeyValue> nodes;
    for (;;) {
        auto key = next_token(lx);
        if (!key)
            return std::unexpected(key.error());
        // A condition after a value arrives here as if it were the next key and is passed over, so
        // the entry before it is kept whatever the condition says. Between a key and its value it
        // is an error instead.
        if (key->kind == TokenKind::Condition)
            continue;
        if (key->kind == TokenKind::End) {
            if (nested)
                return std::unexpected(std::string("missing closing brace"));
            return nodes;
        }
        if (key->kind == TokenKind::Close) {
            // The one-byte brace is already consumed, so the offset steps back by one to point at
            // it.
            if (!nested)
                return std::unexpected(fmt::format("unexpected closing brace at byte {}", lx.at - 1));
            return nodes;
        }
        if (key->kind == TokenKind::Open)
            return std::unexpected(fmt::format("block without a key at byte {}", lx.at - 1));
        // The value must be text or an opening brace. A closing brace, a condition or the end of
        // the text here means the key has no value.
        auto value = next_token(lx);
        if (!value)
            return std::unexpected(value.error());
        KeyValue node{std::move(key->text), {}, {}, false};
        if (value->kind == TokenKind::Open) {
            auto children = parse_nodes(lx, depth + 1, true);
            if (!children)
                return children;
            node.children = std::move(*children);
            node.is_block = true;
        } else if (value->kind == TokenKind::Text) {
            node.value = std::move(value->text);
        } else {
            return std::unexpected(fmt::format("key \"{}\" has no value", node.key));
        }
        nodes.push_back(std::move(node));
    }
}

// True for ASCII digits alone. Empty text is excluded explicitly, because all_of over nothing
// would be true.
bool is_number(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Drops the reason for a failure. check_install_folder calls the files version directly because it
// must tell a missing file from an unreadable one.
std::optional<std::string> read_text_file(const fs::path& path)
{
    auto text = files::read_text_file(path);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

// Tries the path as written, then complete matches ignoring case, then a best effort. It returns a
// path in each case, so callers must still check that it exists. Complete matches come before the
// step-by-step walk because the first matching folder may lack the file: with an empty "System"
// and a "system" holding Build.ini, the walk would stay in "System".
fs::path resolve_ignoring_case(const fs::path& base, const fs::path& relative)
{
    std::error_code ec;
    if (fs::exists(base / relative, ec))
        return base / relative;
    std::vector<UnreadableFolder> unreadable; // a file's look-up says nothing of them
    const std::vector<fs::path> found = matching_paths(base, relative, unreadable);
    if (!found.empty())
        return found.front();
    return resolve_each_component(base, relative);
}

// Merges the entries of all folders that match ignoring case into one listing. Folders that are
// missing are passed over silently; other failures to open are recorded in `unreadable` and the
// rest are still listed.
FolderListing list_install_folders(const fs::path& root, const fs::path& folder, std::string_view extension)
{
    FolderListing listing;
    for (const fs::path& each : matching_paths(root, folder, listing.unreadable)) {
        std::error_code ec;
        fs::directory_iterator it(each, ec);
        if (ec) {
            if (!is_missing(ec))
                listing.unreadable.push_back({each, ec.message()});
            continue;
        }
        // Recorded once the folder opens, even if none of its entries has the extension.
        listing.folders.push_back(each);
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) {
                listing.unreadable.push_back({each, ec.message()});
                break;
            }
            std::string name = path_to_utf8(it->path().filename());
            // Compares the end of the name with the extension as given, dot included if the caller
            // wrote one: ".txt" keeps "Notes.TXT". The length test must come first, since the
            // unsigned subtraction would wrap for a shorter name. An empty extension keeps all
            // entries.
            if (!extension.empty() &&
                (name.size() < extension.size() ||
                 !properties::eq_ignore_case(std::string_view(name).substr(name.size() - extension.size()), extension)))
                continue;
            listing.entries.push_back({std::move(name), it->path()});
        }
    }
    // Stable, so entries of the same name from different folders keep the folder order, with the
    // exactly spelled folder's entry first.
    std::ranges::stable_sort(listing.entries, {}, &FolderEntry::name);
    return listing;
}

// Leaves out the notes on unreadable folders, so here a folder that cannot be listed looks like an
// empty one.
std::vector<FolderEntry> list_install_folder(const fs::path& root, const fs::path& folder, std::string_view extension)
{
    return list_install_folders(root, folder, extension).entries;
}

std::expected<std::vector<KeyValue>, std::string> parse_key_values(std::string_view text)
{
    Lexer lx{text};
    return parse_nodes(lx, 0, false);
}

// Searches one level, not the children, and returns the first of several equal keys. The pointer
// refers into `nodes` and is valid as long as that vector is neither changed nor destroyed.
const KeyValue* find_key(const std::vector<KeyValue>& nodes, std::string_view key)
{
    for (const KeyValue& node : nodes)
        if (properties::eq_ignore_case(node.key, key))
            return &node;
    return nullptr;
}

// The order is a preference, because steam_library_folders uses the first of these that is a
// directory. None is checked for existence here.
std::vector<fs::path> default_steam_roots()
{
    std::vector<fs::path> roots;
    if constexpr (platform::IS_WINDOWS) {
        using platform::RegistryRoot;
        if (auto user = platform::registry_text(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath"))
            roots.push_back(path_from_utf8(*user));
        if (auto machine = platform::registry_text(RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam",
                                                   "InstallPath"))
            roots.push_back(path_from_utf8(*machine));
        // Comes after the registry entries, so it matters when those are absent or name no folder.
        roots.emplace_back("C:/Program Files (x86)/Steam");
        return roots;
    }
    // An empty variable counts as unset; otherwise the root would become the relative path
    // "Steam".
    if (const auto data = platform::env_var("XDG_DATA_HOME"); data && !data->empty())
        roots.push_back(path_from_utf8(*data) / "Steam");
    if (const auto home = platform::env_var("HOME"); home && !home->empty()) {
        const fs::path h = path_from_utf8(*home);
        roots.push_back(h / ".steam/steam");
        roots.push_back(h / ".steam/root");
        roots.push_back(h / ".local/share/Steam");
        roots.push_back(h / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
    }
    return roots;
}

std::expected<std::vector<fs::path>, std::string> steam_library_folders(const std::vector<fs::path>& steam_roots)
{
    // One root is chosen and the others are not consulted, even if its library list later proves
    // unreadable. Errors while testing a path count as "not a directory".
    const auto root = std::find_if(steam_roots.begin(), steam_roots.end(), [](const fs::path& p) {
        std::error_code ec;
        return fs::is_directory(p, ec);
    });
    if (root == steam_roots.end()) {
        std::vector<std::string> tried;
        for (const fs::path& p : steam_roots)
            tried.push_back(path_to_utf8(p));
        return std::unexpected(tried.empty() ? std::string("no Steam folder to look in")
                                             : fmt::format("no Steam folder at {}", fmt::join(tried, ", ")));
    }
    // The root is itself a library, so it is in the result even when the list file does not exist
    // or does not name it.
    std::vector<fs::path> libraries{*root};
    const fs::path list = resolve_ignoring_case(*root, "steamapps/libraryfolders.vdf");
    std::error_code ec;
    if (!fs::exists(list, ec))
        return libraries;
    const auto text = read_text_file(list);
    if (!text)
        return std::unexpected(fmt::format("cannot read {}", path_to_utf8(list)));
    const auto nodes = parse_key_values(*text);
    if (!nodes)
        return std::unexpected(fmt::format("{}: {}", path_to_utf8(list), nodes.error()));
    const KeyValue* top = find_key(*nodes, "libraryfolders");
    if (!top)
        return std::unexpected(fmt::format("{}: no libraryfolders block", path_to_utf8(list)));
    for (const KeyValue& entry : top->children) {
        // Libraries are the entries with numbers as keys; other keys in the block hold something
        // else.
        if (!is_number(entry.key))
            continue;
        // Accepts two layouts: a block such as "1" { "path" "/games" } and a plain pair such as
        // "1" "/games". Entries with no path or an empty one are skipped without an error.
        const KeyValue* path_key = entry.is_block ? find_key(entry.children, "path") : &entry;
        if (!path_key || path_key->value.empty())
            continue;
        const fs::path library = path_from_utf8(path_key->value);
        // Drops repeats, typically the root listed again under a number. Paths are compared as
        // written, so two spellings of one folder both stay.
        if (std::find(libraries.begin(), libraries.end(), library) == libraries.end())
            libraries.push_back(library);
    }
    return libraries;
}

// Separates three results: no manifest means NotInstalled, a manifest that cannot be read or
// parsed or has no folder name is an error, and otherwise the folder name is returned.
std::expected<std::variant<NotInstalled, SteamApp>, std::string> find_steam_app(const fs::path& library,
                                                                                std::uint32_t app_id)
{
    const fs::path manifest = resolve_ignoring_case(library, fmt::format("steamapps/appmanifest_{}.acf", app_id));
    std::error_code ec;
    if (!fs::exists(manifest, ec))
        return NotInstalled{};
    const auto text = read_text_file(manifest);
    if (!text)
        return std::unexpected(fmt::format("cannot read {}", path_to_utf8(manifest)));
    const auto nodes = parse_key_values(*text);
    if (!nodes)
        return std::unexpected(fmt::format("{}: {}", path_to_utf8(manifest), nodes.error()));
    const KeyValue* state = find_key(*nodes, "AppState");
    // A missing AppState block, a missing installdir and an empty one all end in the same error
    // below.
    const KeyValue* dir = state ? find_key(state->children, "installdir") : nullptr;
    if (!dir || dir->value.empty())
        return std::unexpected(fmt::format("{} has no installdir", path_to_utf8(manifest)));
    return SteamApp{dir->value};
}

// The folder is not checked for existence; in this search check_install_folder does that later.
fs::path steam_app_folder(const fs::path& library, const SteamApp& app)
{
    return resolve_ignoring_case(library, fs::path("steamapps") / "common" / path_from_utf8(app.install_dir));
}

} // namespace pkg_assets::install

namespace pkg_assets::package_set {
namespace {

namespace fs = std::filesystem;

// Returns the value of the first line that starts with "Label=", in exactly that case and whatever
// section it stands in. A line with nothing after the equals sign gives an empty label; "unknown"
// is for text without such a line.
std::string label_of(std::string_view text)
{
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Lines are split at '\n', so text with "\r\n" endings leaves a '\r' to remove.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // A UTF-8 byte-order mark is an encoding mark, not text of the first line.
        if (at == 0 && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        const std::string_view trimmed = text::trim(line);
        if (trimmed.starts_with("Label="))
            return std::string(text::trim(trimmed.substr(6)));
        if (end == text.size())
            break;
        at = end + 1;
    }
    return "unknown";
}


// Turns each library into either a candidate folder or a note for the error message, in library
// order. A library that fails does not stop the others. Candidates are not verified here;
// find_install checks them.
void ask_steam(const std::vector<fs::path>& steam_roots, NotFound& not_found, std::vector<fs::path>& candidates)
{
    const auto libraries = install::steam_library_folders(steam_roots);
    if (!libraries) {
        not_found.steam_notes.push_back("not found (" + libraries.error() + ")");
        return;
    }
    if (libraries->empty())
        not_found.steam_notes.emplace_back("not found");
    for (const fs::path& library : *libraries) {
        const auto app = install::find_steam_app(library, install::steam_app_id);
        if (!app)
            not_found.steam_notes.push_back(platform::path_to_utf8(library) + ": " + app.error());
        else if (const auto* found = std::get_if<install::SteamApp>(&*app))
            candidates.push_back(install::steam_app_folder(library, *found));
        else
            not_found.steam_notes.push_back(
                fmt::format("{}: Bleakhaven (app {}) is not installed", platform::path_to_utf8(library),
                            install::steam_app_id));
    }
}

} // namespace

// The error is a reason to show in brackets. An empty reason means that Build.ini is simply
// missing, which the message in install_error_text already says.
std::expected<InstallInfo, std::string> check_install_folder(const fs::path& folder)
{
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Tested before the error code, which may also be set for a missing folder and would give a
    // less clear message.
    if (status.type() == fs::file_type::not_found)
        return std::unexpected("no such folder");
    if (error)
        return std::unexpected("the folder cannot be read: " + error.message());
    if (status.type() != fs::file_type::directory)
        return std::unexpected("it is not a folder");
    // Opened merely to find out whether the folder can be listed; its entries are not read.
    fs::directory_iterator listing(folder, error);
    if (error)
        return std::unexpected("the folder cannot be read: " + error.message());

    const auto text = files::read_text_file(install::resolve_ignoring_case(folder, fs::path("System") / "Build.ini"));
    if (!text) {
        if (text.error().problem == files::FileProblem::missing)
            return std::unexpected(std::string());
        // The system's text for an unreadable file needs a lead-in, while the text of other
        // problems follows the file name directly.
        return std::unexpected("System/Build.ini " + (text.error().problem == files::FileProblem::unreadable
                                                          ? "cannot be read: " + text.error().text
                                                          : text.error().text));
    }
    if (!text::is_valid_utf8(*text))
        return std::unexpected("System/Build.ini is not UTF-8 text");
    return InstallInfo{folder, label_of(*text)};
}

// For places that are only tried, where a failure means going on to the next one and the reason is
// not needed.
std::optional<InstallInfo> check_install_dir(const fs::path& folder)
{
    auto info = check_install_folder(folder);
    if (!info)
        return std::nullopt;
    return std::move(*info);
}

// A set BH_ROOT ends the search either way: a bad value is reported rather than replaced by
// another install. Without it, the first acceptable folder wins and the failed ones are collected
// in the order tried.
std::expected<InstallInfo, InstallError> find_install(const std::vector<fs::path>& steam_roots)
{
    if (const auto value = platform::env_var("BH_ROOT")) {
        auto info = check_install_folder(platform::path_from_utf8(*value));
        if (info)
            return std::move(*info);
        return std::unexpected(BadRoot{*value, std::move(info.error())});
    }
    NotFound not_found;
    // Relative, so it depends on the current working directory of the process.
    const fs::path reference("references/bleakhaven");
    not_found.tried.push_back(reference);
    if (auto info = check_install_dir(reference))
        return *info;
    std::vector<fs::path> candidates;
    ask_steam(steam_roots, not_found, candidates);
    for (const fs::path& candidate : candidates) {
        if (auto info = check_install_dir(candidate))
            return *info;
        not_found.tried.push_back(candidate);
    }
    return std::unexpected(std::move(not_found));
}

std::expected<InstallInfo, InstallError> find_install()
{
    return find_install(install::default_steam_roots());
}

namespace {

// Paths from the environment or Steam's files reach the terminal: control and
// other hidden characters are escaped there as in the log.
std::string shown(std::string_view value)
{
    return pkg_assets::text::has_hidden_character(value) ? pkg_assets::text::quoted(value) : std::string(value);
}

} // namespace

// Builds the message for the user. With BH_ROOT=/x and no such folder it reads "BH_ROOT=/x does
// not contain System/Build.ini (no such folder)".
std::string install_error_text(const InstallError& error)
{
    if (const auto* bad = std::get_if<BadRoot>(&error))
    {
        std::string text = "BH_ROOT=" + shown(bad->value) + " does not contain System/Build.ini";
        if (!bad->reason.empty())
            text += " (" + shown(bad->reason) + ")";
        return text;
    }
    // std::get throws if the variant holds another type, so a further kind of InstallError needs
    // its own branch before this line.
    const auto& not_found = std::get<NotFound>(error);
    std::string text = "Bleakhaven install not found. Tried:";
    for (const fs::path& folder : not_found.tried)
        text += "\n  " + shown(platform::path_to_utf8(folder));
    for (const std::string& note : not_found.steam_notes)
        text += "\n  Steam: " + shown(note);
    text += "\nSet BH_ROOT to the install folder.";
    return text;
}

} // namespace pkg_assets::package_set
