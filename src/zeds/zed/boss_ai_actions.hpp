#pragma once
// The wave game's orders to the boss: its entrance and its victory laugh.
#include "core/message.hpp"
#include "core/query.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::think {

// Marks the order on the boss's brain; false for a zed without one.
bool apply_boss_action(Zed& zed, const BossAction& action);

// Each order goes to the first zed with its id; orders for no zed, or for a
// zed that is no boss, are dropped. The boss's frame plays them.
void boss_actions(core::MessageReader<BossAction> actions, core::Query<Zed&> zeds);

} // namespace zeds::zed::think
