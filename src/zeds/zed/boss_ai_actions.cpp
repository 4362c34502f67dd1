/*
 * Turns queued orders into pending flags on a boss's brain, which the boss's own frame later plays
 * out and clears.
 */
#include "zeds/zed/boss_ai_actions.hpp"

namespace zeds::zed::think {

bool apply_boss_action(Zed& zed, const BossAction& action)
{
    if (!zed.boss)
        return false;
    if (action.action == BossActionKind::Entrance)
        zed.boss->entrance_pending = true;
    else
        zed.boss->victory_pending = true;
    return true;
}

void boss_actions(core::MessageReader<BossAction> actions, core::Query<Zed&> zeds)
{
    for (const BossAction& action : actions.read())
        for (Zed& zed : zeds)
            if (zed.id == action.id) {
                apply_boss_action(zed, action);
                // Stops at the first match even when that zed has no brain, so the order is then
                // dropped.
                break;
            }
}

} // namespace zeds::zed::think
