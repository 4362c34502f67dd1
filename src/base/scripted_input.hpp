#pragma once
// The frame-scripted --input list as every feature reads it: the steps and
// the texts due in one frame.
#include "base/options.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace havenrun {

// The actions of --input, each a frame number and a trimmed, lower-case text.
// Systems act on an action in the frame whose frame counter equals its number.
struct ScriptedInput {
    std::vector<InputStep> steps;
};

// The texts scheduled for this frame, in list order.
inline std::vector<std::string_view> actions_at(const ScriptedInput& input, std::uint32_t frame)
{
    std::vector<std::string_view> out;
    for (const InputStep& step : input.steps)
        if (step.frame == frame)
            out.push_back(step.action);
    return out;
}

} // namespace havenrun
