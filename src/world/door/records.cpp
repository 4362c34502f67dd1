// The door and mover records: kinds, the fresh run-time state, the event line
// every door system writes, and the small shared rules.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "base/event_log.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/door.hpp"

namespace world::door {
namespace {

// Builds a mover's run-time state from its map record and turns that state into log text. The
// label table below serves both directions: map state names are matched against it and kinds are
// printed from it. new_mover_state poses a mover at its starting key, and the event functions
// later print whatever pose, key and flags the mover then has. The touch and open tests at the end
// read their arguments and change nothing.
struct KindName {
    MoverKind kind;
    std::string_view label;
};

// A kind with no row here prints as not_simulated, and a new row also needs the array size raised.
constexpr std::array<KindName, 9> KIND_NAMES{{
    {MoverKind::TriggerOpenTimed, "TriggerOpenTimed"},
    {MoverKind::BumpOpenTimed, "BumpOpenTimed"},
    {MoverKind::StandOpenTimed, "StandOpenTimed"},
    {MoverKind::TriggerToggle, "TriggerToggle"},
    {MoverKind::TriggerControl, "TriggerControl"},
    {MoverKind::WasTriggerControl, "WasTriggerControl"},
    {MoverKind::WasOpenTimedMover, "WasOpenTimedMover"},
    {MoverKind::ConstantLoop, "ConstantLoop"},
    {MoverKind::NotSimulated, "not_simulated"},
}};

std::string triple(glm::vec3 v) { return fmt::format("({}, {}, {})", whole_number_text(v.x), whole_number_text(v.y), whole_number_text(v.z)); }

} // namespace

std::string whole_number_text(float value)
{
    // Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives
    // 4.
    const float r = std::nearbyint(value);
    // Negative zero compares equal to 0.0f, so -0.4 prints as 0 and not as -0.
    return fmt::format("{:.0f}", r == 0.0f ? 0.0f : r);
}

std::string_view kind_label(MoverKind kind)
{
    for (const KindName& entry : KIND_NAMES)
        if (entry.kind == kind)
            return entry.label;
    return "not_simulated";
}

MoverKind kind_from_initial_state(std::string_view initial_state)
{
    // The two Was kinds are not tried, so a map state with one of those names ends as
    // NotSimulated, like an unknown or empty one.
    for (const MoverKind kind : {MoverKind::TriggerOpenTimed, MoverKind::BumpOpenTimed, MoverKind::StandOpenTimed,
                                 MoverKind::TriggerToggle, MoverKind::TriggerControl, MoverKind::ConstantLoop})
        if (pkg_assets::text::equals_ignoring_ascii_case(initial_state, kind_label(kind)))
            return kind;
    return MoverKind::NotSimulated;
}

bool is_open_timed(MoverKind kind)
{
    return kind == MoverKind::TriggerOpenTimed || kind == MoverKind::BumpOpenTimed ||
           kind == MoverKind::StandOpenTimed;
}

MoverState new_mover_state(const MoverRecord& record, core::Entity entity, std::optional<core::Entity> collider)
{
    MoverState mover;
    mover.record = record;
    mover.entity = entity;
    mover.collider = collider;
    // Capped before it indexes the key arrays: a key_number of 200 starts the mover at key 23.
    const std::uint8_t k = std::min<std::uint8_t>(record.key_number, 23);
    const glm::vec3 offset = record.key_positions[k];
    const auto& turn = record.key_rotations[k];
    mover.kind = kind_from_initial_state(record.initial_state);
    mover.passes_keys = !pkg_assets::text::equals_ignoring_ascii_case(record.class_name, "BHElevator");
    mover.holdable = !record.plain_mover && !record.trader_door;
    mover.pos = record.base_position + offset;
    // Summed in 64 bits before the conversion to float. The angle is not wrapped: 60000 plus 10000
    // stays 70000.
    mover.rot = {static_cast<float>(std::int64_t{record.base_rotation.pitch} + turn.pitch),
                 static_cast<float>(std::int64_t{record.base_rotation.yaw} + turn.yaw),
                 static_cast<float>(std::int64_t{record.base_rotation.roll} + turn.roll)};
    // Previous pose and key equal the current ones, so a fresh mover has no distance left to
    // travel.
    mover.from_pos = mover.pos;
    mover.from_rot = mover.rot;
    mover.key = k;
    mover.prev_key = k;
    return mover;
}

std::string mover_event_fields(const MoverState& mover, std::string_view event, std::string_view by)
{
    const bool plain = mover.record.plain_mover;
    std::string fields = fmt::format("{}={} event={} by={}", plain ? "name" : "door",
                                     havenrun::field_value(mover.record.object_name), event, by);
    if (plain)
        fields += fmt::format(" state={} clock={:.3f}", kind_label(mover.kind), mover.clock);
    fields += fmt::format(" key={} prev_key={} pos={}", mover.key, mover.prev_key, triple(mover.pos));
    // Plain movers print the whole rotation, doors only yaw, which is the y part of rot.
    if (plain)
        fields += " rot=" + triple(mover.rot);
    else
        fields += " yaw=" + whole_number_text(mover.rot.y);
    fields += mover.closed ? " closed=true" : " closed=false";
    if (mover.kind == MoverKind::TriggerControl)
        fields += fmt::format(" count={}", mover.trigger_count);
    return fields;
}

void log_mover_event(const MoverState& mover, std::string_view event, std::string_view by)
{
    havenrun::write_event(mover.record.plain_mover ? "mover" : "door", mover_event_fields(mover, event, by));
}

void name_unless_none(std::vector<FiredEvent>& list, std::string_view name, bool trigger)
{
    if (name.empty() || pkg_assets::text::equals_ignoring_ascii_case(name, "none"))
        return;
    list.push_back({std::string(name), trigger});
}

std::vector<std::string> parse_mover_trace_list(std::string_view value)
{
    std::vector<std::string> names;
    // Handles one piece per pass and skips empty ones: "DoorA,,DOORB" gives doora and doorb. Names
    // are lowered because build_doors compares them with lowered object names.
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view piece = pkg_assets::text::trim(value.substr(0, comma));
        if (!piece.empty())
            names.push_back(pkg_assets::text::ascii_lower(piece));
        // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing
        // and loop forever.
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return names;
}

std::vector<std::string> mover_trace_list()
{
    const char* value = std::getenv("BH_MOVER_TRACE");
    return value ? parse_mover_trace_list(value) : std::vector<std::string>{};
}

bool touches_trigger(glm::vec3 pawn, float radius, float half_height, const DoorTrigger& trigger)
{
    const glm::vec3 at = trigger.record.location;
    const float vertical = std::abs(pawn.z - at.z);
    const float horizontal = std::hypot(pawn.x - at.x, pawn.y - at.y);
    // Overlap of two upright cylinders, with strict limits: for radii 80 and 20, a distance of 99
    // touches and 100 does not.
    return vertical < trigger.record.collision_height + half_height &&
           horizontal < trigger.record.collision_radius + radius;
}

bool door_is_open(const MoverState& mover)
{
    if (mover.phase == MoverPhase::Opening || mover.phase == MoverPhase::StayOpen)
        return true;
    // A closing door counts as not open whatever its key. In the remaining phases the key decides:
    // Idle at key 1 is open, Idle at key 0 is not.
    return mover.phase != MoverPhase::Closing && mover.phase != MoverPhase::AfterClose && mover.key != 0;
}

} // namespace world::door
