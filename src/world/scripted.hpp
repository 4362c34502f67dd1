#pragma once
// The level's scripted sequences, conditions and relays as the trigger graph
// holds them. Scripts are not read yet: a level's list is empty.
#include <cstdint>
#include <string>
#include <vector>

namespace world::scripted {

// One scripted trigger's script.
struct Script {
    std::string name;
};

struct ScriptedSequences {
    std::vector<Script> scripts;
};

} // namespace world::scripted
