// The ten zed classes, loaded once at start-up: one class's defaults and
// skeletal mesh become a ZedClass, with one group of events per class.
#include "zeds/zed/load.hpp"

#include "pkg_assets/install.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/body/load.hpp"
#include "render/skinned/queries.hpp"
#include "zeds/zed/animate.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cmath>

namespace zeds::zed::load {
namespace {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace text = pkg_assets::text;
using player::body::load::class_bool;
using player::body::load::class_float;

// These are property names, not sequence names: each is looked up in the class defaults, and the
// name found there is then looked up in the model.
constexpr std::array<std::string_view, 4> HIT_REACTIONS = {"BHHitFront", "BHHitBack", "BHHitLeft", "BHHitRight"};

// ---- property values

std::optional<std::string> name_of(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    // Empty when the lookup finds no name. Callers pass the result to sequence_of or bone_of, so
    // an absent default ends as an unset index and not as an error.
    return cd::default_value_as(classes, cls, property);
}

// A names array: a dynamic array of names, else the indexed entries of a fixed one.
std::vector<std::string> names_of(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    // The value type picks the path: an Array is decoded as a dynamic array, anything else, a
    // missing default included, goes to first_name_array. The names are decoded with the package
    // that holds the found default, found_in, and not with the package of cls.
    const auto found = cd::default_property(classes, cls, property);
    if (found && std::holds_alternative<props::Array>(found->value))
        return props::array_names(*found->found_in.package, found->value);
    return cd::first_name_array(classes, cls, property);
}

// An absent name and a name the model lacks both give an unset result, so a caller cannot tell the
// two apart.
Sequence sequence_of(const SkinnedModel& model, const std::optional<std::string>& name)
{
    return name ? animate::sequence_index(model, *name) : std::nullopt;
}

Sequence first_sequence(const ClassIndex& classes, const PackageObject& cls, std::string_view property,
                        const SkinnedModel& model)
{
    // Just the front entry is tried. If the model lacks that sequence the result is unset, even
    // when a later entry of the array would have matched.
    const std::vector<std::string> names = names_of(classes, cls, property);
    return names.empty() ? std::nullopt : animate::sequence_index(model, names.front());
}

// Reads a bone name from the class defaults and resolves it with bone_named, so a name that
// matches just the part after an underscore can still find its bone.
Bone bone_of(const ClassIndex& classes, const PackageObject& cls, std::string_view property, const SkinnedModel& model)
{
    const auto name = name_of(classes, cls, property);
    return name ? bone_named(model, *name) : std::nullopt;
}

// Names looked up in order; those not found are left out, repeats kept.
std::vector<std::size_t> sequence_list(const SkinnedModel& model, std::span<const std::string> names)
{
    // Positions do not survive a miss: for names A, B, C where the model lacks B, the result holds
    // the indexes of A and C, and C moves to slot 1. Do not index the result by the position of a
    // name in the input.
    std::vector<std::size_t> out;
    for (const std::string& name : names)
        if (const auto sequence = animate::sequence_index(model, name))
            out.push_back(*sequence);
    return out;
}

std::vector<std::size_t> sequence_list(const SkinnedModel& model, std::initializer_list<std::string_view> names)
{
    // The views are copied into strings because the other overload takes a span of std::string.
    // The named vector keeps them alive for the call, and the result holds indexes, so nothing
    // refers to the copy afterwards.
    const std::vector<std::string> list(names.begin(), names.end());
    return sequence_list(model, list);
}

// A missing default and one of another type both read as the zero vector, which makes "not set"
// and "set to zero" look alike to callers.
glm::vec3 vector_of(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    const auto* v = found ? std::get_if<props::Vector>(&found->value) : nullptr;
    return v ? glm::vec3(v->x, v->y, v->z) : glm::vec3(0.0f);
}

// Unlike vector_of this keeps absence visible: an unset result means there is no string default,
// while an empty string default comes back as a set, empty string.
std::optional<std::string> string_of(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    const auto* s = found ? std::get_if<props::Str>(&found->value) : nullptr;
    return s ? std::optional<std::string>(s->text) : std::nullopt;
}

// ---- event texts

std::string optional_index(const std::optional<std::size_t>& index)
{
    return text::optional(index ? std::optional<std::string>(fmt::format("{}", *index)) : std::nullopt);
}

std::string index_list(std::span<const std::size_t> indexes)
{
    std::vector<std::string> items;
    for (const std::size_t i : indexes)
        items.push_back(fmt::format("{}", i));
    return text::list(items);
}

std::string quoted_field(std::string_view value)
{
    return havenrun::field_value(value);
}

std::size_t triangle_count(const SkinnedModel& model)
{
    std::size_t triangles = 0;
    // Indices are counted three to a triangle, part by part: parts with 36 and 12 indices give 12
    // + 4 = 16.
    for (const auto& part : model.parts)
        triangles += part.indices.size() / 3;
    return triangles;
}

std::string ext_collision_text(const std::optional<ExtCollision>& ext)
{
    if (!ext)
        return text::optional(std::nullopt);
    return text::optional(fmt::format("({}, {}, {})", text::debug_list3(ext->offset.x, ext->offset.y, ext->offset.z),
                                      text::debug_real(ext->radius), text::debug_real(ext->height)));
}

// Writes four events for one finished class: the main values, the class chain, the fire values and
// the sequence names. It only reads the ZedClass, so it has to run after loading is complete and
// before the class is moved into the list.
void report_loaded(const ZedClass& zed, std::string_view path)
{
    const std::string cls = quoted_field(path);
    // A Bone holds an index into the bones of this same model, so it is used directly as a
    // subscript; a Bone taken from another model would name the wrong entry or run past the end.
    const auto bone_name = [&](const Bone& bone) {
        return text::optional(bone ? std::optional<std::string>(text::quoted(zed.model.mesh.bones[*bone].name))
                                   : std::nullopt);
    };
    havenrun::write_event(
        "zed_class_loaded",
        fmt::format("class={} bones={} triangles={} draw_scale={} pre_pivot={} collision={}x{} ground_speed={} "
                    "turn_rate={} melee_range={} idle={} walk={} melee={} death={} death_hold_frame={} health={} "
                    "head_health={} head_radius={} head_bone={} melee_damage={} melee_dam_type={} ext_collision={}",
                    cls, zed.model.mesh.bones.size(), triangle_count(zed.model), text::plain(zed.draw_scale),
                    text::debug_list3(zed.pre_pivot.x, zed.pre_pivot.y, zed.pre_pivot.z),
                    text::plain(zed.collision_radius), text::plain(zed.collision_height), text::plain(zed.ground_speed),
                    text::plain(zed.turn_rate), text::plain(zed.melee_range), optional_index(zed.idle),
                    optional_index(zed.walk), index_list(zed.melee), optional_index(zed.death),
                    text::plain(zed.death_hold_frame), text::plain(zed.health), text::plain(zed.head_health),
                    text::plain(zed.head_radius), bone_name(zed.head_bone), text::plain(zed.melee_damage),
                    damage_type_name(zed.melee_dam_type), ext_collision_text(zed.ext_collision)));
    std::vector<std::string> chain;
    for (const std::string& name : zed.chain)
        chain.push_back(quoted_field(name));
    havenrun::write_event("zed_class_chain", fmt::format("class={} chain=[{}]", cls, fmt::join(chain, " ")));
    havenrun::write_event("zed_class_fire", fmt::format("class={} burning_walk={} fire_resist={}", cls,
                                                        optional_index(zed.burning_walk),
                                                        text::plain(zed.fire_resist)));
    // Left unset when the model has no animation set, which is logged differently from a set that
    // holds zero sequences: that one gives an empty list.
    std::optional<std::string> names;
    if (zed.model.animation) {
        std::vector<std::string> quoted;
        for (const auto& sequence : zed.model.animation->sequences)
            quoted.push_back(text::quoted(sequence.name));
        names = text::list(quoted);
    }
    havenrun::write_event("zed_class_sequences", fmt::format("class={} sequences={}", cls, text::optional(names)));
}

// ---- the steps of one class

struct Loading {
    // The members borrow: cls and zed refer to locals of load_zed_class, and path views its
    // argument, so a Loading must not be kept past that call. The read functions below deliver
    // their results by writing through zed.
    const LoadContext& context;
    const PackageObject& cls;
    std::string_view path;
    ZedClass& zed;
};

// The head scale goes back through a parameter because ZedClass does not store it; load_zed_class
// carries it on to read_health_head_melee, which multiplies it into the head's radius and height.
void read_placement_and_head(Loading& l, float& head_scale)
{
    const ClassIndex& classes = l.context.classes;
    ZedClass& zed = l.zed;
    zed.pre_pivot = vector_of(classes, l.cls, "PrePivot");
    // The fallback turn rate, replaced only when RotationRate exists and is a Rotator. Of that
    // rotator just the yaw is used.
    zed.turn_rate = 20000.0f;
    if (const auto found = cd::default_property(classes, l.cls, "RotationRate"))
        if (const auto* r = std::get_if<props::Rotator>(&found->value))
            zed.turn_rate = static_cast<float>(r->yaw);
    zed.melee = sequence_list(zed.model, names_of(classes, l.cls, "MeleeAnims"));
    head_scale = class_float(classes, l.cls, "HeadScale", 1.0f);
    zed.head_bone = bone_of(classes, l.cls, "HeadBone", zed.model);
    // The three Col values count only when the flag is set. With the flag set but values missing,
    // the extension exists with zero offset, radius or height, which is not the same as having
    // none.
    if (class_bool(classes, l.cls, "bUseExtendedCollision"))
        zed.ext_collision = ExtCollision{vector_of(classes, l.cls, "ColOffset"),
                                         class_float(classes, l.cls, "ColRadius", 0.0f),
                                         class_float(classes, l.cls, "ColHeight", 0.0f)};
}

void log_hinge_check(const std::vector<HingeRange>& ranges)
{
    // One event per hinge. A class without a walk sequence has an empty list here and logs
    // nothing.
    for (const HingeRange& range : ranges)
        havenrun::write_event(
            "ragdoll_hinge_check",
            fmt::format("part={} walk_angle_range=({:.2f}, {:.2f}) file_limits=({:.2f}, {:.2f}) inside_as_is={} "
                        "inside_mirrored={}",
                        havenrun::field_value(range.part), range.min, range.max, range.limits[0], range.limits[1],
                        range.inside_as_is, range.inside_mirrored));
}

// No failure here stops the class from loading. A class that names no ragdoll returns silently; a
// name absent from the data or a failed build logs ragdoll_error and leaves zed.ragdoll as it was.
void read_ragdoll(Loading& l)
{
    const auto name = string_of(l.context.classes, l.cls, "BHRagdollName");
    if (!name)
        return;
    const std::string fields = fmt::format("class={} ragdoll={}", quoted_field(l.path), havenrun::field_value(*name));
    const auto entry = l.context.ragdolls.find(*name);
    if (entry == l.context.ragdolls.end()) {
        havenrun::write_event("ragdoll_error", fields + " error=\"not in file\"");
        return;
    }
    auto ragdoll = ragdoll::build_ragdoll(entry->second, l.zed.model);
    if (!ragdoll) {
        havenrun::write_event("ragdoll_error", fields + " error=" + text::quoted(ragdoll.error()));
        return;
    }
    havenrun::write_event("ragdoll_loaded", fmt::format("class={} {}", quoted_field(l.path), ragdoll->summary));
    // The walk sequence is looked up here because zed.movement and zed.walk are not filled yet:
    // read_movement_arrays and read_rest run after this function. The first MovementAnims entry is
    // taken, and an empty array means no walk to check.
    const auto movement = names_of(l.context.classes, l.cls, "MovementAnims");
    const Sequence walk = movement.empty() ? std::nullopt : animate::sequence_index(l.zed.model, movement.front());
    log_hinge_check(check_ragdoll_hinges(*ragdoll, l.zed.model, walk));
    // The move comes last because the summary event and the hinge check above still read the
    // ragdoll.
    l.zed.ragdoll = std::move(*ragdoll);
}

// Attack lists by kind: (attack_anims, claw_anims).
void read_kind_attacks(ZedClass& zed)
{
    const SkinnedModel& model = zed.model;
    // Kinds without a case here keep both lists as they were, and claw_anims is filled for the
    // Clot alone. The lookups skip missing sequences, so a list may be shorter than its names or
    // even empty.
    switch (zed.kind) {
    case ZedKind::Clot:
        zed.attack_anims = sequence_list(model, {"ClotGrapple", "ClotGrappleTwo", "ClotGrappleThree"});
        // "Claw" is listed twice on purpose of the list's contents: repeats are kept, so with both
        // sequences present at indexes 5 and 6 the list is 5, 5, 6 and "Claw" fills two of three
        // slots.
        zed.claw_anims = sequence_list(model, {"Claw", "Claw", "Claw2"});
        break;
    case ZedKind::Siren:
        zed.attack_anims = sequence_list(model, {"Siren_Bite", "Siren_Bite2"});
        break;
    case ZedKind::Scrake:
        zed.attack_anims = sequence_list(model, {"SawZombieAttack1", "SawZombieAttack2"});
        break;
    case ZedKind::Fleshpound:
        zed.attack_anims = sequence_list(model, {"PoundAttack1", "PoundAttack2", "PoundAttack3", "FPRageAttack"});
        break;
    default:
        break;
    }
}

void read_kind_sequences(Loading& l)
{
    ZedClass& zed = l.zed;
    const SkinnedModel& model = zed.model;
    // A name the model lacks gives an unset Sequence, so the fields set in the switch must be
    // tested before use.
    const auto seq = [&](std::string_view name) { return animate::sequence_index(model, name); };
    switch (zed.kind) {
    case ZedKind::Gorefast:
        zed.run = seq("ZombieRun");
        break;
    case ZedKind::Bloat:
        zed.special_attack = seq("ZombieBarf");
        break;
    case ZedKind::Siren:
        zed.special_attack = seq("Siren_Scream");
        break;
    case ZedKind::Husk:
        zed.special_attack = seq("ShootBurns");
        zed.barrel_bone = bone_named(model, "Barrel");
        break;
    case ZedKind::Crawler:
        zed.neck_bone = bone_of(l.context.classes, l.cls, "NeckBone", model);
        break;
    case ZedKind::Scrake:
        zed.impale_loop = seq("SawImpaleLoop");
        zed.charge = seq("ChargeF");
        break;
    case ZedKind::Fleshpound:
        zed.pound_rage = seq("PoundRage");
        // This one name comes from the class's ChargingAnim default, while its neighbours are
        // fixed names; a class can therefore choose another sequence for it without a change here.
        zed.charging = sequence_of(model, name_of(l.context.classes, l.cls, "ChargingAnim"));
        zed.rage_attack = seq("FPRageAttack");
        break;
    default:
        break;
    }
    // Has to follow the switch, which sets special_attack for Bloat, Siren and Husk. The index is
    // used as a subscript into the animation set, so both the sequence and the set must be there;
    // otherwise the times and effects are not touched.
    if (zed.special_attack && model.animation) {
        const auto& notifies = model.animation->sequences[*zed.special_attack].notifies;
        zed.special_attack_times = two_shot_times(notifies);
        zed.special_attack_effects = effect_notifies(notifies);
    }
}

void read_attacks_and_bones(Loading& l)
{
    const ClassIndex& classes = l.context.classes;
    ZedClass& zed = l.zed;
    read_kind_attacks(zed);
    zed.gore_pieces = gore::load_gore_pieces(l.path, l.cls, l.context.set, classes, l.context.stores);
    read_kind_sequences(l);
    // Looked up for each kind, not just those that use it; a model with an animation set but no
    // "GoreAttack1" gets 0 seconds.
    zed.gore_attack_seconds = sequence_seconds(zed.model, animate::sequence_index(zed.model, "GoreAttack1"));
    zed.air = first_sequence(classes, l.cls, "AirAnims", zed.model);
    zed.land = first_sequence(classes, l.cls, "LandAnims", zed.model);
    zed.turn_left = sequence_of(zed.model, name_of(classes, l.cls, "TurnLeftAnim"));
    zed.turn_right = sequence_of(zed.model, name_of(classes, l.cls, "TurnRightAnim"));
    zed.fire_root_bone = bone_of(classes, l.cls, "FireRootBone", zed.model);
    zed.spine_bone = bone_of(classes, l.cls, "SpineBone1", zed.model);
    // For these two kinds SpineBone1 takes the place of FireRootBone, but only if it was found in
    // the model; otherwise the bone from FireRootBone stays. Both bones must have been read before
    // this test.
    if ((zed.kind == ZedKind::Siren || zed.kind == ZedKind::Patriarch) && zed.spine_bone)
        zed.fire_root_bone = zed.spine_bone;
    zed.headless_walk = first_sequence(classes, l.cls, "HeadlessWalkAnims", zed.model);
}

void read_movement_arrays(Loading& l)
{
    const ClassIndex& classes = l.context.classes;
    ZedClass& zed = l.zed;
    // The counts 4, 4 and 3 asked for here have to agree with the bounds of the two loops below,
    // which index the lists without a check.
    const auto movement = anim_list_sequences(cd::merged_name_array(classes, l.cls, "MovementAnims", 4), zed.model);
    const auto headless = anim_list_sequences(cd::merged_name_array(classes, l.cls, "HeadlessWalkAnims", 4), zed.model);
    const auto burning = anim_list_sequences(cd::merged_name_array(classes, l.cls, "BurningWalkAnims", 3), zed.model);
    for (std::size_t i = 0; i < 4; ++i) {
        zed.movement[i] = movement[i].sequence;
        // Each headless slot falls back by itself to the movement sequence of the same slot. With
        // movement 7, 8, 9, 10 and only the first headless name found, at 20, the result is 20, 8,
        // 9, 10. The burning slots have no such fallback and can stay unset.
        zed.headless[i] = headless[i].sequence ? headless[i].sequence : movement[i].sequence;
    }
    for (std::size_t i = 0; i < 3; ++i)
        zed.burning[i] = burning[i].sequence;
    // The labels come from the lists as read, before the fallback, so a headless entry can show as
    // "-" or "(missing)" here although zed.headless holds a movement sequence for it.
    havenrun::write_event("zed_move_anims",
                          fmt::format("class={} movement=[{}] headless=[{}] burning=[{}]", quoted_field(l.path),
                                      fmt::join(anim_labels(movement), ","), fmt::join(anim_labels(headless), ","),
                                      fmt::join(anim_labels(burning), ",")));
}

void check_mesh_scale(const Loading& l)
{
    const glm::vec3 scale = l.zed.model.mesh.scale;
    // The comparison is exact: (1, 1, 1) passes, while (1, 1, -1), zero or a NaN leads to the
    // warning. The warning is the only effect, and the class loads with its scale unchanged.
    if (scale.x > 0.0f && scale.x == scale.y && scale.x == scale.z)
        return;
    havenrun::write_event("ragdoll_warning", fmt::format("class={} mesh_scale={} (ragdolls assume a uniform positive scale)",
                                                         quoted_field(l.path),
                                                         text::debug_list3(scale.x, scale.y, scale.z)));
}

void read_numbers(Loading& l)
{
    const ClassIndex& classes = l.context.classes;
    const PackageObject& cls = l.cls;
    ZedClass& zed = l.zed;
    const auto number = [&](std::string_view name, float fallback) { return class_float(classes, cls, name, fallback); };
    zed.max_health = number("Health", 100.0f);
    // HealthMax replaces the value from Health only when it is present as a Float or an Int. With
    // Health 200 and no HealthMax, max_health is 200; with neither it is 100.
    if (const auto found = cd::default_property(classes, cls, "HealthMax");
        found && (std::holds_alternative<props::Float>(found->value) || std::holds_alternative<props::Int>(found->value)))
        zed.max_health = number("HealthMax", zed.max_health);
    zed.bleed_out_duration = number("BleedOutDuration", 5.0f);
    zed.grapple_duration = number("GrappleDuration", 0.0f);
    zed.severed_head_scale = number("SeveredHeadAttachScale", 1.0f);
    zed.severed_arm_scale = number("SeveredArmAttachScale", 1.0f);
    zed.severed_leg_scale = number("SeveredLegAttachScale", 1.0f);
    zed.left_arm_gibbed = class_bool(classes, cls, "bLeftArmGibbed");
    zed.jump_z = number("JumpZ", 320.0f);
    zed.mass = number("Mass", 100.0f);
    zed.rage_damage_threshold = number("RageDamageThreshold", 0.0f);
    zed.motion_detector_threat = number("MotionDetectorThreat", 1.0f);
    zed.zap_duration = number("ZapDuration", 4.0f);
    zed.zapped_speed_mod = number("ZappedSpeedMod", 0.5f);
    zed.zap_threshold = number("ZapThreshold", 0.25f);
    zed.zapped_damage_mod = number("ZappedDamageMod", 2.0f);
    zed.zap_resistance_scale = number("ZapResistanceScale", 2.0f);
    // Comes from BurningWalkFAnims and holds a single sequence. It is separate from zed.burning,
    // the three slots read from BurningWalkAnims in read_movement_arrays.
    zed.burning_walk = first_sequence(classes, cls, "BurningWalkFAnims", zed.model);
    zed.projectile_fire_interval = number("ProjectileFireInterval", 0.0f);
}

void read_kind_rules(Loading& l)
{
    ZedClass& zed = l.zed;
    const ZedKind kind = zed.kind;
    const auto number = [&](std::string_view name, float fallback) {
        return class_float(l.context.classes, l.cls, name, fallback);
    };
    // The Siren's range uses the same property and the same 700 fallback as the radius in
    // read_scream, so the two agree; keep them in step. The Husk has a fixed 65535 and the
    // remaining kinds have 250.
    zed.ranged_range = kind == ZedKind::Siren ? number("ScreamRadius", 700.0f) : kind == ZedKind::Husk ? 65535.0f : 250.0f;
    zed.ranged_chance = kind == ZedKind::Siren ? 1.0f : kind == ZedKind::Bloat ? 0.4f : 0.0f;
    zed.kind_scalar = kind == ZedKind::Scrake ? 150.0f : kind == ZedKind::Fleshpound ? 10.0f : 5.0f;
    zed.block_scale = kind == ZedKind::Fleshpound ? 0.5f : 1.0f;
    zed.kind_flag = kind == ZedKind::Crawler || kind == ZedKind::Bloat || kind == ZedKind::Siren ||
                    kind == ZedKind::Fleshpound || kind == ZedKind::Patriarch;
    // BurnDamageScale is consulted for the Husk alone. Another kind gets 1 even if its class sets
    // the property, and PounceSpeed below is limited to the Crawler in the same way, with 0 for
    // the rest.
    zed.fire_resist = kind == ZedKind::Husk ? number("BurnDamageScale", 1.0f) : 1.0f;
    zed.pounce_speed = kind == ZedKind::Crawler ? number("PounceSpeed", 0.0f) : 0.0f;
    if (kind == ZedKind::Siren) {
        zed.scream = read_scream(l.context.classes, l.cls, l.context.difficulty);
        zed.scream_shake = read_scream_shake(l.context.classes, l.cls);
    }
}

// Does nothing for kinds other than the Patriarch. A failed load is logged as boss_error and
// leaves zed.boss as it was, and the class itself still loads.
void read_boss(Loading& l)
{
    if (l.zed.kind != ZedKind::Patriarch)
        return;
    auto boss = load_boss_anims(l.zed.model, name_of(l.context.classes, l.cls, "ChargingAnim"));
    if (!boss) {
        havenrun::write_event("boss_error", fmt::format("class={} error={}", quoted_field(l.path), text::quoted(boss.error())));
        return;
    }
    const auto times = [](const render::skinned::MeleeHits& hits) {
        std::vector<std::string> items;
        for (const float t : hits.times)
            items.push_back(text::debug_real(t));
        return text::list(items);
    };
    havenrun::write_event("boss_loaded", fmt::format("class={} claw_hits={} claw_range={} impale_hits={} impale_range={}",
                                                     quoted_field(l.path), times(boss->claw),
                                                     text::plain(boss->claw.value), times(boss->impale),
                                                     text::plain(boss->impale.value)));
    // Moved only after the event above has read the hit times and ranges from it.
    l.zed.boss = std::move(*boss);
}

void read_materials(Loading& l)
{
    ZedClass& zed = l.zed;
    auto& materials = l.context.stores.materials;
    if (zed.kind == ZedKind::Stalker)
        zed.cloak_material = make_cloak_material(zed.model, materials);
    if (zed.kind == ZedKind::Fleshpound)
        zed.rage_material = load_rage_material(l.context.set, l.context.stores);
    // One copy per model part, in the order of model.parts, so boss_materials[i] belongs to
    // parts[i]. Parts that share a material still get a copy each, which keeps the two lists
    // aligned.
    if (zed.kind == ZedKind::Patriarch)
        for (const auto& part : zed.model.parts)
            zed.boss_materials.push_back(translucent_copy(materials.get(part.material), materials));
}

void read_health_head_melee(Loading& l, float head_scale)
{
    const ClassIndex& classes = l.context.classes;
    const PackageObject& cls = l.cls;
    ZedClass& zed = l.zed;
    const auto number = [&](std::string_view name, float fallback) { return class_float(classes, cls, name, fallback); };
    zed.health = number("Health", 100.0f);
    zed.scoring_value = number("ScoringValue", 0.0f);
    zed.head_health = number("HeadHealth", 25.0f);
    // The unscaled size times the scale that read_placement_and_head read: with a HeadScale of 1.5
    // and the fallbacks, the radius is 7 * 1.5 = 10.5 and the height 2 * 1.5 = 3.
    zed.head_radius = number("HeadRadius", 7.0f) * head_scale;
    zed.head_height = number("HeadHeight", 2.0f) * head_scale;
    // The stored melee damage already includes the difficulty, so applying zed_damage_scale to it
    // again would scale it twice.
    zed.melee_damage = scaled_damage(number("MeleeDamage", 6.0f), l.context.difficulty);
    if (const auto found = cd::default_property(classes, cls, "ZombieDamType"))
        if (const auto* object = std::get_if<props::Object>(&found->value))
            if (props::eq_ignore_case(pkg_assets::package::name(*found->found_in.package, object->ref),
                                      "DamTypeSlashingAttack"))
                zed.melee_dam_type = ZedDamageType::Slashing;
    zed.draw_scale = number("DrawScale", 1.0f);
    zed.collision_radius = number("CollisionRadius", 22.0f);
    zed.collision_height = number("CollisionHeight", 22.0f);
    zed.ground_speed = number("GroundSpeed", 440.0f);
    zed.hidden_ground_speed = number("HiddenGroundSpeed", 300.0f);
    zed.melee_range = number("MeleeRange", 50.0f);
}

void read_door_bash(Loading& l)
{
    ZedClass& zed = l.zed;
    zed.door_bash = animate::sequence_index(zed.model, "DoorBash");
    // Without the sequence there is no event either, so the absence of zed_door_bash_anim for a
    // class means it has no "DoorBash".
    if (!zed.door_bash)
        return;
    std::vector<std::string> labels;
    // The frame count reported when the model has no animation set to read it from.
    std::uint32_t frames = 1;
    if (zed.model.animation) {
        const auto& sequence = zed.model.animation->sequences[*zed.door_bash];
        frames = sequence.frame_count;
        labels = notify_labels(sequence.notifies);
    }
    havenrun::write_event("zed_door_bash_anim", fmt::format("class={} frames={} notifies=[{}]", quoted_field(l.path),
                                                            frames, fmt::join(labels, " ")));
}

void read_rest(Loading& l, float head_scale)
{
    const ClassIndex& classes = l.context.classes;
    ZedClass& zed = l.zed;
    // Fills the remaining fields. It relies on earlier steps of load_zed_class: the model must be
    // in place, and the movement slots must have been read.
    zed.chain = cd::class_chain_names(classes, l.cls);
    read_numbers(l);
    read_kind_rules(l);
    read_boss(l);
    if (zed.kind == ZedKind::Bloat)
        zed.spine_bone2 = bone_of(classes, l.cls, "SpineBone2", zed.model);
    read_materials(l);
    read_health_head_melee(l, head_scale);
    zed.idle = sequence_of(zed.model, name_of(classes, l.cls, "IdleRestAnim"));
    // The walk is the first movement slot, so read_movement_arrays must run before this function;
    // otherwise the walk would be taken from a slot not yet filled.
    zed.walk = zed.movement[0];
    read_door_bash(l);
    zed.can_distance_attack_doors = class_bool(classes, l.cls, "bCanDistanceAttackDoors");
    // Only a Byte value is accepted; a missing default or one of another type leaves intelligence
    // at its initial value.
    if (const auto found = cd::default_property(classes, l.cls, "Intelligence"))
        if (const auto* byte = std::get_if<props::Byte>(&found->value))
            zed.intelligence = byte->value;
}

std::expected<PackageObject, std::string> find_class(const PackageSet& set, std::string_view class_path)
{
    // The path is cut at the first dot: "Pack.Thing" gives package "Pack" and export "Thing". Any
    // further dot stays in the export name. A path without a dot is rejected before a package is
    // opened.
    const auto dot = class_path.find('.');
    if (dot == std::string_view::npos)
        return std::unexpected(std::string("bad class path"));
    const auto package = pkg_assets::package_set::load_package(set, class_path.substr(0, dot));
    if (!package) {
        // Separates a package that exists but failed to read, whose own error is passed on, from
        // one that is not there at all.
        if (const auto* bad = pkg_assets::package_set::unreadable_package(set, class_path.substr(0, dot)))
            return std::unexpected(fmt::format("{} cannot be read: {}", bad->name, bad->error));
        return std::unexpected(std::string("package not found"));
    }
    const auto index = pkg_assets::package_set::find_export(*package, class_path.substr(dot + 1), "Class");
    if (!index)
        return std::unexpected(std::string("class not found"));
    return PackageObject{package, *index};
}

KarmaAssets read_ragdoll_data(const std::filesystem::path& install_root)
{
    // The file is looked up ignoring case, so the spelling on disk may differ from RAGDOLL_FILE on
    // a case-sensitive file system.
    const std::filesystem::path path = pkg_assets::install::resolve_ignoring_case(install_root, ragdoll::RAGDOLL_FILE);
    auto assets = ragdoll::read_ragdoll_file(path);
    if (assets)
        return std::move(*assets);
    havenrun::write_event("ragdoll_file_error",
                          fmt::format("path={} error={}",
                                      havenrun::field_value(pkg_assets::platform::path_to_utf8(path)),
                                      text::quoted(assets.error())));
    // An unreadable file yields empty data and not a failure, so classes still load. Each class
    // that names a ragdoll then logs "not in file" in read_ragdoll, which makes ragdoll_file_error
    // the event to look for first.
    return {};
}

} // namespace

float zed_damage_scale(std::uint8_t difficulty)
{
    const auto& table = game::difficulty::DIFFICULTY_TABLE;
    // The bounds test comes before the subscript, so a code beyond the table cannot read outside
    // it.
    return difficulty < table.size() ? table[difficulty].zed_damage_scale_solo : 0.75f;
}

float scaled_damage(float value, std::uint8_t difficulty)
{
    // With a scale of 0.75, a value of 6 gives 4.5 and is cut to 4, while 1 gives 0.75, is cut to
    // 0 and raised to 1. Negative results are raised to 1 as well.
    const float scaled = std::trunc(value * zed_damage_scale(difficulty));
    // NaN needs its own test: std::max(NaN, 1.0f) returns its first argument because the
    // comparison is false, so the NaN would pass through the lower limit.
    return std::isnan(scaled) ? 1.0f : std::max(scaled, 1.0f);
}

ScreamParams read_scream(const ClassIndex& classes, const PackageObject& cls, std::uint8_t difficulty)
{
    // Only the damage depends on the difficulty. With the fallback of 8 and a scale of 0.75 it
    // becomes 6.
    return {scaled_damage(class_float(classes, cls, "ScreamDamage", 8.0f), difficulty),
            class_float(classes, cls, "ScreamRadius", 700.0f), class_float(classes, cls, "ScreamForce", -150000.0f)};
}

// Fails only while finding the class, its mesh or its model. After that, missing properties,
// sequences or bones become fallbacks or unset fields, and ragdoll and boss errors are just
// logged. The steps run in a fixed order because later ones use fields filled by earlier ones.
std::expected<ZedClass, std::string> load_zed_class(const LoadContext& context, ZedKind kind,
                                                    std::string_view class_path)
{
    const auto cls = find_class(context.set, class_path);
    if (!cls)
        return std::unexpected(cls.error());
    const auto mesh = gore::object_default(context.set, context.classes, *cls, "Mesh", "mesh not found");
    if (!mesh)
        return std::unexpected(mesh.error());
    render::skinned::SkinOverrides skins;
    // The class's own skins are read first because the model loader takes them as overrides for
    // the materials of the parts.
    skins.resolved = gore::read_skins(context.classes, *cls);
    auto model = render::skinned::load_skinned_model(context.set, *mesh, std::nullopt, skins, true, context.stores);
    if (!model)
        return std::unexpected(model.error());

    ZedClass zed;
    zed.kind = kind;
    zed.class_name = std::string(class_path);
    // The model has to be in place before the first read step, since those steps resolve names to
    // indexes in zed.model.
    zed.model = std::move(*model);
    Loading l{context, *cls, class_path, zed};
    float head_scale = 1.0f;
    read_placement_and_head(l, head_scale);
    zed.death = animate::sequence_index(zed.model, "KnockDown");
    // Needs zed.death from the line above, and the model it indexes; an unset death gives frame 0.
    zed.death_hold_frame = death_hold_frame(zed.model, zed.death);
    read_ragdoll(l);
    zed.hit_reactions = hit_anim_sequences(context.classes, *cls, HIT_REACTIONS, zed.model);
    zed.hit_anims = sequence_list(zed.model, names_of(context.classes, *cls, "HitAnims"));
    zed.knock_down = animate::sequence_index(zed.model, "KnockDown");
    read_attacks_and_bones(l);
    read_movement_arrays(l);
    check_mesh_scale(l);
    zed.sounds = load_zed_sounds(context.classes, *cls, kind);
    read_rest(l, head_scale);
    return zed;
}

ZedClasses read_zed_classes(const std::filesystem::path& install_root, std::uint8_t difficulty,
                            const render::skinned::PartStores& stores)
{
    // The clock starts before the packages are opened, so the logged seconds cover the index, the
    // ragdoll data and the glow as well as the classes.
    const auto start = std::chrono::steady_clock::now();
    const PackageSet set = pkg_assets::package_set::open(install_root);
    const ClassIndex classes = cd::build_class_index(set);
    const KarmaAssets ragdolls = read_ragdoll_data(install_root);
    // The context keeps references to the set, the class index and the ragdoll data, so these
    // locals must live until the loop below is done.
    const LoadContext context{set, classes, ragdolls, difficulty, stores};
    // One glow for the whole pass, shared by the stalker and the patriarch.
    const std::optional<MaterialHandle> glow = stalker_glow_material(set, stores.images, stores.materials);
    ZedClasses loaded;
    for (const ZedKindRow& row : ZED_KINDS) {
        auto zed = load_zed_class(context, row.kind, row.class_path);
        if (!zed) {
            // A class that fails is logged and skipped, so the list can be shorter than ZED_KINDS
            // and a position in it need not match a row. Use the kind stored in each entry to find
            // a class.
            havenrun::write_event("zed_class_error", fmt::format("class={} error={}", quoted_field(row.class_path),
                                                                 text::quoted(zed.error())));
            continue;
        }
        report_loaded(*zed, row.class_path);
        if (row.kind == ZedKind::Stalker || row.kind == ZedKind::Patriarch)
            zed->glow_material = glow;
        loaded.list.push_back(std::move(*zed));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    havenrun::write_event("zed_classes_ready", fmt::format("count={} seconds={:.2f}", loaded.list.size(), seconds));
    return loaded;
}

void load_zed_classes(core::Commands commands, core::Res<world::map::MapRequest> request,
                      std::optional<core::Res<game::waves::GameOptions>> options,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // If one of the three asset stores is absent, no ZedClasses resource is inserted, not even an
    // empty one, so systems that need it must allow for that.
    if (!meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    // Without game options the classes are built for NORMAL. The difficulty is baked into the
    // melee and scream damage here, so changing the option later does not alter classes already
    // loaded.
    const std::uint8_t difficulty = options ? (*options)->difficulty : game::difficulty::NORMAL;
    commands.insert_resource(read_zed_classes(request->root, difficulty, stores));
}

} // namespace zeds::zed::load
