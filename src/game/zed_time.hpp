#pragma once
// Zed time as the host commands it: what a host sends every client to start,
// stretch and end the slow motion that the host alone decides.
#include <string>
#include <variant>

namespace game::zed_time {

namespace command {
// Zed time starts with `left` seconds to run.
struct Start {
    float left = 0.0f;
    std::string reason;
    friend bool operator==(const Start&, const Start&) = default;
};
// Zed time runs on with the `left` seconds the host had left.
struct SpeedUp {
    float left = 0.0f;
    friend bool operator==(const SpeedUp&, const SpeedUp&) = default;
};
struct End {
    friend bool operator==(const End&, const End&) = default;
};
} // namespace command

using ZedTimeCommand = std::variant<command::Start, command::SpeedUp, command::End>;

} // namespace game::zed_time
