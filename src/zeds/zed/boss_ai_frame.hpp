#pragma once
// The boss's own stages of the zed AI frame: its shows and knock-down, the
// brain's per-frame step with the attack answers, the actions it plays out
// while busy, and the escape to a hiding spot that ends in a heal.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>

#include "world/nav.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed::boss_ai {

// The named line the boss calls out when it runs off to heal.
inline constexpr std::string_view SAVE_ME = "DU_RedivezIzaruRir.Patriarch.Vod_SaveMe";

// Entrance or victory laugh asked, then a pending knock-down: both may put the
// boss in BossBusy. Runs with the frame's state rules.
void boss_shows_and_knockdown(Zed& zed, const ZedClass& zed_class);

// The hit times of the boss's own two melee attacks as the attack plays
// (progress as a fraction of it); false for any other attack, which hits by
// the ordinary rules.
bool boss_melee_hits(Zed& zed, const ZedClass& zed_class, think::ThinkFrame& frame, const think::Target& target,
                     float progress);

// Starts the plain or the strong melee attack at a target close by (`d2` in
// served units); true when one started.
bool boss_melee_start(Zed& zed, const ZedClass& zed_class, const think::Target& target, float d2);

// The brain's clocks, the sneak machine and the attack decision, in the
// movement frame after the attack starts.
void boss_brain_step(Zed& zed, const ZedClass& zed_class, think::ThinkFrame& frame);

// One frame of the action the boss plays out in BossBusy.
void boss_busy_frame(Zed& zed, const ZedClass& zed_class, think::ThinkFrame& frame);

// The escape: picks a hiding spot, keeps the boss cloaked on its way, and
// starts the heal there. The point to run to (engine units), or nothing.
std::optional<glm::vec3> boss_escape(Zed& zed, const ZedClass& zed_class, glm::vec3 target, float dt,
                                     const world::nav::NavNetwork* nav, const world::physics::PhysicsWorld* physics);

} // namespace zeds::zed::boss_ai
