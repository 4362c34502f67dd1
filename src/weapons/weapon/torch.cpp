/*
 * Turns flashlight requests into a light state, a beam and a visible shine mesh for the weapon in
 * hand. A request arrives as an alternate-fire shot, counted in `torch_shots`, or as a switch to
 * another weapon, remembered in `flashlight_pending`. `update_torch` consumes both, flips the
 * `Flashlight` on the camera and then applies the rules that force it off. `torch_beam` reads that
 * state together with the weapon's light socket and places the beam and the shine parts.
 * `action_view` reduces the weapon's action to the few states these rules need, so the timing of a
 * switch or reload is judged in one place.
 */
#include "weapons/weapon/torch.hpp"

#include "weapons/weapon/input.hpp"
#include "weapons/weapon.hpp"
#include "weapons/scope.hpp"

#include "core/hierarchy.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/skinned/pose.hpp"
#include "render/skinned/write.hpp"

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace weapons::weapon::torch {

namespace {

constexpr const char* SHINE_MESH = "BHWeaponModels.TacShine";
// Applied through the part transforms in `shine_transform`; the bounds logged at load are measured
// before this scale.
constexpr float SHINE_SCALE = 0.15f;

using havenrun::field_value;
using havenrun::write_event;

// Precondition: `current` is a valid index, so callers test `has_current` first.
const WeaponDef& current_of(const Weapons& weapons)
{
    return weapons.weapons[weapons.current];
}

bool has_current(const Weapons& weapons)
{
    return weapons.current < weapons.weapons.size();
}

std::string current_name(const Weapons& weapons)
{
    return has_current(weapons) ? field_value(current_of(weapons).item_name) : std::string("none");
}

bool current_has_torch(const Weapons& weapons)
{
    return has_current(weapons) && torch_of(current_of(weapons));
}

void refuse(const Weapons& weapons, std::string_view reason, std::string_view request)
{
    write_event("flashlight_refused",
                fmt::format("weapon={} reason={} request={}", current_name(weapons), reason, request));
}

// Goes through the pick orders from 0 to 3 and, within one order, through the list from the front.
// With order 2 at index 0 and order 1 at index 4, index 4 wins; two weapons of equal order give
// the lower index. A torch whose order is above 3 is not found.
std::optional<std::size_t> torch_weapon(const Weapons& weapons)
{
    for (std::uint8_t order = 0; order <= 3; ++order)
        for (std::size_t i = 0; i < weapons.weapons.size(); ++i) {
            const WeaponDef& weapon = weapons.weapons[i];
            const WeaponTorch* torch = torch_of(weapon);
            if (!weapon.removed && torch && torch->pick_order == order)
                return i;
        }
    return std::nullopt;
}

// The click of a torch that comes on after a switch.
audio::PlaySound click_sound(const WeaponDef& weapon)
{
    audio::PlaySound sound;
    sound.sound = "BH_9MMSnd.NineMM_AltFire1";
    sound.owner = input::sound_key(weapon.class_path);
    sound.volume = 1.0f;
    sound.radius = 300.0f;
    sound.pitch = 1.0f;
    sound.slot = audio::SoundSlot::Misc;
    return sound;
}

// Clears `on` but keeps `light.weapon`, so the next toggle on the same weapon takes the plain flip
// in `toggle_flashlight`.
void switch_off(Weapons& weapons, Flashlight& light, bool alive)
{
    if (!light.on)
        return;
    // The first matching reason is the one logged: a dead player with an empty battery is reported
    // as "dead". No reason leaves the light on.
    const std::optional<std::string_view> reason = !alive                 ? std::optional<std::string_view>("dead")
                                                   : light.battery <= 0   ? std::optional<std::string_view>("battery")
                                                   : action_view(weapons).action == TorchAction::Switching
                                                       ? std::optional<std::string_view>("switching")
                                                       : std::nullopt;
    if (!reason)
        return;
    light.on = false;
    write_event("flashlight_off",
                fmt::format("weapon={} reason={} battery={}", current_name(weapons), *reason, light.battery));
}

// Carries a switch requested by `flashlight_key` to its toggle. Going from weapon 0 to 2, the
// request survives the put-down because its target is 2, waits through the select because 2 is
// then current but not ready, and toggles once the weapon is idle.
void follow_pending(Weapons& weapons, Flashlight& light, bool alive)
{
    if (!weapons.flashlight_pending)
        return;
    const std::size_t wanted = *weapons.flashlight_pending;
    const ActionView view = action_view(weapons);
    if (wanted == weapons.current) {
        if (view.action != TorchAction::Ready)
            return;
        // Cleared before the toggle, so the request gets a single attempt: a refusal, for example
        // because primary fire is held, drops it.
        weapons.flashlight_pending.reset();
        if (current_has_torch(weapons))
            toggle_flashlight(weapons, light, alive, true, "pending");
        return;
    }
    // The wanted weapon is not in hand, so the request lives only while a switch towards it is
    // running. The switch must therefore have begun before the next `update_torch`, and a switch
    // to some other weapon cancels the request.
    if (!(view.action == TorchAction::Switching && view.target == wanted))
        weapons.flashlight_pending.reset();
}

// Loads the shine mesh once: its parts spawn hidden on the weapon layer under the camera.
void load_shine(core::Commands& commands, Weapons& weapons, const pkg_assets::package_set::PackageSet& set,
                const render::skinned::PartStores& stores, core::Entity camera)
{
    // Set before anything can fail, so a missing or broken mesh is logged once and not looked up
    // again each frame.
    weapons.shine_loaded = true;
    const auto object = pkg_assets::package_set::find_object_by_path(set, SHINE_MESH, "SkeletalMesh");
    if (!object) {
        write_event("flashlight_shine",
                    fmt::format("mesh={} loaded=false error={}", SHINE_MESH, field_value("mesh not found")));
        return;
    }
    auto model = render::skinned::load_skinned_model(set, *object, std::nullopt, {}, true, stores);
    if (!model) {
        write_event("flashlight_shine",
                    fmt::format("mesh={} loaded=false error={}", SHINE_MESH, field_value(model.error())));
        return;
    }
    // The shine is light itself: drawn at its own colour, whatever lights the weapon.
    for (const render::skinned::SkinnedPart& part : model->parts)
        if (render::gpu::StandardMaterial* material = stores.materials.get_mut(part.material)) {
            material->unlit = true;
            material->modified();
        }
    // The vertices are written here once; later frames move the parts through their transforms
    // alone.
    const render::skinned::PosedSkeleton posed = render::skinned::pose_skeleton(*model, {}, {});
    render::skinned::write_skinned_vertices(*model, posed.points,
                                            render::skinned::OriginScaleToEngine{model->mesh.origin, model->mesh.scale},
                                            stores.meshes);
    // Starting at opposite extremes lets the first point set both corners.
    glm::vec3 lo{std::numeric_limits<float>::max()}, hi{std::numeric_limits<float>::lowest()};
    for (const render::skinned::Vec3& p : posed.points) {
        lo = glm::min(lo, glm::vec3(p));
        hi = glm::max(hi, glm::vec3(p));
    }
    // Without points the extremes would reach the log, so the box collapses to zero.
    if (posed.points.empty())
        lo = hi = glm::vec3{0.0f};
    write_event("flashlight_shine",
                fmt::format("mesh={} loaded=true parts={} points={} bounds_gu=({:.1f},{:.1f},{:.1f})..({:.1f},{:.1f},"
                            "{:.1f}) draw_scale={}",
                            SHINE_MESH, model->parts.size(), posed.points.size(), lo.x, lo.y, lo.z, hi.x, hi.y, hi.z,
                            SHINE_SCALE));
    weapons.shine_parts = spawn_shine_parts(commands, *model, camera);
}

std::string camera_local_text(const animate::LightSocket& socket)
{
    if (!socket.present)
        return "none bone_x_local=none";
    const glm::vec3 p = socket.camera_position;
    const glm::vec3 x = socket.camera_axes[0];
    return fmt::format("({:.2f},{:.2f},{:.2f}) bone_x_local=({:.2f},{:.2f},{:.2f})", p.x, p.y, p.z, x.x, x.y, x.z);
}

} // namespace

// A torch entry without a light bone counts as no torch. The pointer refers into `weapon` and must
// not outlive it.
const WeaponTorch* torch_of(const WeaponDef& weapon)
{
    return weapon.torch && weapon.torch->light_bone ? &*weapon.torch : nullptr;
}

// During a put-down the target is the weapon coming next; during a select `current` is already the
// weapon coming up. Actions not named here count as busy, which blocks a toggle by shot or pending
// request without cancelling a request for the current weapon.
ActionView action_view(const Weapons& weapons)
{
    if (std::holds_alternative<ActionIdle>(weapons.action))
        return {TorchAction::Ready, NO_WEAPON};
    if (std::holds_alternative<ActionReload>(weapons.action))
        return {TorchAction::Reloading, NO_WEAPON};
    if (const auto* put_down = std::get_if<ActionPutDown>(&weapons.action))
        return {TorchAction::Switching, put_down->next};
    if (std::holds_alternative<ActionSelect>(weapons.action))
        return {TorchAction::Switching, weapons.current};
    return {TorchAction::Busy, NO_WEAPON};
}

// Changes no light itself. With a torch in hand it answers that the alternate fire should run;
// otherwise it stores the weapon found, replacing an earlier pending one, and the caller has to
// start the switch.
KeyAnswer flashlight_key(Weapons& weapons)
{
    if (current_has_torch(weapons)) {
        write_event("flashlight_key", fmt::format("weapon={} action=alt_fire", current_name(weapons)));
        return {KeyResult::AltFire, weapons.current};
    }
    if (const std::optional<std::size_t> found = torch_weapon(weapons)) {
        weapons.flashlight_pending = *found;
        write_event("flashlight_pending", fmt::format("from={} to={}", current_name(weapons),
                                                      field_value(weapons.weapons[*found].item_name)));
        return {KeyResult::Switch, *found};
    }
    write_event("flashlight_refused", fmt::format("weapon={} reason=no_torch_weapon", current_name(weapons)));
    return {KeyResult::Refused, NO_WEAPON};
}

void alt_fire_shot(Weapons& weapons)
{
    if (!has_current(weapons) || action_view(weapons).action != TorchAction::Ready)
        return;
    const WeaponDef& weapon = current_of(weapons);
    // One exclusive mode is enough: the alternate fire then waits until primary fire is released
    // and its timer has run out.
    const bool exclusive = weapon.fire_modes[0].mode_exclusive || weapon.fire_modes[1].mode_exclusive;
    if (exclusive && (weapons.fire_held[0] || weapons.fire_timers[0] > 0.0f))
        return;
    if (weapons.fire_timers[1] > 0.0f)
        return;
    // The timer is zero or below here. While the press lasts, the overshoot is carried into the
    // next interval: a timer at -0.02 with a rate of 0.5 gives 0.48, while a new press gives the
    // full 0.5. An overshoot larger than the rate is clamped to 0.
    float base = weapons.fire_timers[1];
    if (!weapons.fire_held[1]) {
        weapons.fire_held[1] = true;
        weapons.shots_in_press[1] = 0;
        base = 0.0f;
    }
    weapons.fire_timers[1] = std::max(base + weapon.fire_modes[1].fire_rate, 0.0f);
    // Counted for weapons without a torch too; `update_torch` sorts those out when it takes the
    // count.
    ++weapons.torch_shots;
    input::fire_weapon_mode(weapons, 1, false);
    // Raised after the shot, so during `fire_weapon_mode` the counter still holds the number of
    // earlier shots in this press.
    ++weapons.shots_in_press[1];
}

// Works in two ways: a light not yet tied to this weapon is claimed and switched on, while one
// already tied to it is flipped. Held primary fire is tested before reloading, so it is the reason
// logged when both apply.
void toggle_flashlight(Weapons& weapons, Flashlight& light, bool alive, bool from_pending, std::string_view request)
{
    if (!has_current(weapons))
        return;
    if (weapons.fire_held[0])
        return refuse(weapons, "firing", request);
    if (action_view(weapons).action == TorchAction::Reloading)
        return refuse(weapons, "reloading", request);
    const WeaponDef& weapon = current_of(weapons);
    const WeaponTorch* torch = torch_of(weapon);
    const std::optional<std::string> anim = torch ? torch->switch_anim : std::nullopt;
    // An empty `light.weapon` differs from every class path, so the first use after a weapon
    // change lands here. Battery and life are tested in this branch alone; a flip that lights an
    // empty torch is undone by `switch_off` at the end of the same `update_torch`.
    if (light.weapon != weapon.class_path) {
        if (light.battery <= 0 || !alive) {
            write_event("flashlight_refused",
                        fmt::format("weapon={} reason={} battery={} request={}", current_name(weapons),
                                    alive ? "battery" : "dead", light.battery, request));
            return;
        }
        light.weapon = weapon.class_path;
        light.on = true;
        // A pending request comes without an alternate-fire shot, so the click is queued here.
        if (from_pending)
            weapons.sounds.push_back(click_sound(weapon));
    } else {
        light.on = !light.on;
    }
    if (anim && request != "alt_fire" && input::current_weapon_has_anim(weapons, *anim))
        input::play_weapon_anim(weapons, *anim, weapon.fire_modes[0].anim_rate, false, 0.0f);
    write_event("flashlight_toggle",
                fmt::format("weapon={} on={} battery={} percent={} request={}", current_name(weapons), light.on,
                            light.battery, flashlight::battery_percent(light.battery), request));
}

// The order matters: the old weapon's light is released first, so toggles act on the current
// weapon, and `switch_off` runs last so that it also judges a light that has just come on.
void update_torch(Weapons& weapons, Flashlight& light, bool alive)
{
    if (!has_current(weapons))
        return;
    const WeaponDef& weapon = current_of(weapons);
    if (light.weapon && *light.weapon != weapon.class_path) {
        if (light.on)
            write_event("flashlight_off",
                        fmt::format("weapon={} reason=weapon_changed", field_value(*light.weapon)));
        light.weapon.reset();
        light.on = false;
    }
    // Taking the count and zeroing it together means no shot is replayed next frame. Each shot is
    // its own toggle: two shots on a lit torch turn it off and on again. Shots from a weapon
    // without a torch are discarded.
    const std::uint64_t events = std::exchange(weapons.torch_shots, 0);
    for (std::uint64_t i = 0; i < events; ++i)
        if (current_has_torch(weapons))
            toggle_flashlight(weapons, light, alive, false, "alt_fire");
    follow_pending(weapons, light, alive);
    switch_off(weapons, light, alive);
}

void torch_update(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons,
                  std::optional<core::Res<game::combat::PlayerHealth>> health, TorchCameras cameras)
{
    if (!weapons)
        return;
    auto camera = cameras.single();
    if (!camera)
        return;
    auto [entity, light] = *camera;
    // The first run only attaches the light; the rules start once the query returns one.
    if (!light) {
        commands.entity(entity).insert(Flashlight{});
        return;
    }
    // Without a health resource the player counts as alive.
    const bool alive = health ? (*health)->health > 0.0f : true;
    update_torch(**weapons, *light, alive);
}

// With the view origin at 0, the bone at x = 10, an offset of (1, 0, 0) and bone axes along the
// world's, the beam starts at x = 0.2 * 10 + 1 = 3. Starting near the eye keeps the origin close
// to the view while still following the bone. A weapon without a torch gets a zero offset.
flashlight::Beam socket_beam(const animate::LightSocket& socket, const WeaponDef& weapon)
{
    const WeaponTorch* torch = torch_of(weapon);
    const std::array<float, 3> o = torch ? torch->offset : std::array<float, 3>{};
    const glm::vec3 v = socket.view_origin;
    const glm::vec3 p = socket.position;
    return {v + 0.2f * (p - v) + o[0] * socket.axes[0] + o[1] * socket.axes[1] + o[2] * socket.axes[2],
            socket.axes[0]};
}

core::Transform shine_transform(const animate::LightSocket& socket)
{
    // The shine's mesh is written in engine axes: served x, y, z became
    // engine -z, x and y; turn those onto the bone's axes.
    const glm::mat3 bone{socket.camera_axes[0], socket.camera_axes[1], socket.camera_axes[2]};
    // Each column is the engine direction of one served axis, and the transpose is the inverse
    // because the columns are orthonormal. Engine (0, 0, -1) goes back to served x and from there
    // onto `camera_axes[0]`. This matrix mirrors (determinant -1), so the product is a pure
    // rotation, as `quat_cast` needs, when the socket's axes form a left-handed set as well.
    const glm::mat3 served_to_engine{glm::vec3{0, 0, -1}, glm::vec3{1, 0, 0}, glm::vec3{0, 1, 0}};
    const glm::quat rotation = glm::normalize(glm::quat_cast(bone * glm::transpose(served_to_engine)));
    core::Transform transform{socket.camera_position};
    // NaN axes would give a NaN quaternion; the identity rotation keeps it out of the transform.
    transform.rotation = std::isfinite(rotation.w) ? rotation : glm::quat{1, 0, 0, 0};
    transform.scale = glm::vec3{SHINE_SCALE};
    return transform;
}

// The returned ids are what `torch_beam` uses to find the parts again. A model without parts gives
// an empty list.
std::vector<core::Entity> spawn_shine_parts(core::Commands& commands, const render::skinned::SkinnedModel& model,
                                            core::Entity camera)
{
    std::vector<core::Entity> parts;
    for (const render::skinned::SkinnedPart& part : model.parts) {
        auto entity = commands.spawn(render::gpu::Mesh3d{part.mesh},
                                     render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material},
                                     core::Transform{}, render::gpu::RenderLayers::layer(render::gpu::EFFECTS_LAYER),
                                     render::gpu::Visibility::Hidden, ShinePart{});
        entity.set_parent(camera);
        parts.push_back(entity.id());
    }
    return parts;
}

void torch_beam(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons,
                std::optional<core::NonSend<WeaponAssets>> assets,
                std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                ShineCameras cameras, ShineWeaponCameras weapon_cameras, ShineParts parts,
                core::Local<ShineMemory> memory)
{
    if (!weapons)
        return;
    auto camera = cameras.single();
    const render::gpu::Camera* weapon_camera = weapon_cameras.single();
    if (!camera || !weapon_camera)
        return;
    Weapons& state = **weapons;
    auto [entity, light] = *camera;
    // Loading waits until the packages and all three asset stores are there, then is tried once.
    if (!state.shine_loaded && assets && (*assets)->packages && meshes && images && materials)
        load_shine(commands, state, *(*assets)->packages, {**meshes, **images, **materials}, entity);

    const animate::LightSocket& socket = state.light_socket;
    // All three must hold: a weapon in hand, a light tied to that weapon's class, and a socket
    // measured for it. `light.on` is not part of the test, so a beam can be set while the torch is
    // off.
    const bool beam = has_current(state) && light.weapon == current_of(state).class_path && socket.present;
    light.beam = beam ? std::optional(socket_beam(socket, current_of(state))) : std::nullopt;
    const bool shown = light.on && beam && weapon_camera->active;
    // Logged on a change only, not each frame.
    if (shown != memory->shown) {
        memory->shown = shown;
        write_event("flashlight_shine_shown", fmt::format("show={} parts={} camera_local={}", shown,
                                                          state.shine_parts.size(), camera_local_text(socket)));
    }
    for (const core::Entity part : state.shine_parts) {
        auto found = parts.get(part);
        if (!found)
            continue;
        auto [transform, visibility] = *found;
        visibility = shown ? render::gpu::Visibility::Visible : render::gpu::Visibility::Hidden;
        // Without a beam the part keeps its last transform; it is hidden then, since `shown`
        // requires `beam`.
        if (beam)
            transform = shine_transform(socket);
    }
}

} // namespace weapons::weapon::torch
