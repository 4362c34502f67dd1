/*
 * Loads the models, animation names, ragdolls and weapon attachments that pawn bodies are made
 * from, and keeps them in BodyModels. load_body_models opens the package set and loads the local
 * body first; the loaders for other pawns' characters and for held weapons do nothing until that
 * set is stored. Results are appended to vectors and found through maps keyed by lower-case name,
 * where an entry without an index records a failure that is not retried. Other code holds plain
 * indexes into these vectors, so entries must not be removed or reordered.
 */
#include "player/body/load.hpp"

#include "pkg_assets/install.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/text_file.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "player/body/mod.hpp"
#include "render/skinned/pose.hpp"
#include "weapons/weapon/load.hpp"
#include "world/mesh_decor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace player::body::load {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace text = pkg_assets::text;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string found_or_missing(const std::optional<PackageObject>& object)
{
    return object ? "found" : "missing";
}

// An empty path means that nothing was asked for, so it gives none without a search.
std::optional<PackageObject> object_if_named(const PackageSet& set, std::string_view path)
{
    if (path.empty())
        return std::nullopt;
    return pkg_assets::package_set::find_object_by_path(set, path);
}

// The record's asset in the characters' ragdoll file bound to the model, or
// none with an event saying why.
std::optional<zeds::ragdoll::RagdollDesc> load_ragdoll(const std::filesystem::path& install_root,
                                                       const CharacterRecord& record,
                                                       const render::skinned::SkinnedModel& model)
{
    const std::filesystem::path path = pkg_assets::install::resolve_ignoring_case(install_root, RAGDOLL_FILE);
    const std::string path_text = havenrun::field_value(pkg_assets::platform::path_to_utf8(path));
    // Each of the three failures below writes its own event and gives none, so a body still loads
    // when its ragdoll does not.
    const auto assets = zeds::ragdoll::read_ragdoll_file(path);
    if (!assets) {
        havenrun::write_event("body_ragdoll_error",
                              fmt::format("path={} error={}", path_text, text::quoted(assets.error())));
        return std::nullopt;
    }
    const auto found = assets->find(record.ragdoll);
    if (found == assets->end()) {
        havenrun::write_event("body_ragdoll_error",
                              fmt::format("character={} ragdoll={} error=\"not in file\"",
                                          havenrun::field_value(record.name), text::quoted(record.ragdoll)));
        return std::nullopt;
    }
    auto ragdoll = zeds::ragdoll::build_ragdoll(found->second, model);
    if (!ragdoll) {
        havenrun::write_event("body_ragdoll_error",
                              fmt::format("character={} ragdoll={} error={}", havenrun::field_value(record.name),
                                          havenrun::field_value(record.ragdoll), text::quoted(ragdoll.error())));
        return std::nullopt;
    }
    havenrun::write_event("body_ragdoll_loaded",
                          fmt::format("character={} {}", havenrun::field_value(record.name), ragdoll->summary));
    return std::move(*ragdoll);
}

// A property that is missing or is not a vector gives zeros, which for PrePivot means no offset.
std::array<float, 3> class_vector(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    const auto* vector = found ? std::get_if<props::Vector>(&found->value) : nullptr;
    if (!vector)
        return {};
    return {vector->x, vector->y, vector->z};
}

std::array<std::string, 4> four_names(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    return cd::default_strings_at(classes, cls, property, {0, 1, 2, 3});
}

// Gives none both when the class names no bone and when the model has no bone of that name;
// callers cannot tell the two apart.
std::optional<std::size_t> bone_named_by(const ClassIndex& classes, const PackageObject& cls,
                                         const render::skinned::SkinnedModel& model, std::string_view property)
{
    const std::string bone = cd::default_name_or_empty(classes, cls, property);
    if (bone.empty())
        return std::nullopt;
    return find_bone(model, bone);
}

// The index must come from this body's own model, since it is used on the bone list without a
// bounds check.
std::string bone_field(const BodyModel& body, const std::optional<std::size_t>& bone)
{
    if (!bone)
        return text::optional(std::nullopt);
    return text::optional(text::quoted(body.model.mesh.bones[*bone].name));
}

std::string quoted_list(const std::vector<std::string>& names)
{
    std::vector<std::string> items;
    for (const std::string& name : names)
        items.push_back(text::quoted(name));
    return text::list(items);
}

// A model without animation is reported as none, which differs from an animation that holds an
// empty list of sequences.
std::string sequence_names(const render::skinned::SkinnedModel& model)
{
    if (!model.animation)
        return text::optional(std::nullopt);
    std::vector<std::string> names;
    for (const auto& sequence : model.animation->sequences)
        names.push_back(sequence.name);
    return text::optional(quoted_list(names));
}

// Checks the names from the pawn class and five fixed ones against the model's sequences. The
// lookup uses lower-case names, but the result keeps the original spelling for the event.
std::vector<std::string> missing_anims(const BodyModel& body)
{
    std::vector<std::string> wanted = anim_set_names(body.anims);
    for (const char* extra : {"Weapon_Switch", "DeathF", "DeathB", "DeathL", "DeathR"})
        wanted.emplace_back(extra);
    std::vector<std::string> missing;
    for (const std::string& name : wanted)
        if (!body.model.sequence_index.contains(text::ascii_lower(name)))
            missing.push_back(name);
    return missing;
}

// Compares the record names of loaded models, whereas model_index is keyed by the names that were
// asked for. The two differ when a wanted name falls back to another character.
std::optional<std::size_t> model_named(const BodyModels& bodies, std::string_view name)
{
    for (std::size_t i = 0; i < bodies.models.size(); ++i)
        if (text::equals_ignoring_ascii_case(bodies.models[i].name, name))
            return i;
    return std::nullopt;
}

// The object a class default refers to, resolved in the package that holds the default.
std::optional<PackageObject> object_default(const PackageSet& set, const ClassIndex& classes, const PackageObject& cls,
                                            std::string_view property, std::uint32_t element = 0)
{
    const auto found = cd::default_property_at(classes, cls, property, element);
    const auto* object = found ? std::get_if<props::Object>(&found->value) : nullptr;
    // A property of another type and a null reference both count as no object.
    if (!object || object->ref.is_null())
        return std::nullopt;
    // The reference has meaning just inside the package where the default was found. For an
    // inherited default that can be another package than the class's own, so cls.package would
    // resolve the wrong object.
    return pkg_assets::package_set::resolve_object(set, found->found_in.package, object->ref);
}

// The attachment's mesh: its Mesh when that resolves, else the object its MeshRef text names.
std::optional<PackageObject> attachment_mesh(const PackageSet& set, const ClassIndex& classes,
                                             const PackageObject& attachment)
{
    if (auto mesh = object_default(set, classes, attachment, "Mesh"))
        return mesh;
    const auto found = cd::default_property(classes, attachment, "MeshRef");
    const auto* path = found ? std::get_if<props::Str>(&found->value) : nullptr;
    // Reached also when Mesh is set but cannot be resolved. A missing or empty MeshRef gives none.
    return path ? object_if_named(set, path->text) : std::nullopt;
}

// The references of the class's Skins array, in the package that holds it.
render::skinned::SkinOverrides attachment_skins(const ClassIndex& classes, const PackageObject& attachment)
{
    render::skinned::SkinOverrides skins;
    const auto found = cd::default_property(classes, attachment, "Skins");
    const auto* array = found ? std::get_if<props::Array>(&found->value) : nullptr;
    if (!array)
        return skins;
    // The array is held as raw bytes and an element count, so the references have to be decoded
    // here.
    pkg_assets::reader::ByteReader reader{array->bytes};
    skins.skins = world::mesh_decor::read_ref_list(reader, array->count);
    // Stored along with the references because they cannot be resolved without their package.
    skins.skins_package = found->found_in.package;
    return skins;
}

// The muzzle flash is read only for attachments that draw firing effects.
std::optional<std::string> muzzle_flash(const PackageSet& set, const ClassIndex& classes,
                                        const PackageObject& attachment)
{
    if (!cd::class_is_a(classes, attachment, "BHWeaponAttachment"))
        return std::nullopt;
    const auto found = cd::default_property(classes, attachment, "bDoFiringEffects");
    const auto* flag = found ? std::get_if<props::Bool>(&found->value) : nullptr;
    // An absent flag counts as on, and just an explicit false suppresses the flash. class_bool
    // would read an absent flag as false, so it cannot be used here.
    if (flag && !flag->value)
        return std::nullopt;
    const auto flash = object_default(set, classes, attachment, "mMuzFlashClass");
    return flash ? std::optional(pkg_assets::package::object_path(*flash)) : std::nullopt;
}

std::string optional_quoted(const std::optional<std::string>& value)
{
    return text::optional(value ? std::optional(text::quoted(*value)) : std::nullopt);
}

// The member pointer picks which group of four is written, so one function serves movement and hit
// names alike. No set gives none, while a set with unset names gives a list of empty strings.
std::string four_names_field(const std::optional<AnimSet>& anims, const std::array<std::string, 4> AnimSet::*field)
{
    if (!anims)
        return text::optional(std::nullopt);
    const auto& names = (*anims).*field;
    return text::optional(quoted_list({names.begin(), names.end()}));
}

// Gives points and triangles, three indices to a triangle: 120 points and 240 indices read
// "120x80tris".
std::string mesh_field(const WeaponAttachment& attachment)
{
    if (!attachment.model)
        return "none";
    std::size_t triangles = 0;
    for (const auto& part : attachment.model->parts)
        triangles += part.indices.size() / 3;
    return fmt::format("{}x{}tris", attachment.model->mesh.points.size(), triangles);
}

void report_attachment(std::string_view weapon, const WeaponAttachment& a)
{
    const auto name = [&](const std::string AnimSet::*field) {
        return havenrun::field_value(a.anims ? (*a.anims).*field : std::string());
    };
    // Just the first of the four names is logged for the fire groups; an attachment without a set
    // logs an empty value.
    const auto first = [&](const std::array<std::string, 4> AnimSet::*field) {
        return havenrun::field_value(a.anims ? ((*a.anims).*field)[0] : std::string());
    };
    havenrun::write_event(
        "body_attachment",
        fmt::format("weapon={} attachment={} mesh={} draw_scale={} bh_anims={} rapid=[{}, {}] reload_anim={} "
                    "movement={} idle={} fire={} fire_alt={} hit={} muzzle_flash={} tip={} fire_sound={} fire_loop={}",
                    havenrun::field_value(weapon), havenrun::field_value(a.path), mesh_field(a),
                    text::plain(a.draw_scale), a.anims.has_value(), a.rapid, a.alt_rapid,
                    havenrun::field_value(a.reload_anim), four_names_field(a.anims, &AnimSet::movement),
                    name(&AnimSet::idle_weapon), first(&AnimSet::fire), first(&AnimSet::fire_alt),
                    four_names_field(a.anims, &AnimSet::hit), optional_quoted(a.muzzle_flash), a.tip.has_value(),
                    optional_quoted(a.fire_sounds[0].fire_sound), optional_quoted(a.fire_sounds[0].loop_sound)));
}

// The attachment's animation names (and the weapon's reload) the local body cannot play.
std::vector<std::string> attachment_anims_missing(const BodyModels& bodies, const WeaponAttachment& attachment)
{
    // With no local body or no animation set there is nothing to compare, which counts as nothing
    // missing.
    if (bodies.local >= bodies.models.size() || !attachment.anims)
        return {};
    std::vector<std::string> wanted = anim_set_names(*attachment.anims);
    // The weapon's reload name may be empty, which is why the loop below tests for that although
    // anim_set_names has already dropped empty names.
    wanted.push_back(attachment.reload_anim);
    const auto& sequences = bodies.models[bodies.local].model.sequence_index;
    std::vector<std::string> missing;
    for (const std::string& name : wanted)
        if (!name.empty() && !sequences.contains(text::ascii_lower(name)))
            missing.push_back(name);
    return missing;
}

} // namespace

// Looks for the whole name first and for a "_name" ending second, both without regard to case. For
// "tip", a bone "Tip" wins over an earlier "Gun_Tip", and "Fingertip" does not match because the
// underscore is required. Within a pass the first bone in model order wins.
std::optional<std::size_t> find_bone(const render::skinned::SkinnedModel& model, std::string_view name)
{
    const auto& bones = model.mesh.bones;
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (props::eq_ignore_case(bones[i].name, name))
            return i;
    const std::string suffix = "_" + text::ascii_lower(name);
    // This has to be a second pass: testing both rules in one loop would let an early bone with
    // the suffix hide a later exact match.
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (text::ascii_lower(bones[i].name).ends_with(suffix))
            return i;
    return std::nullopt;
}

std::vector<render::skinned::BonePose> reference_pose_bones(const render::skinned::SkinnedModel& model)
{
    return render::skinned::pose_skeleton(model, {}, {}).poses;
}

// Whole numbers are accepted as well, so an Int default of 2 gives 2.0. A missing property or one
// of any other type gives the fallback.
float class_float(const ClassIndex& classes, const PackageObject& cls, std::string_view property, float fallback)
{
    const auto found = cd::default_property(classes, cls, property);
    if (!found)
        return fallback;
    if (const auto* value = std::get_if<props::Float>(&found->value))
        return value->value;
    if (const auto* value = std::get_if<props::Int>(&found->value))
        return static_cast<float>(value->value);
    return fallback;
}

// A missing property or one of another type reads as false.
bool class_bool(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    const auto found = cd::default_property(classes, cls, property);
    const auto* value = found ? std::get_if<props::Bool>(&found->value) : nullptr;
    return value && value->value;
}

// Serves both the pawn class and weapon attachments, which use the same property names. Names that
// the class does not set come back empty, and users of the set have to allow for that.
AnimSet read_anim_set(const ClassIndex& classes, const PackageObject& cls)
{
    const auto one = [&](std::string_view property) { return cd::default_name_or_empty(classes, cls, property); };
    AnimSet anims;
    anims.movement = four_names(classes, cls, "MovementAnims");
    anims.turn_left = one("TurnLeftAnim");
    anims.turn_right = one("TurnRightAnim");
    anims.air = four_names(classes, cls, "AirAnims");
    anims.takeoff = four_names(classes, cls, "TakeoffAnims");
    anims.land = four_names(classes, cls, "LandAnims");
    anims.air_still = one("AirStillAnim");
    anims.takeoff_still = one("TakeoffStillAnim");
    anims.idle_weapon = one("IdleWeaponAnim");
    anims.fire = four_names(classes, cls, "FireAnims");
    anims.fire_alt = four_names(classes, cls, "FireAltAnims");
    anims.hit = four_names(classes, cls, "HitAnims");
    anims.post_fire_blend_stand = one("PostFireBlendStandAnim");
    return anims;
}

// Collects the set's names without empty ones and without repeats. The comparison minds case, so
// "Run" and "run" would both stay.
std::vector<std::string> anim_set_names(const AnimSet& anims)
{
    std::vector<std::string> names;
    const auto add = [&](const std::string& name) {
        if (!name.empty())
            names.push_back(name);
    };
    for (const auto* four : {&anims.movement, &anims.air, &anims.takeoff, &anims.land, &anims.fire, &anims.fire_alt,
                             &anims.hit})
        std::ranges::for_each(*four, add);
    for (const std::string* one : {&anims.turn_left, &anims.turn_right, &anims.air_still, &anims.takeoff_still,
                                   &anims.idle_weapon, &anims.post_fire_blend_stand})
        add(*one);
    // std::unique removes just neighbouring repeats, so the names must be sorted first.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The mesh, skins and ragdoll come from the character's record, while pivot, scale, animation
// names and the fire and spine bones come from the one pawn class that all characters share. A
// missing mesh or pawn class is an error; missing skins, bones or ragdoll are not.
std::expected<BodyModel, std::string> load_record_body(const PackageSet& set, const ClassIndex& classes,
                                                       const std::filesystem::path& install_root,
                                                       const CharacterLookup& character,
                                                       const render::skinned::PartStores& stores)
{
    const CharacterRecord& record = character.record;
    const auto mesh = pkg_assets::package_set::find_object_by_path(set, record.mesh);
    if (!mesh)
        return std::unexpected(fmt::format("mesh {} not found", record.mesh));
    const auto body_skin = object_if_named(set, record.body_skin);
    const auto face_skin = object_if_named(set, record.face_skin);
    // Written before the model is loaded, so the event shows what was found even when loading then
    // fails.
    havenrun::write_event("body_record",
                          fmt::format("character={} mesh={} body_skin={} ({}) face_skin={} ({})",
                                      havenrun::field_value(record.name), havenrun::field_value(record.mesh),
                                      havenrun::field_value(record.body_skin), found_or_missing(body_skin),
                                      havenrun::field_value(record.face_skin), found_or_missing(face_skin)));
    render::skinned::SkinOverrides skins;
    // The order is body, then face. A skin that was not found leaves an empty object in its slot,
    // so the face skin does not slide into the place of the body skin.
    skins.resolved = {body_skin.value_or(PackageObject{}), face_skin.value_or(PackageObject{})};
    auto model = render::skinned::load_skinned_model(set, *mesh, std::nullopt, skins, true, stores);
    if (!model)
        return std::unexpected(model.error());
    const auto pawn = pkg_assets::package_set::find_object_by_path(set, PAWN_CLASS, "Class");
    if (!pawn)
        return std::unexpected(std::string("pawn class not found"));

    BodyModel body;
    // The model is moved into the body first because the ragdoll and the bone lookups below work
    // on body.model; after this line the local model is emptied.
    body.model = std::move(*model);
    body.name = record.name;
    body.pre_pivot = class_vector(classes, *pawn, "PrePivot");
    body.ragdoll = load_ragdoll(install_root, record, body.model);
    body.rag_death_vel = class_float(classes, *pawn, "RagDeathVel", 0.0f);
    body.rag_death_up_kick = class_float(classes, *pawn, "RagDeathUpKick", 0.0f);
    body.draw_scale = class_float(classes, *pawn, "DrawScale", 1.0f);
    body.anims = read_anim_set(classes, *pawn);
    // These bones are optional. final_pose bends whichever spine bones exist, and weapon_placement
    // gives none without a weapon bone.
    body.fire_root = bone_named_by(classes, *pawn, body.model, "FireRootBone");
    body.spine1 = bone_named_by(classes, *pawn, body.model, "SpineBone1");
    body.spine2 = bone_named_by(classes, *pawn, body.model, "SpineBone2");
    body.weapon_bone = find_bone(body.model, WEAPON_BONE);
    return body;
}

std::expected<BodyModel, std::string> load_character_body(const PackageSet& set, const ClassIndex& classes,
                                                           const std::filesystem::path& install_root,
                                                           const std::optional<std::string>& wanted,
                                                           const render::skinned::PartStores& stores)
{
    // wanted may be empty, so find_character also decides which character stands in when none was
    // chosen.
    const auto character = find_character(set, classes, install_root, wanted);
    if (!character)
        return std::unexpected(std::string("no character record"));
    return load_record_body(set, classes, install_root, *character, stores);
}

void report_body_load(const BodyModel& body, std::string_view wanted, double seconds)
{
    const auto& mesh = body.model.mesh;
    std::size_t triangles = 0;
    for (const auto& part : body.model.parts)
        triangles += part.indices.size() / 3;
    havenrun::write_event(
        "body_loaded",
        fmt::format("character={} wanted={} bones={} points={} triangles={} parts={} mesh_scale={} mesh_origin={} "
                    "rot_origin=[{}, {}, {}] pre_pivot={} draw_scale={} fire_root={} spine=[{}, {}] weapon_bone={} "
                    "seconds={:.2f} sequences={}",
                    havenrun::field_value(body.name), havenrun::field_value(wanted), mesh.bones.size(),
                    mesh.points.size(), triangles, body.model.parts.size(),
                    text::vec3(mesh.scale[0], mesh.scale[1], mesh.scale[2]),
                    text::vec3(mesh.origin[0], mesh.origin[1], mesh.origin[2]), mesh.origin_rotation[0],
                    mesh.origin_rotation[1], mesh.origin_rotation[2],
                    text::vec3(body.pre_pivot[0], body.pre_pivot[1], body.pre_pivot[2]), text::plain(body.draw_scale),
                    bone_field(body, body.fire_root), bone_field(body, body.spine1), bone_field(body, body.spine2),
                    bone_field(body, body.weapon_bone), seconds, sequence_names(body.model)));
    // Missing animations are reported but do not reject the body.
    const std::vector<std::string> missing = missing_anims(body);
    if (!missing.empty())
        havenrun::write_event("body_anims_missing", fmt::format("character={} source=pawn_class anims={}",
                                                                havenrun::field_value(body.name),
                                                                quoted_list(missing)));
}

// Gives the index of the model for a name, loading it if needed. It tries three sources in turn:
// names asked for before, loaded models with that record name, and the packages. The returned
// index is 0 when loaded is false, so callers must test loaded before using it.
EnsuredModel ensure_body_model(const PackageSet& set, BodyModels& bodies, const std::filesystem::path& install_root,
                               std::string_view name, const render::skinned::PartStores& stores)
{
    const std::string key = text::ascii_lower(name);
    // A name that failed before is answered from here too, so a character that cannot be loaded
    // costs one attempt and one error event.
    if (const auto known = bodies.model_index.find(key); known != bodies.model_index.end())
        return {known->second.has_value(), known->second.value_or(0)};
    // Finds models that are not yet in the index under this name, such as a local body that was
    // loaded with no name chosen.
    std::optional<std::size_t> outcome = model_named(bodies, name);
    if (!outcome) {
        // The name is resolved to its record first, so a name that falls back to a
        // character already loaded takes that model without loading the mesh again.
        const Clock::time_point start = Clock::now();
        // The class index is built anew for each name that gets this far; known names have
        // returned or been matched above.
        const ClassIndex classes = cd::build_class_index(set);
        const auto character = find_character(set, classes, install_root, std::string(name));
        if (character)
            outcome = model_named(bodies, character->record.name);
        // Still empty when no record was found or when the record's character is not loaded. The
        // first case becomes an error value, so both failures are reported in one place.
        if (!outcome) {
            auto body = character ? load_record_body(set, classes, install_root, *character, stores)
                                  : std::unexpected(std::string("no character record"));
            if (body) {
                report_body_load(*body, name, seconds_since(start));
                // The size before the append is the new model's index. The append may move the
                // vector's storage, so pointers or references to models must not be kept across
                // this call.
                outcome = bodies.models.size();
                bodies.models.push_back(std::move(*body));
            } else {
                havenrun::write_event("body_error", fmt::format("error={} wanted={}", text::quoted(body.error()),
                                                                havenrun::field_value(name)));
            }
        }
    }
    // The outcome is stored under the name that was asked for, failure included. body_model_for
    // depends on that entry to tell a failed character, which shows the local model, from one not
    // loaded yet.
    bodies.model_index[key] = outcome;
    return {outcome.has_value(), outcome.value_or(0)};
}

void load_local_body(BodyPackages& packages, BodyModels& bodies, const std::filesystem::path& install_root,
                     const std::optional<std::string>& chosen, const render::skinned::PartStores& stores)
{
    const Clock::time_point start = Clock::now();
    PackageSet set = pkg_assets::package_set::open(install_root);
    {
        // The block ends the class index's life before the set it was built from is moved into
        // packages.
        const ClassIndex classes = cd::build_class_index(set);
        auto body = load_character_body(set, classes, install_root, chosen, stores);
        if (!body) {
            havenrun::write_event("body_error", fmt::format("error={}", text::quoted(body.error())));
        } else {
            report_body_load(*body, chosen.value_or("-"), seconds_since(start));
            // Set before the append, while the size is still the index of the model about to be
            // added. On failure bodies.local keeps its old value, and users of it check the range.
            bodies.local = bodies.models.size();
            // Without a chosen name there is no key to store; ensure_body_model then finds the
            // body through its record name.
            if (chosen)
                bodies.model_index[text::ascii_lower(*chosen)] = bodies.local;
            bodies.models.push_back(std::move(*body));
        }
    }
    // Stored even when the body failed, so that other characters and weapons can still be loaded.
    packages.set = std::move(set);
}

void load_body_models(core::NonSendMut<BodyPackages> packages, core::ResMut<BodyModels> bodies,
                      core::Res<world::map::MapRequest> request, core::Res<CharacterChoice> choice,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // Without all three stores nothing is loaded and the package set is not opened either, which
    // keeps the later loaders idle.
    if (!meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    load_local_body(*packages, *bodies, request->root, choice->local, stores);
}

void load_pawn_characters(core::NonSend<BodyPackages> packages, core::ResMut<BodyModels> bodies,
                          core::Res<world::map::MapRequest> request, core::Query<const pawn::PawnCharacter&> pawns,
                          std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                          std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                          std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // The set is empty until load_local_body has stored it, so this check makes the system wait
    // for the first load.
    if (!packages->set || !meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    // Names already tried are passed over, failed ones included, so in a settled game this loop
    // does nothing but lookups.
    for (const pawn::PawnCharacter& character : pawns)
        if (!bodies->model_index.contains(text::ascii_lower(character.name)))
            ensure_body_model(*packages->set, *bodies, request->root, character.name, stores);
}

// On failure bodies.local is left alone and the present character stays in use. A character that
// was loaded earlier is switched to by index without loading it again.
LocalChange switch_local_model(const PackageSet& set, BodyModels& bodies, const std::filesystem::path& install_root,
                               std::string_view chosen, const render::skinned::PartStores& stores)
{
    // The range test comes first because bodies.local may point at nothing when the first load
    // failed.
    if (bodies.local < bodies.models.size() &&
        text::equals_ignoring_ascii_case(bodies.models[bodies.local].name, chosen))
        return LocalChange::Kept;
    const EnsuredModel model = ensure_body_model(set, bodies, install_root, chosen, stores);
    if (!model.loaded) {
        havenrun::write_event("body_error",
                              fmt::format("wanted={} reason=character_change", havenrun::field_value(chosen)));
        return LocalChange::Failed;
    }
    bodies.local = model.index;
    return LocalChange::Switched;
}

void reload_on_character_change(
    core::Commands commands, core::NonSend<BodyPackages> packages, core::ResMut<BodyModels> bodies,
    core::Res<world::map::MapRequest> request, core::Res<CharacterChoice> choice,
    core::Query<core::Entity, const pawn::PawnState&, const pawn::PawnBody&> pawns,
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
    std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
    std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // A choice that has just been added also counts as changed, but that one belongs to
    // load_body_models. A choice cleared to none keeps the present model.
    if (!choice.is_changed() || choice.is_added() || !packages->set || !choice->local)
        return;
    if (!meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    // Kept and Failed both leave the standing bodies as they are.
    if (switch_local_model(*packages->set, *bodies, request->root, *choice->local, stores) != LocalChange::Switched)
        return;
    std::size_t respawned = 0;
    for (const auto& [entity, state, body] : pawns) {
        if (!state.local)
            continue;
        // Just the old body is taken down here. spawn_bodies makes the new one, and it reads
        // bodies.local, which already names the new model.
        despawn_body(body, commands, entity);
        ++respawned;
    }
    havenrun::write_event("body_reloaded",
                          fmt::format("character={} bodies_respawned={}",
                                      havenrun::field_value(bodies->models[bodies->local].name), respawned));
}

// Reads the sounds of one fire mode. Class membership decides which properties count, so a
// property set on a class outside the listed families is ignored for loops and for random pitch.
FireSounds read_fire_sounds(const ClassIndex& classes, const PackageObject& fire_mode)
{
    const auto is_a = [&](std::string_view name) { return cd::class_is_a(classes, fire_mode, name); };
    const bool pitch_gate = is_a("BHFire") || is_a("BHShotgunFire");
    // A mode that waits for the trigger's release gets no loop even in the two looping families.
    const bool loop_gate =
        (is_a("BHHighROFFire") || is_a("FlameBurstFire")) && !class_bool(classes, fire_mode, "bWaitForRelease");
    FireSounds sounds;
    if (loop_gate)
        sounds.loop_sound = weapons::weapon::resolve_class_object(classes, fire_mode, "AmbientFireSound");
    // Read for looping modes as well, though fire_frame plays it just when there is no loop sound.
    sounds.fire_sound = weapons::weapon::resolve_class_object(classes, fire_mode, "FireSound");
    sounds.volume = class_float(classes, fire_mode, "TransientSoundVolume", 0.5f);
    sounds.radius = class_float(classes, fire_mode, "TransientSoundRadius", 400.0f);
    if (pitch_gate && class_bool(classes, fire_mode, "bRandomPitchFireSound"))
        sounds.random_pitch = class_float(classes, fire_mode, "RandomPitchAdjustAmt", 0.0f);
    // The end sound belongs to the loop, so it is looked up just when a loop sound was resolved,
    // not merely when the class allows one.
    if (sounds.loop_sound)
        sounds.end_sound = weapons::weapon::resolve_class_object(classes, fire_mode, "FireEndSound");
    const auto volume = cd::default_property(classes, fire_mode, "AmbientFireVolume");
    const auto* byte = volume ? std::get_if<props::Byte>(&volume->value) : nullptr;
    // Only a byte property counts; a missing one or one of another type gives 255.
    sounds.loop_volume = byte ? byte->value : 255;
    sounds.loop_radius = class_float(classes, fire_mode, "AmbientFireSoundRadius", 500.0f);
    return sounds;
}

// Element 0 is the main fire and element 1 the alternate fire, matching the mode that fire_frame
// derives from alt_fire. A mode whose class is absent or cannot be resolved keeps a default
// FireSounds.
std::array<FireSounds, 2> read_fire_modes(const ClassIndex& classes, const PackageSet& set,
                                          const PackageObject& weapon)
{
    std::array<FireSounds, 2> modes{};
    for (std::uint32_t element = 0; element < modes.size(); ++element)
        if (const auto fire_mode = object_default(set, classes, weapon, "FireModeClass", element))
            modes[element] = read_fire_sounds(classes, *fire_mode);
    return modes;
}

// Builds an attachment from two classes: sounds and the reload animation come from the weapon
// class, while mesh, light, flash and the other animations come from its attachment class. An
// error means that no attachment is stored at all.
std::expected<WeaponAttachment, std::string> load_attachment(const PackageSet& set, const ClassIndex& classes,
                                                             std::string_view weapon,
                                                             const render::skinned::PartStores& stores)
{
    const auto weapon_class = pkg_assets::package_set::find_object_by_path(set, weapon, "Class");
    if (!weapon_class)
        return std::unexpected(std::string("weapon class not found"));
    const auto declared = cd::default_property(classes, *weapon_class, "AttachmentClass");
    // This test exists for the message alone. object_default gives none both for a missing
    // property and for a reference that does not resolve, and the two errors should read
    // differently.
    if (!declared || !std::holds_alternative<props::Object>(declared->value))
        return std::unexpected(std::string("no AttachmentClass"));
    const auto attachment_class = object_default(set, classes, *weapon_class, "AttachmentClass");
    if (!attachment_class)
        return std::unexpected(std::string("AttachmentClass not found"));
    const PackageObject& cls = *attachment_class;

    WeaponAttachment attachment;
    attachment.draw_scale = class_float(classes, cls, "DrawScale", 1.0f);
    // An attachment without a mesh is accepted and still provides sounds and light, but a mesh
    // that was found and fails to load is an error.
    if (const auto mesh = attachment_mesh(set, classes, cls)) {
        auto model = render::skinned::load_skinned_model(set, *mesh, std::nullopt, attachment_skins(classes, cls),
                                                         true, stores);
        if (!model)
            return std::unexpected(model.error());
        // The points must be taken before the next line moves the model away. skin_body starts
        // from these unanimated points each time and applies just the weapon bone's placement to
        // them.
        attachment.points = render::skinned::pose_skeleton(*model, {}, {}).points;
        attachment.model = std::move(*model);
    }
    attachment.muzzle_flash = muzzle_flash(set, classes, cls);
    // The tip is stored as a pose from the unanimated skeleton, so grip_of can carry it into the
    // world without posing the weapon. Without a tip bone there is no grip, and so no flash and no
    // light position.
    if (attachment.model)
        if (const auto tip = find_bone(*attachment.model, "tip"))
            attachment.tip = reference_pose_bones(*attachment.model).at(*tip);
    attachment.fire_sounds = read_fire_modes(classes, set, *weapon_class);
    attachment.light = weapons::weapon::load::read_light_properties(classes, cls);
    const auto effects = weapons::weapon::load::attachment_fires_effects(classes, cls);
    attachment.fires_effects = effects.draws_firing_effects;
    attachment.alt_fire_no_effects = effects.pistol_shotgun_attachment;
    attachment.path = pkg_assets::package::object_path(cls);
    // Other attachment classes leave anims empty, which differs from a set whose names are all
    // empty.
    if (cd::class_is_a(classes, cls, "BHWeaponAttachment"))
        attachment.anims = read_anim_set(classes, cls);
    attachment.rapid = class_bool(classes, cls, "bRapidFire");
    attachment.alt_rapid = class_bool(classes, cls, "bAltRapidFire");
    attachment.reload_anim = cd::default_name_or_empty(classes, *weapon_class, "WeaponReloadAnim");
    return attachment;
}

void load_attachments(core::NonSend<BodyPackages> packages, core::ResMut<BodyModels> bodies,
                      core::Query<const pawn::PawnState&> pawns,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    if (!packages->set || !meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    std::optional<ClassIndex> classes; // built only when a weapon class is new
    for (const pawn::PawnState& state : pawns) {
        if (!state.weapon)
            continue;
        const std::string& weapon = *state.weapon;
        const std::string key = text::ascii_lower(weapon);
        // One attempt is made per weapon class, whether it worked or not, and pawns holding the
        // same weapon share the entry.
        if (bodies->attachment_index.contains(key))
            continue;
        // Building waits for the first new weapon, and the index is then used for the rest of this
        // run.
        if (!classes)
            classes = cd::build_class_index(*packages->set);
        auto attachment = load_attachment(*packages->set, *classes, weapon, stores);
        if (!attachment) {
            havenrun::write_event("body_attachment_error", fmt::format("weapon={} error={}",
                                                                       havenrun::field_value(weapon),
                                                                       text::quoted(attachment.error())));
            // The empty entry keeps the failed weapon from being loaded and reported again on
            // every run.
            bodies->attachment_index[key] = std::nullopt;
            continue;
        }
        report_attachment(weapon, *attachment);
        // The check is made against the local body alone, so it says nothing about other
        // characters' models.
        const std::vector<std::string> missing = attachment_anims_missing(*bodies, *attachment);
        if (!missing.empty())
            havenrun::write_event("body_anims_missing", fmt::format("source={} anims={}",
                                                                    havenrun::field_value(attachment->path),
                                                                    quoted_list(missing)));
        // The size is read before the append, which makes it the new attachment's index;
        // fire_frame tests such indexes against the vector's size.
        bodies->attachment_index[key] = bodies->attachments.size();
        bodies->attachments.push_back(std::move(*attachment));
    }
}

} // namespace player::body::load
