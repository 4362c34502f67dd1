/*
 * Checks which input action names count as known and how the others are reported. Registered names
 * gather in one InputActionWords resource, which knows_input_action searches and
 * warn_of_unknown_input_actions holds the input steps against.
 */
#include "base/input_actions.hpp"

#include "base/event_log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace havenrun {
namespace {

TEST(InputActions, WordsAndFamiliesCoverTheirActions)
{
    core::App app;
    know_input_actions(app, {"fire", "key:"});
    // A second call must add to the first call's words, not replace them.
    know_input_actions(app, std::vector<std::string>{"spawn_clot"});
    const InputActionWords& known = app.world().resource<InputActionWords>();
    struct Case {
        const char* action;
        bool known;
    };
    // "key:" covers a family, matching itself and whatever follows the colon, but not "key". A
    // word without a colon must match whole.
    const Case cases[] = {
        {"fire", true},        {"key:w", true},  {"key:", true},     {"spawn_clot", true},
        {"fire_down", false},  {"key", false},   {"spawn_", false},  {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(knows_input_action(known, c.action), c.known);
    }
}

TEST(InputActions, EachUnknownActionIsNamedOnceInTheTerminalAndTheLog)
{
    InputActionWords known{{"fire"}};
    // The repeated jump is reported once, with its first frame. The escape character must come out
    // as visible text, so that it cannot drive the terminal.
    const std::vector<InputStep> steps{{2, "fire"}, {3, "jump"}, {4, "bell\x1b[2j"}, {5, "jump"}};
    const auto events = capture_events();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    warn_of_unknown_input_actions(known, steps, err);
    // C requires repositioning between writing and reading the same stream.
    std::rewind(err);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), err));
    std::fclose(err);
    EXPECT_EQ(text, "warning: --input action jump (frame 3) is known to no part of the program; it does nothing\n"
                    "warning: --input action \"bell\\u{1b}[2j\" (frame 4) is known to no part of the program; it does "
                    "nothing\n");
    EXPECT_EQ(events.fields_of("input_action_unknown"),
              (std::vector<std::string>{"action=jump frame=3", "action=\"bell\\u{1b}[2j\" frame=4"}));
}

} // namespace
} // namespace havenrun
