// Bumps into plain movers and pawns standing on them: the walk system reports
// them, the movers' state machines open for them.
#include <fmt/format.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"

namespace world::door {

// Turns the frame's reports of pawns standing on movers and bumping into them into input for the
// movers' state machines. mover_contacts reads both message queues and, unless this is a client,
// hands them to apply_mover_contacts, which sorts the standers by mover and passes them on before
// it goes through the bumps. Zeds are marked apart from other instigators in both.
void apply_mover_contacts(Doors& doors, const std::vector<MoverStand>& stands, const std::vector<MoverBump>& bumps)
{
    std::vector<std::vector<Stander>> standers(doors.movers.size());
    for (const MoverStand& stand : stands) {
        if (stand.mover >= standers.size())
            continue;
        std::vector<Stander>& list = standers[stand.mover];
        // Several reports of one instigator on the same mover count as one stander.
        const bool listed = std::ranges::any_of(list, [&](const Stander& s) { return s.instigator == stand.instigator; });
        if (!listed)
            list.push_back({stand.instigator, stand.instigator.kind != events::Instigator::Kind::Zed});
    }
    // Movers nobody stands on get their empty list too, so a pawn that has left drops out.
    for (std::size_t i = 0; i < doors.movers.size(); ++i)
        update_standers(doors.movers[i], standers[i]);
    for (const MoverBump& bump : bumps) {
        if (bump.mover >= doors.movers.size())
            continue;
        MoverState& mover = doors.movers[bump.mover];
        if (!bump_mover(mover, bump.instigator, bump.instigator.kind != events::Instigator::Kind::Zed))
            continue;
        havenrun::write_event("mover_bump", fmt::format("name={} pawn={} state={}", havenrun::field_value(mover.record.object_name),
                                                        events::instigator_text(bump.instigator),
                                                        kind_label(mover.kind)));
    }
}

void mover_contacts(core::MessageReader<MoverStand> stands, core::MessageReader<MoverBump> bumps,
                    core::Res<DoorNet> net, core::ResMut<Doors> doors)
{
    std::vector<MoverStand> stand_list;
    // Read before the role check, so a client uses up its messages as well.
    for (const MoverStand& stand : stands.read())
        stand_list.push_back(stand);
    std::vector<MoverBump> bump_list;
    for (const MoverBump& bump : bumps.read())
        bump_list.push_back(bump);
    // On a client the host's door states drive the movers.
    if (net->role != DoorRole::Client)
        apply_mover_contacts(*doors, stand_list, bump_list);
}

} // namespace world::door
