#pragma once
// The launcher's input: the scripted test actions of --input, turned into
// action texts that one interpreter works off in order.
#include "core/app.hpp"
#include "launcher/draw.hpp"
#include "launcher/run.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// What one run of the interpreter asks of the application.
struct ActionOutcome {
    bool exit = false; // the launcher ends (quit, or PLAY that ended it)
};

// Performs one test action: "set:KEY=VALUE" sets a choice, "click:ID" adds ID
// to `actions`, "dump" logs the last frame's hit boxes; anything else is
// refused. Every step is logged.
void perform_test_action(Launcher& launcher, const Hits& hits, std::string_view action,
                         std::vector<std::string>& actions);

// Interprets one action text: "play:X", "launch", "quit".
ActionOutcome interpret_action(Launcher& launcher, const Options& options, const Started& started,
                               std::string_view action);

// The update system: the test actions due in this frame, then the actions.
void input(core::ResMut<Launcher> launcher, core::Res<Options> options, core::Res<core::FrameCount> frames,
           core::Res<Started> started, core::Res<Hits> hits, core::MessageWriter<core::AppExit> exit);

} // namespace launcher
