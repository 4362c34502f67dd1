#pragma once
// "Check host": asks the typed address what it plays on a thread of its own
// and shows the answer as one line; the screen never waits for the network.
#include "core/app.hpp"
#include "launcher/state.hpp"
#include "net/query.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

// The line shown for an answer: the summary, or the version message when the
// host speaks another protocol.
std::string host_answer_text(const net::query::HostInfo& info);

// Starts a check of the trimmed address (an empty one only sets the status
// line); a pending check's slot is dropped and its answer goes nowhere.
void start_host_check(Launcher& launcher);

// One frame: an edited address abandons the check and its line; an arrived
// result becomes the line and "launcher_host_check".
void take_host_check(Launcher& launcher);

// PLAY's pre-check of options that name a host, on a thread of its own
// because the game's parser looks the name up: the options, the choices PLAY
// saw (a change of any abandons the check) and the slot of its verdict.
struct PlayCheck {
    std::vector<std::string> args;
    Choices choices;
    struct Slot {
        std::mutex lock;
        std::optional<std::optional<std::string>> verdict; // set once done: the refusal, or none
    };
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

// Starts the pre-check of `args` for the launcher's installed maps; a
// pending one is dropped.
void start_play_check(Launcher& launcher, std::vector<std::string> args);

struct CheckedPlay {
    std::vector<std::string> args;
    std::optional<std::string> refusal;
};
// One frame: a pending pre-check whose choices changed is abandoned; a
// finished one is handed back for PLAY to go on.
std::optional<CheckedPlay> take_play_check(Launcher& launcher);

struct Options;
struct Started;

// The host check's and the PLAY pre-check's answers, every frame.
void poll_host_check(core::ResMut<Launcher> launcher, core::Res<Options> options, core::Res<Started> started,
                     core::MessageWriter<core::AppExit> exit);

} // namespace launcher
