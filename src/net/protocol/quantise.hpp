#pragma once
// The roundings with which the network builders turn engine values into the
// whole numbers of zed snapshots. Every one is defined for every input:
// out-of-range values saturate, and NaN or an infinity gives 0.
#include <glm/vec3.hpp>

#include <cstdint>

namespace net::protocol {

// A zed's position in half served-game units (served X, Y, Z) from engine
// coordinates: each divided by 0.02, doubled, rounded half away from zero.
glm::ivec3 zed_position(glm::vec3 engine);
// A heading in rotator units (65536 a turn) into 0..65535: the value modulo
// 65536 with its sign kept, negatives moved up a turn, clamped, cut toward zero.
std::uint16_t zed_yaw(float rotator_units);
// Seconds as hundredths, cut toward zero; negative times give 0.
std::uint32_t hundredths(float seconds);
// Health as tenths, rounded up; negative health gives 0.
std::uint32_t tenths_up(float health);

} // namespace net::protocol
