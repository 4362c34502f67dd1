/*
 * Turns map actors at a fixed rate per axis, but only while they are in view or were until a
 * moment ago. Each frame spin_actors advances the shared clock, step_spinners turns the integer
 * rotations, and the entities of those that changed get new transforms from spinner_placements.
 * The integer rotation is the lasting state and transforms are derived from it, so rounding in the
 * quaternions does not build up. Logging runs last and uses the same clock.
 */
#include "world/spin.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

namespace world::spin {
namespace {

// Only the spinner's name is lowered here, so the entries of trace_names must already be lower
// case to match.
bool traced(const Spinners& spinners, const Spinner& spinner)
{
    const std::string name = pkg_assets::properties::lower_ascii(spinner.name);
    return std::ranges::find(spinners.trace_names, name) != spinners.trace_names.end();
}

void log_trace(const Spinners& spinners, const Spinner& s)
{
    havenrun::write_event(
        "spin_trace",
        fmt::format("name={} class={} clock={:.3f} rot=({}, {}, {}) rate=({}, {}, {}) seen_ago={:.2f} "
                    "turned_for={:.3f}",
                    havenrun::field_value(s.name), havenrun::field_value(s.class_name), spinners.clock,
                    s.rotation[0], s.rotation[1], s.rotation[2], s.rate[0], s.rate[1], s.rate[2],
                    spinners.clock - s.last_seen, s.turned_for));
}

} // namespace

// Angles wrap at 65536 per full turn. A rate of 200 over 0.5 s is a step of 100, which takes 65500
// to 64; a step of -100 takes 50 to 65486. A zero step leaves its axis untouched, and the result
// is true only if a stored value differs.
bool turn_rotation(std::array<std::int32_t, 3>& rotation, const std::array<std::int32_t, 3>& rate, float dt)
{
    bool changed = false;
    for (std::size_t i = 0; i < rotation.size(); ++i) {
        const std::int32_t step = pkg_assets::saturating_cast<std::int32_t>(static_cast<float>(rate[i]) * dt);
        if (step == 0)
            continue;
        const std::int32_t turned =
            static_cast<std::int32_t>((std::int64_t{rotation[i]} + std::int64_t{step}) & 0xFFFF);
        changed = changed || turned != rotation[i];
        rotation[i] = turned;
    }
    return changed;
}

SpinStep step_spinners(Spinners& spinners, float dt, const std::function<bool(const Spinner&)>& seen)
{
    SpinStep step;
    // The clock moves before the sight test, so a spinner seen now has an age of exactly 0. One
    // unseen for longer than the grace time keeps its rotation and later resumes from there
    // without catching up.
    spinners.clock += dt;
    for (std::size_t i = 0; i < spinners.entries.size(); ++i) {
        Spinner& spinner = spinners.entries[i];
        if (seen(spinner))
            spinner.last_seen = spinners.clock;
        if (spinners.clock - spinner.last_seen > SEEN_GRACE_SECONDS)
            continue;
        ++step.turning;
        spinner.turned_for += dt;
        if (turn_rotation(spinner.rotation, spinner.rate, dt))
            step.changed.push_back(i);
    }
    return step;
}

std::vector<Placement> spinner_placements(const Spinner& spinner)
{
    const auto& r = spinner.rotation;
    const glm::quat q = world::map::rotator_to_quat(r[0], r[1], r[2]);
    std::vector<Placement> out;
    // Places the mesh so that its scaled, rotated pivot lands on the location. Unrotated, with a
    // pivot at x = 2 and a scale of 3, the origin sits 6 below the location on x. The empty scale
    // leaves the entity's own scale as it is.
    const glm::vec3 own = spinner.location - q * (spinner.pivot_offset * spinner.scale);
    for (const core::Entity entity : spinner.entities)
        out.push_back({entity, q, own, std::nullopt});
    for (const SpinAttachment& attachment : spinner.attachments)
        for (const core::Entity entity : attachment.entities)
            out.push_back({entity, q * attachment.rotation, spinner.location + q * attachment.offset, attachment.scale});
    return out;
}

// The next due time counts from the current clock, so a long frame gives one record rather than a
// burst to catch up.
void log_spinners(Spinners& spinners, std::size_t turning)
{
    if (spinners.clock >= spinners.next_summary) {
        spinners.next_summary = spinners.clock + SUMMARY_INTERVAL_SECONDS;
        havenrun::write_event("spin_actors", fmt::format("clock={:.3f} actors={} turning={}", spinners.clock,
                                                         spinners.entries.size(), turning));
    }
    if (spinners.trace_names.empty() || spinners.clock < spinners.next_trace)
        return;
    spinners.next_trace = spinners.clock + TRACE_INTERVAL_SECONDS;
    for (const Spinner& spinner : spinners.entries)
        if (traced(spinners, spinner))
            log_trace(spinners, spinner);
}

void spin_actors(core::Res<core::Time<>> time, core::ResMut<Spinners> spinners,
                 core::Query<const render::gpu::ViewVisibility&> visibility, core::Query<core::Transform&> transforms)
{
    if (spinners->entries.empty())
        return;
    // Only the spinner's own entities are asked; a visible attachment alone does not keep it
    // turning.
    const auto seen = [&](const Spinner& spinner) {
        return std::ranges::any_of(spinner.entities, [&](core::Entity e) {
            const render::gpu::ViewVisibility* view = visibility.get(e);
            return view && view->visible;
        });
    };
    const SpinStep step = step_spinners(*spinners, time->delta_seconds(), seen);
    // Spinners whose rotation did not change are not written, and an entity without a transform is
    // skipped.
    for (const std::size_t index : step.changed)
        for (const Placement& p : spinner_placements(spinners->entries[index]))
            if (core::Transform* transform = transforms.get(p.entity)) {
                transform->rotation = p.rotation;
                transform->translation = p.translation;
                if (p.scale)
                    transform->scale = *p.scale;
            }
    log_spinners(*spinners, step.turning);
}

void SpinPlugin::build(core::App& app) const
{
    app.init_resource<Spinners>();
    world::map_change::reset_on_map_unload<Spinners>(app);
    app.add_systems(core::Update, spin_actors);
}

} // namespace world::spin
