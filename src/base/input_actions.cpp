/*
 * Keeps one list of known action words as a resource of the app and checks scripted input steps
 * against it. Both registration overloads append to that list, while the lookup and the warning
 * pass only read it, so a word added after the warning pass cannot silence it.
 */
#include "base/input_actions.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace havenrun {

namespace {

// Runs on each registration, so no module has to set the list up first.
InputActionWords& words_of(core::App& app)
{
    app.init_resource<InputActionWords>();
    return app.world().resource_mut<InputActionWords>();
}

bool covers(std::string_view word, std::string_view action)
{
    // Case counts here: steps arrive lower-cased, so a word with a capital letter matches none of
    // them.
    return word.ends_with(':') ? action.starts_with(word) : action == word;
}

} // namespace

void know_input_actions(core::App& app, std::initializer_list<std::string_view> words)
{
    InputActionWords& known = words_of(app);
    for (const std::string_view word : words)
        known.words.emplace_back(word);
}

void know_input_actions(core::App& app, std::span<const std::string> words)
{
    InputActionWords& known = words_of(app);
    known.words.insert(known.words.end(), words.begin(), words.end());
}

bool knows_input_action(const InputActionWords& known, std::string_view action)
{
    return std::ranges::any_of(known.words, [&](const std::string& word) { return covers(word, action); });
}

std::vector<InputStep> unknown_input_actions(const InputActionWords& known, std::span<const InputStep> steps)
{
    std::vector<InputStep> unknown;
    for (const InputStep& step : steps) {
        // Keeps the first step of a repeated action: "jump" at frames 10 and 40 is reported once,
        // with frame 10.
        const bool named = std::ranges::any_of(unknown, [&](const InputStep& seen) { return seen.action == step.action; });
        if (!named && !knows_input_action(known, step.action))
            unknown.push_back(step);
    }
    return unknown;
}

void warn_of_unknown_input_actions(const InputActionWords& known, std::span<const InputStep> steps, std::FILE* err)
{
    for (const InputStep& step : unknown_input_actions(known, steps)) {
        const std::string action = field_value(step.action);
        fmt::print(err, "warning: --input action {} (frame {}) is known to no part of the program; it does nothing\n",
                   action, step.frame);
        write_event("input_action_unknown", fmt::format("action={} frame={}", action, step.frame));
    }
    std::fflush(err);
}

} // namespace havenrun
