#pragma once
// The action words of --input that the program knows. Each module whose systems
// act on scripted actions names its words when its plugin is built; after the
// assembly the program warns of every action no module knows, since it would
// silently do nothing.
#include "core/app.hpp"
#include "base/options.hpp"

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havenrun {

// A word that ends in ":" names a family: every action that starts with it
// ("key:" covers "key:w"); any other word is matched whole.
struct InputActionWords {
    std::vector<std::string> words;
};

// Adds a module's words to the app's list.
void know_input_actions(core::App& app, std::initializer_list<std::string_view> words);
void know_input_actions(core::App& app, std::span<const std::string> words);

bool knows_input_action(const InputActionWords& known, std::string_view action);

// The first step of each distinct action that no word covers, in --input order.
std::vector<InputStep> unknown_input_actions(const InputActionWords& known, std::span<const InputStep> steps);

// One "warning:" line on `err` and one event for each unknown action of `steps`.
void warn_of_unknown_input_actions(const InputActionWords& known, std::span<const InputStep> steps, std::FILE* err);

} // namespace havenrun
