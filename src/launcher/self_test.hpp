#pragma once
// What a scripted launcher run leaves in its log: every choice at the start and
// each change after, and the end at the frame limit.
#include "core/app.hpp"
#include "launcher/run.hpp"

namespace launcher {

// Logs every choice on the first call ("launcher_choice"), then each changed
// one ("launcher_change"); a change clears the status line.
void log_choice_changes(Launcher& launcher);

void log_changes(core::ResMut<Launcher> launcher);

// Ends the launcher in the first frame whose number reaches --frames.
void test_end(core::Res<Options> options, core::Res<core::FrameCount> frames, core::MessageWriter<core::AppExit> exit);

} // namespace launcher
