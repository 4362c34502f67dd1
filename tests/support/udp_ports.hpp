#pragma once
// A free UDP port P whose neighbour P + 1 is free too: a game port with room
// for its join query, for tests that host on the loopback interface.
#include <cstdint>

namespace test_ports {

std::uint16_t free_game_port();

} // namespace test_ports
