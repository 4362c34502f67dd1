#pragma once
// Pain volumes and kill heights hurting the player and zeds: a pain-causing
// physics volume hurts every pawn inside it on entry and then once a second;
// below its zone's kill height a pawn has fallen out of the world and is
// dealt a killing blow.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "game/combat.hpp"
#include "player/walk.hpp"
#include "world/physvol.hpp"
#include "world/zones.hpp"
#include "zeds/ragdoll.hpp"
#include "zeds/zed.hpp"

namespace player::pain {

// Per map: inserted by the level loader, reset at unload. `fallen` holds the
// zeds already dealt the kill height's blow, so each is dealt it once.
struct PainVolumes {
    std::vector<world::physvol::PainVolume> volumes;
    std::unordered_set<core::Entity> fallen;
};

// Damage the level deals a zed: "fell_out_of_world", "pain_volume", "crushed".
struct LevelDamageZed {
    std::string_view reason;
    core::Entity zed;
    float damage = 0.0f;
};

// A zone's kill height at a point; outside every known zone -10000, plain, hard, "?".
struct KillHeight {
    std::uint64_t zone = 0;
    std::string_view name = "?";
    float kill_z = -10000.0f; // served Z
    std::uint8_t kind = 0;    // 1 lava, 2 suicide
    bool soft = false;
};
KillHeight kill_height_at(const world::zones::Zones& zones, const glm::vec3& served);
// The height below which a pawn falls out: a soft kill height lets a pawn
// that is not walking fall 2500 units further.
float kill_limit(const KillHeight& height, bool walking);

using WalkerQuery = core::Query<const walk::Walker&>;
using ZedQuery = core::Query<core::Entity, const zeds::zed::Zed&, core::Maybe<const zeds::ragdoll::RagdollState&>>;

// One frame of both rules: the kill heights, then every pain volume in order.
void pain_and_kill_z(core::Res<core::Time<>> time, core::ResMut<PainVolumes> pain,
                     std::optional<core::Res<world::zones::Zones>> zones,
                     std::optional<core::Res<game::combat::PlayerHealth>> health, WalkerQuery walkers, ZedQuery zeds,
                     core::Query<const core::Transform&> bodies,
                     core::MessageWriter<game::combat::PlayerDamaged> player_damage,
                     core::MessageWriter<LevelDamageZed> zed_damage);

struct PainPlugin {
    void build(core::App& app) const;
};

} // namespace player::pain
