/*
 * Takes a log line apart for tests. parse_line checks the time and event name, has words_of split
 * the rest, and sorts each word into a key=value field or a loose word. only_inside_quotes works
 * on the raw line with its own quote tracking.
 */
#include "support/log_fields.hpp"

#include <algorithm>

namespace test_log {
namespace {

bool is_key_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits the fields text at blanks outside quotes, brackets and parentheses.
std::expected<std::vector<std::string>, std::string> words_of(std::string_view text)
{
    // The text `a=1 list=[x y] hint` gives the three words `a=1`, `list=[x y]` and `hint`. Quotes,
    // brackets and backslashes stay in the words as written.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            word += c;
            // The character after a backslash is taken along unseen, so an escaped quote does not
            // end the quoted text.
            if (c == '\\' && i + 1 < text.size())
                word += text[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        // Runs of blanks yield no empty words. Inside brackets a blank falls through and is kept.
        if (c == ' ' && depth == 0) {
            if (!word.empty())
                words.push_back(std::exchange(word, {}));
            continue;
        }
        // Quoted text never gets here, so brackets within quotes do not count. One depth serves
        // both kinds of bracket, without checking that they pair up.
        if (c == '"')
            quoted = true;
        else if (c == '[' || c == '(')
            ++depth;
        else if ((c == ']' || c == ')') && --depth < 0)
            return std::unexpected("a bracket closes that never opened");
        word += c;
    }
    if (quoted)
        return std::unexpected(std::string("a quote stays open"));
    if (depth != 0)
        return std::unexpected(std::string("a bracket stays open"));
    if (!word.empty())
        words.push_back(word);
    return words;
}

} // namespace

std::vector<std::string> LoggedEvent::keys() const
{
    std::vector<std::string> out;
    for (const auto& [key, value] : fields)
        out.push_back(key);
    return out;
}

std::expected<LoggedEvent, std::string> parse_line(std::string_view line)
{
    if (!line.starts_with("t="))
        return std::unexpected(std::string("no time"));
    const std::size_t name_at = line.find(" event=");
    if (name_at == std::string_view::npos)
        return std::unexpected(std::string("no event name"));
    // 7 is the length of " event=" with its leading blank.
    const std::size_t name_from = name_at + 7;
    const std::size_t blank = line.find(' ', name_from);
    LoggedEvent event;
    event.name = std::string(line.substr(name_from, blank == std::string_view::npos ? blank : blank - name_from));
    if (event.name.empty() || !std::ranges::all_of(event.name, is_key_char))
        return std::unexpected("the event name is not snake_case: " + event.name);
    // An event without fields is valid.
    if (blank == std::string_view::npos)
        return event;
    const auto words = words_of(line.substr(blank + 1));
    if (!words)
        return std::unexpected(words.error());
    for (const std::string& word : *words) {
        // The first "=" splits the word, so a value may contain more of them: `expr=a=b` has the
        // value `a=b`. A word with an empty key or a capital in it, as `Foo=1`, goes to `loose`.
        const std::size_t eq = word.find('=');
        const bool pair = eq != std::string::npos && eq > 0 &&
                          std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(eq), is_key_char);
        if (pair)
            event.fields.emplace_back(word.substr(0, eq), word.substr(eq + 1));
        else
            event.loose.push_back(word);
    }
    return event;
}

// Also true when `text` does not occur at all. The check comes before the quote state changes, so
// a match that begins at an opening quote counts as outside.
bool only_inside_quotes(std::string_view line, std::string_view text)
{
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!quoted && line.substr(i).starts_with(text))
            return false;
        if (quoted && line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            quoted = !quoted;
    }
    return true;
}

} // namespace test_log
