#pragma once
// Client puppets: the host's zeds as the client shows them.
#include <glm/vec3.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "net/protocol/messages.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::net {

// One host zed's newest state, its motion interpolated (engine units, served yaw).
struct PuppetState {
    ::net::protocol::ZedEntry entry;
    glm::vec3 position{0.0f};
    float yaw = 0.0f;
    glm::vec3 velocity{0.0f};
};

// The host's zeds as the network play last heard of them.
struct PuppetFeed {
    std::map<std::uint32_t, PuppetState> zeds;
    std::optional<std::set<std::uint32_t>> alive; // the ids the host last listed
    double at = 0.0;
};

// When a puppet was last asked for each host zed (real-clock seconds).
struct PuppetRequests {
    std::unordered_map<std::uint32_t, double> requested;
    double last_status = 0.0;
};

// Applies one host entry and the interpolated motion to a puppet; the words
// of what changed ("headless", "dead", "cloaked=…", "raging=…").
std::vector<std::string> apply_zed_snapshot(Zed& zed, const ::net::protocol::ZedEntry& entry, glm::vec3 position,
                                            float yaw, glm::vec3 velocity, const ZedClass& zed_class);

// Asks for missing puppets, updates the present ones and kills vanished ones.
void drive_puppets(core::Res<core::Time<core::Real>> time, core::Res<PuppetFeed> feed,
                   std::optional<core::Res<ZedClasses>> classes, core::Query<Zed&> zeds,
                   core::MessageWriter<SpawnPuppet> spawns, core::Local<PuppetRequests> local);

} // namespace zeds::zed::net
