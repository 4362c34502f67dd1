// The per-frame run over every body: placing and showing it, swapping the
// held weapon, the two channels, the aim, the weapon's tip, the skinning and
// the once-a-second "body_state" line.
#include "player/body/animate.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/actor_light.hpp"
#include "render/skinned/queries.hpp"

#include <fmt/format.h>

#include <cmath>

namespace player::body::animate {
namespace {

// Runs one frame for every body. Each pawn's root is placed and shown or hidden first; an active
// pawn then gets its weapon, turn rate, base channel, upper channel, final pose and grip in that
// order, since later steps read what earlier ones left in PawnBody. Visible bodies are only
// collected in the loop and are skinned together after it, once no more mesh copies are being
// made. The held weapon's part entities are swapped only on a change, and a change from one weapon
// to another also starts a clip on the upper channel.
constexpr std::array<std::string_view, 4> DEATHS = {"DeathF", "DeathB", "DeathL", "DeathR"};

// One part entity per valid mesh copy, a child of the root lit by it.
std::vector<core::Entity> spawn_part_entities(core::Commands& commands, core::Entity root, const SkinnedModel& model,
                                              std::span<const render::skinned::MeshHandle> copies)
{
    std::vector<core::Entity> parts;
    // The shorter list sets the end, so copies[i] has a matching material in model.parts[i].
    for (std::size_t i = 0; i < copies.size() && i < model.parts.size(); ++i) {
        // Skipped copies leave no gap in the result, so an index into the returned list need not
        // be a part index.
        if (!copies[i].valid())
            continue;
        render::actor_light::LitPart lit;
        lit.owner = root;
        auto part = commands.spawn(render::gpu::Mesh3d{copies[i]},
                                   render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{model.parts[i].material},
                                   core::Transform{}, lit);
        part.set_parent(root);
        parts.push_back(part.id());
    }
    return parts;
}

// One death sequence out of the four is enough. A dead body whose model has none is hidden by
// animate_bodies.
bool has_corpse(const SkinnedModel& model)
{
    for (const std::string_view death : DEATHS)
        if (find_sequence(model, death))
            return true;
    return false;
}

// A missing view resource counts as first person; a target or either behind flag makes it an
// outside view.
bool view_is_first_person(const engine::view_target::ViewTarget* view)
{
    return !view || (!view->target && !view->behind_view && !view->behind_self);
}

// Gives an index that can be used on bodies.attachments without a further check. No weapon, an
// unknown name, a name listed without an attachment and an index past the end all come back as
// nullopt.
std::optional<std::size_t> wanted_attachment(const load::BodyModels& bodies, const std::optional<std::string>& weapon)
{
    if (!weapon)
        return std::nullopt;
    const auto found = bodies.attachment_index.find(pkg_assets::properties::lower_ascii(*weapon));
    if (found == bodies.attachment_index.end() || !found->second || *found->second >= bodies.attachments.size())
        return std::nullopt;
    return found->second;
}

} // namespace

// Safe to call each frame: it returns early unless the weapon name or the attachment index differs
// from what the body recorded last time.
void hold_weapon(PawnBody& body, const PawnState& state, const load::BodyModels& bodies, const load::BodyModel& model,
                 core::Commands& commands, core::Assets<render::gpu::Mesh>& meshes)
{
    // The dead hold nothing, so dying removes the weapon's parts, and a revived pawn goes from
    // none to a weapon, which does not count as a switch.
    const std::optional<std::string> weapon = state.dead ? std::nullopt : state.weapon;
    const std::optional<std::size_t> attachment = wanted_attachment(bodies, weapon);
    if (weapon == body.weapon && attachment == body.attachment)
        return;
    // These ids are the body's record of the old parts, so they are despawned before the list is
    // cleared.
    for (const core::Entity part : body.attachment_parts)
        commands.entity(part).despawn();
    body.attachment_parts.clear();
    body.attachment_meshes.clear();
    // An attachment without a model leaves both lists empty but is still recorded below, so its
    // points and animation set stay in use.
    const load::WeaponAttachment* held = attachment ? &bodies.attachments[*attachment] : nullptr;
    if (held && held->model) {
        body.attachment_meshes = render::skinned::copy_part_meshes(*held->model, meshes);
        body.attachment_parts = spawn_part_entities(commands, body.root, *held->model, body.attachment_meshes);
    }
    havenrun::write_event("body_attachment_held",
                          fmt::format("who={} weapon={} attachment={}", body.who, havenrun::field_value(weapon.value_or("none")),
                                      havenrun::field_value(held ? held->path : std::string("none"))));
    // Has to be read before body.weapon is overwritten. Picking up a first weapon or putting the
    // last one away plays no switch.
    const bool switched = body.weapon.has_value() && weapon.has_value();
    body.weapon = weapon;
    body.attachment = attachment;
    if (!switched)
        return;
    if (const auto sequence = find_sequence(model.model, "Weapon_Switch")) {
        start_upper(body, model.model, *sequence, false, "weapon_switch");
        // The clip's length in seconds plus a tenth: 30 frames at 30 per second give 1.1. The
        // floor on the rate avoids dividing by zero. When it runs out, step_upper fades the upper
        // channel.
        body.switch_timer = {true, render::skinned::anim_frame_count(model.model, *sequence) /
                                           std::max(render::skinned::anim_rate(model.model, *sequence), 0.001f) +
                                       0.1f};
    }
}

namespace {

// Halves round away from zero, so (1.4, -2.5, -0.2) prints as (1, -3, 0). The cast saturates, so a
// huge coordinate cannot overflow the integer.
std::string rounded(glm::vec3 v)
{
    const auto r = [](float x) { return pkg_assets::saturating_cast<std::int64_t>(std::round(x)); };
    return fmt::format("({}, {}, {})", r(v.x), r(v.y), r(v.z));
}

std::string attachment_bounds(const std::optional<AttachmentTransform>& transform,
                              const load::WeaponAttachment* attachment)
{
    if (!transform || !attachment || attachment->points.empty())
        return "None";
    // Starting with the limits reversed lets the first point set both corners. Each point is moved
    // before it is measured, so the box fits the weapon as it is turned now.
    glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
    for (const glm::vec3& p : attachment->points) {
        const glm::vec3 q = (*transform)(p);
        low = glm::min(low, q);
        high = glm::max(high, q);
    }
    return "Some((" + rounded(low) + ", " + rounded(high) + "))";
}

// Mostly references to the caller's locals, so it must be used up before they go out of scope;
// animate_bodies passes it as a temporary.
struct StateLine {
    const PawnBody& body;
    const PawnState& state;
    const SkinnedModel& model;
    const Motion& motion;
    const std::optional<Placement>& hand;
    const std::optional<AttachmentTransform>& weapon;
    const load::WeaponAttachment* attachment;
    bool visible = false;
};

void log_state(const StateLine& s)
{
    const glm::vec3 gu = world::map::served_point(s.state.location);
    // A dash stands for no slot, a model without animation or a sequence index out of range.
    const auto name = [&](const std::optional<SequenceSlot>& slot) -> std::string {
        if (!slot || !s.model.animation || slot->sequence >= s.model.animation->sequences.size())
            return "-";
        return s.model.animation->sequences[slot->sequence].name;
    };
    std::vector<std::string> weights;
    for (const float w : s.body.weights)
        weights.push_back(pkg_assets::text::debug_real(std::round(w * 100.0f) / 100.0f + 0.0f)); // no "-0.0"
    // Pitch is in radians and is held to 60 degrees either way, so a pitch of 1.5 is logged as
    // 60.0. The dead are logged with 0.
    const float aim = s.state.dead ? 0.0f : std::clamp(s.state.pitch, -1.0471976f, 1.0471976f);
    // A moving base mixes several sequences and has no slot of its own, so base_seq says "blend"
    // and the weights tell the shares.
    havenrun::write_event(
        "body_state",
        fmt::format("who={} location_gu=({:.0f}, {:.0f}, {:.0f}) speed={:.0f} forward={:.0f} right={:.0f} "
                    "on_ground={} base={} base_seq={} weights={} phase={:.2f} upper={} upper_alpha={:.2f} "
                    "fire_state={} pitch_deg={:.1f} turn_rate={:.0f} visible={} weapon={} hand_actor={} "
                    "attachment_bounds_actor={} ragdoll_root_gu=None",
                    s.body.who, gu.x, gu.y, gu.z, s.motion.speed, s.motion.forward, s.motion.right,
                    s.state.on_ground, kind_text(s.body.kind),
                    s.body.kind == BaseKind::Move ? std::string("blend") : name(s.body.base),
                    pkg_assets::text::list(weights), s.body.phase, name(s.body.upper), s.body.upper_alpha,
                    fire_state_text(s.body.fire_state), aim * 57.29578f, s.body.turn_rate, s.visible,
                    havenrun::field_value(s.body.weapon.value_or("none")),
                    pkg_assets::text::optional(s.hand ? std::optional<std::string>(rounded(s.hand->origin)) : std::nullopt),
                    attachment_bounds(s.weapon, s.attachment)));
}

} // namespace

// The roots query matches only entities without PawnState, so a body's root must be an entity
// apart from its pawn.
void animate_bodies(core::Commands commands, core::Res<core::Time<>> time, core::Res<load::BodyModels> bodies,
                    std::optional<core::Res<engine::view_target::ViewTarget>> view,
                    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                    core::Query<core::Entity, const PawnState&, PawnBody&> pawns,
                    core::Query<core::Transform&, render::gpu::Visibility&, core::With<BodyRoot>,
                                core::Without<PawnState>>
                        roots,
                    std::optional<core::ResMut<render::skinned::SkinWorkers>> workers)
{
    // Without the mesh store the whole frame is skipped, so roots stay where they were and no
    // animation time passes.
    if (!meshes)
        return;
    // Body, model and attachment are borrowed, so they must stay in place until the skinning below
    // has finished. The weapon transform is held by value because its source is a local of the
    // loop.
    struct Skin {
        const PawnBody& body;
        const load::BodyModel& model;
        const load::WeaponAttachment* attachment;
        std::optional<AttachmentTransform> weapon;
    };
    std::vector<Skin> skins;
    const float dt = time->delta_seconds();
    const bool first_person_view = view_is_first_person(view ? &**view : nullptr);
    for (auto [entity, state, body] : pawns) {
        if (body.model >= bodies->models.size())
            continue;
        const load::BodyModel& model = bodies->models[body.model];
        const bool no_corpse = state.dead && !has_corpse(model.model);
        // First person hides only the local pawn's own body; other pawns are not affected.
        const bool first_person = state.local && first_person_view;
        const bool visible = !no_corpse && state.active && !first_person;
        // If the root cannot be found, only the placing is skipped; the animation below still
        // runs.
        if (auto root = roots.get(body.root)) {
            auto [transform, visibility] = *root;
            transform.translation = state.location;
            transform.rotation = glm::angleAxis(state.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
            const render::gpu::Visibility wanted =
                visible ? render::gpu::Visibility::Inherited : render::gpu::Visibility::Hidden;
            // Writing only on a change makes the event mark the moment of showing or hiding
            // instead of repeating each frame.
            if (visibility != wanted) {
                visibility = wanted;
                havenrun::write_event("body_visible",
                                      fmt::format("who={} visible={} active={} local={} first_person={} dead={} "
                                                  "no_corpse={}",
                                                  body.who, visible, state.active, state.local, first_person,
                                                  state.dead, no_corpse));
            }
            body.flags |= 1u;
            body.position = state.location;
        }
        // An inactive body has just been hidden and is now frozen: its clips, timers and last seen
        // counters wait until it is active again.
        if (!state.active)
            continue;
        // Comes first because body.attachment, read on the next line, also decides which animation
        // set the channels use.
        hold_weapon(body, state, *bodies, model, commands, **meshes);
        const load::WeaponAttachment* attachment = body.attachment ? &bodies->attachments[*body.attachment] : nullptr;
        const AnimSource source{model, attachment};
        const Motion motion = motion_of(state);
        // Must precede decide_base, which chooses between turning and idling by this rate.
        update_turn_rate(body, state.yaw, dt);
        decide_base(body, state, source, motion, dt);
        Pose pose = base_pose(body, source, motion, dt);
        step_upper(body, source, pose, dt);
        body.pose = final_pose(model, state, pose);
        // Taken from the finished pose, so the weapon follows the hand after both channels and the
        // aim have been applied.
        const std::optional<Placement> hand = weapon_placement(model, body.pose);
        const std::optional<AttachmentTransform> weapon = attachment_transform(hand, attachment);
        body.grip = grip_of(weapon, attachment, state);
        // Hidden bodies still get a pose and a grip; only their skinning is saved.
        if (visible)
            skins.push_back({body, model, attachment, weapon});
        // Logs when the whole second differs from the body's last one: 12.98 to 13.02 logs once,
        // and so does a long frame from 12.9 to 15.1.
        const std::int64_t second = pkg_assets::saturating_cast<std::int64_t>(time->elapsed_seconds_f64());
        if (second != body.log_second) {
            body.log_second = second;
            log_state({body, state, model.model, motion, hand, weapon, attachment, visible});
        }
    }
    // Every body's mesh copies were made above (hold_weapon); from here the
    // store is only searched, so the bodies are skinned side by side.
    render::skinned::SkinWorkers caller_only(0);
    render::skinned::SkinWorkers& skinning = workers ? **workers : caller_only;
    // The callback reads the locals by reference, so they must outlive the run. Each pawn adds at
    // most one entry to skins, so no body is handled under two indexes.
    skinning.run(skins.size(), [&](std::size_t i, render::skinned::lanes::Scratch& scratch) {
        const Skin& s = skins[i];
        skin_body(s.body, s.model, s.attachment, s.weapon, **meshes, scratch);
    });
}

} // namespace player::body::animate
