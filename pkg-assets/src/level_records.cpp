// Records of the actor pass other than static meshes: movers and glass,
// smashables, use triggers, lights, projectors, fluid surfaces, pickups,
// player starts and blocking brushes.
#include "level_records.hpp"

#include "pkg_assets/properties.hpp"

namespace pkg_assets::level::records {

// Reads a float through the actor_value lookup. The typed helper gives no value both when the name
// is missing and when it holds another kind, so either case yields the fallback. A stored 0 is
// still a value: a MoveTime of 0 stays 0 and does not become the caller's fallback of 1.
float float_or(const ActorContext& actor, std::string_view name, float fallback)
{
    const auto value = typed<properties::Float>(actor, name);
    return value ? value->value : fallback;
}

// Accepts an Int value and nothing else; a Float or Byte stored under the name is not converted
// and gives the fallback.
std::int32_t int_or(const ActorContext& actor, std::string_view name, std::int32_t fallback)
{
    const auto value = typed<properties::Int>(actor, name);
    return value ? value->value : fallback;
}

// Same rule for Byte values. Callers use it for enumeration-like settings as well as small
// numbers, so the raw byte is passed on without a range check.
std::uint8_t byte_or(const ActorContext& actor, std::string_view name, std::uint8_t fallback)
{
    const auto value = typed<properties::Byte>(actor, name);
    return value ? value->value : fallback;
}

// The fallback replaces the vector as a whole; there is no merging of single components.
glm::vec3 vector_or(const ActorContext& actor, std::string_view name, glm::vec3 fallback)
{
    const auto value = typed<properties::Vector>(actor, name);
    return value ? glm::vec3{value->x, value->y, value->z} : fallback;
}

// A missing or differently typed rotator becomes a value-initialised Rotation. This goes through
// the actor lookup, unlike own_rotator, which stops at the actor's own list.
Rotation rotator_of(const ActorContext& actor, std::string_view name)
{
    return typed<properties::Rotator>(actor, name).value_or(Rotation{});
}

// Searches actor.list alone, so it tells a property set on the actor itself from one that
// actor_value finds elsewhere. The pointer refers to the found property and owns nothing, so it
// must not be kept longer than that property. Null means the name is absent.
const properties::PropertyValue* own(const ActorContext& actor, std::string_view name)
{
    const properties::Property* found = properties::find_property_at(actor.list, *actor.package, name, 0);
    return found ? &found->value : nullptr;
}

// Absent and wrongly typed values both give the zero vector, so a caller cannot tell them from a
// stored zero. Call own first where that difference matters.
glm::vec3 own_vector(const ActorContext& actor, std::string_view name)
{
    const auto* value = own(actor, name);
    const auto* vector = value ? std::get_if<properties::Vector>(value) : nullptr;
    return vector ? glm::vec3{vector->x, vector->y, vector->z} : glm::vec3{};
}

// Counterpart of rotator_of without the wider lookup: a rotation that is not in the actor's own
// list reads as the value-initialised Rotation, even if actor_value would find one.
Rotation own_rotator(const ActorContext& actor, std::string_view name)
{
    const auto* value = own(actor, name);
    const auto* rotator = value ? std::get_if<properties::Rotator>(value) : nullptr;
    return rotator ? *rotator : Rotation{};
}

// The null test comes first because the class is dereferenced for the comparison. An actor without
// a class therefore answers false to each class question, and callers that negate the result get
// true.
bool is_a(const ActorContext& actor, std::string_view class_name)
{
    return actor.cls && class_defaults::class_is_a(actor.classes, *actor.cls, class_name);
}

// Builds an owned string from the export entry, so the records filled with it hold their own copy
// of the name.
std::string object_name(const ActorContext& actor)
{
    return std::string(package::export_name(*actor.package, actor.export_index));
}

// Taken from the export entry and not from actor.cls, so it gives a name even for an actor whose
// cls is null and for which is_a answers false.
std::string class_name(const ActorContext& actor)
{
    return std::string(package::export_class_name(*actor.package, actor.export_index));
}

namespace {

// Going through a pointer to the value keeps a stored false apart from an absent flag; only
// absence or another kind gives the fallback.
bool own_bool_or(const ActorContext& actor, std::string_view name, bool fallback)
{
    const auto* value = own(actor, name);
    const auto* flag = value ? std::get_if<properties::Bool>(value) : nullptr;
    return flag ? flag->value : fallback;
}

// A Name value holds an index into a package's names. Resolving it with actor.package is right
// here because the value comes from the actor's own list; a value found through actor_value would
// need its holder instead.
std::string own_name(const ActorContext& actor, std::string_view name)
{
    const auto* value = own(actor, name);
    const auto* text = value ? std::get_if<properties::Name>(value) : nullptr;
    return text ? std::string(package::name_text(*actor.package, text->index)) : std::string();
}

// Object references of an Array value, with the package they belong to.
struct RefList {
    // The references have meaning only together with the holder: resolving them against another
    // package would name different objects.
    std::vector<ObjectRef> refs;
    package::SharedPackage holder;
};

// No value means the property is absent from the own list or is not an array. An array without
// elements gives a RefList with an empty vector, so callers check both conditions.
std::optional<RefList> own_array_refs(const ActorContext& actor, std::string_view name)
{
    const auto* value = own(actor, name);
    const auto* array = value ? std::get_if<properties::Array>(value) : nullptr;
    if (!array)
        return std::nullopt;
    return RefList{array_object_refs(array->bytes, array->count), actor.package};
}

// Looks up a member of a struct value. The holder must be the package the struct was read from,
// because member names are resolved against it. A missing member or one of another kind reads as
// 0.
float struct_member_float(const properties::PropertyList& members, const Package& holder, std::string_view name)
{
    const properties::Property* found = properties::find_property_at(members, holder, name, 0);
    const auto* value = found ? std::get_if<properties::Float>(&found->value) : nullptr;
    return value ? value->value : 0.0f;
}

} // namespace

// Combines two sources: the actor's properties, and four motion fields that are copied from the
// mesh record the caller has already built for this actor. The fallbacks given here apply when the
// lookup has no value of the wanted kind.
MoverInfo read_mover(const ActorContext& actor, const MeshActor& mesh)
{
    MoverInfo m;
    // Order matters: plain_mover is derived from trader_door. It is true when neither door class
    // matches, which includes an actor whose class is null, since is_a is then false both times.
    m.trader_door = is_a(actor, "BHTraderDoor");
    m.plain_mover = !m.trader_door && !is_a(actor, "BHDoorMover");
    m.object_name = object_name(actor);
    m.class_name = class_name(actor);
    m.tag = actor_name(actor, "Tag");
    m.event = actor_name(actor, "Event");
    m.opening_event = actor_name(actor, "OpeningEvent");
    m.opened_event = actor_name(actor, "OpenedEvent");
    m.closing_event = actor_name(actor, "ClosingEvent");
    m.closed_event = actor_name(actor, "ClosedEvent");
    m.trigger_once_only = actor_bool(actor, "bTriggerOnceOnly");
    // The base position comes from the actor's own list and is zero when absent, while the base
    // rotation on the next line goes through the actor lookup.
    m.base_position = own_vector(actor, "BasePos");
    m.base_rotation = rotator_of(actor, "BaseRot");
    // Both key lists are built from the actor's own properties, with its package passed along.
    // NumKeys is read separately below, so the stated number of keys does not depend on how many
    // entries these lists hold.
    m.key_positions = key_positions(actor.list, *actor.package);
    m.key_rotations = key_rotations(actor.list, *actor.package);
    m.key_number = byte_or(actor, "KeyNum", 0);
    m.number_of_keys = byte_or(actor, "NumKeys", 2);
    m.move_time = float_or(actor, "MoveTime", 1.0f);
    m.delay_time = float_or(actor, "DelayTime", 0.0f);
    m.stay_open_time = float_or(actor, "StayOpenTime", 4.0f);
    m.glide_type = byte_or(actor, "MoverGlideType", 1);
    m.initial_state = actor_name(actor, "InitialState");
    m.bump_type = byte_or(actor, "BumpType", 0);
    m.encroach_damage = int_or(actor, "EncroachDamage", 0);
    m.damage_triggered = actor_bool(actor, "bDamageTriggered");
    m.damage_threshold = float_or(actor, "DamageThreshold", 0.0f);
    m.collision_radius = float_or(actor, "CollisionRadius", 0.0f);
    m.start_sealed = actor_bool(actor, "bStartSealed");
    m.start_sealed_weld_percent = float_or(actor, "StartSealedWeldPrc", 0.0f);
    m.disallow_weld = actor_bool(actor, "bDisallowWeld");
    m.key_locked = actor_bool(actor, "bKeyLocked");
    m.no_seal = actor_bool(actor, "bNoSeal");
    m.small_arms_damage = actor_bool(actor, "bSmallArmsDamage");
    m.zombies_ignore = actor_bool(actor, "bZombiesIgnore");
    m.block_damaging_of_weld = actor_bool(actor, "bBlockDamagingOfWeld");
    m.surface_type = byte_or(actor, "SurfaceType", 0);
    m.is_leader = actor_bool(actor, "bIsLeader");
    m.return_group = actor_name(actor, "ReturnGroup");
    m.encroach_type = byte_or(actor, "MoverEncroachType", 1);
    m.block_zero_extent = actor_bool(actor, "bBlockZeroExtentTraces");
    m.opening_sound = actor_object_path(actor, "OpeningSound");
    m.opened_sound = actor_object_path(actor, "OpenedSound");
    m.closing_sound = actor_object_path(actor, "ClosingSound");
    m.closed_sound = actor_object_path(actor, "ClosedSound");
    m.move_ambient_sound = actor_object_path(actor, "MoveAmbientSound");
    m.sound_volume = byte_or(actor, "SoundVolume", 228);
    m.sound_radius = float_or(actor, "SoundRadius", 64.0f);
    m.sound_pitch = byte_or(actor, "SoundPitch", 64);
    m.full_volume = actor_bool(actor, "bFullVolume");
    m.oscillating_loop = actor_bool(actor, "bOscillatingLoop");
    m.loop_event = actor_name(actor, "LoopEvent");
    m.no_ai_relevance = actor_bool(actor, "bNoAIRelevance");
    m.hidden = actor_bool(actor, "bHidden");
    // These four values are taken over from the mesh record and not read again, so both records of
    // the actor agree on them.
    m.rotation_rate = mesh.rotation_rate;
    m.physics = mesh.physics;
    m.fixed_rotation_direction = mesh.fixed_rotation_direction;
    m.rotate_to_desired = mesh.rotate_to_desired;
    return m;
}

// The braces fill GlassInfo by position, so this order has to follow the order of its fields.
// Several values are texts, and a swapped pair could compile unnoticed.
GlassInfo read_glass(const ActorContext& actor)
{
    return {object_name(actor), actor_name(actor, "Tag"), actor_name(actor, "Event"), int_or(actor, "Health", 50)};
}

SmashableInfo read_smashable(const ActorContext& actor)
{
    SmashableInfo s;
    s.object_name = object_name(actor);
    s.class_name = class_name(actor);
    // The flag comes from the class test while class_name is the plain export name, so a null
    // class leaves the flag false and the name still filled.
    s.gnome = is_a(actor, "BH_GnomeSmashable");
    s.event = actor_name(actor, "Event");
    s.effect_when_destroyed = actor_object_path(actor, "EffectWhenDestroyed");
    s.destroyed_contents = actor_object_path(actor, "DestroyedContents");
    s.death_sound = actor_object_path(actor, "DeathSound");
    s.health = int_or(actor, "Health", 0);
    s.respawn_time = float_or(actor, "RespawnTime", 0.0f);
    s.death_sound_volume = float_or(actor, "DeathSoundVolume", 0.0f);
    s.death_sound_radius = float_or(actor, "DeathSoundRadius", 0.0f);
    // The fallback for this property differs by record: 22 here, 0 for movers and use triggers. A
    // shared reader for the collision radius would have to keep that.
    s.collision_radius = float_or(actor, "CollisionRadius", 22.0f);
    s.needs_single_shot = actor_bool(actor, "bNeedsSingleShot");
    s.explosive = actor_bool(actor, "bExplosive");
    s.sound_pitch = byte_or(actor, "SoundPitch", 64);
    return s;
}

UseTriggerActor read_use_trigger(const ActorContext& actor)
{
    UseTriggerActor t;
    t.object_name = object_name(actor);
    t.event = actor_name(actor, "Event");
    // Without a Str value the message keeps the default of the record, because the assignment is
    // skipped.
    if (const auto message = typed<properties::Str>(actor, "Message"))
        t.message = message->text;
    t.location = own_vector(actor, "Location");
    t.rotation = rotator_of(actor, "Rotation");
    t.collision_radius = float_or(actor, "CollisionRadius", 0.0f);
    t.collision_height = float_or(actor, "CollisionHeight", 0.0f);
    t.refire_delay = int_or(actor, "ReFireDelay", 0);
    t.max_weld_strength = float_or(actor, "MaxWeldStrength", 0.0f);
    // Unlike the weld strength above, an absent reduction reads as 1, so absence and a stored 0
    // give different results.
    t.combat_seal_reduction = float_or(actor, "CombatSealReduction", 1.0f);
    t.directional_open = actor_bool(actor, "bDirectionalOpen");
    t.always_show_message = actor_bool(actor, "bAlwaysShowMessage");
    return t;
}

// The light type is handed in by the caller and stored as given; this function does not read it
// from the actor. Brightness, hue, saturation and cone are stored raw, with no scaling or colour
// conversion.
LightActor read_light(const ActorContext& actor, std::uint8_t light_type)
{
    LightActor l;
    l.object_name = object_name(actor);
    l.class_name = class_name(actor);
    // The trigger block and initially_on are filled only for this class. Other lights keep the
    // record's defaults for both, so initially_on should be read together with trigger_light.
    if (is_a(actor, "TriggerLight")) {
        l.trigger_light = TriggerLightInfo{actor_name(actor, "Tag"), actor_name(actor, "InitialState"),
                                           float_or(actor, "ChangeTime", 0.0f),
                                           float_or(actor, "RemainOnTime", 0.0f), actor_bool(actor, "bDelayFullOn")};
        l.initially_on = actor_bool(actor, "bInitiallyOn");
    }
    l.location = own_vector(actor, "Location");
    l.rotation = rotator_of(actor, "Rotation");
    l.brightness = float_or(actor, "LightBrightness", 0.0f);
    l.radius = float_or(actor, "LightRadius", 0.0f);
    l.dynamic_light = actor_bool(actor, "bDynamicLight");
    l.is_static = actor_bool(actor, "bStatic");
    l.special_lit = actor_bool(actor, "bSpecialLit");
    l.light_type = light_type;
    l.light_effect = byte_or(actor, "LightEffect", 0);
    l.hue = byte_or(actor, "LightHue", 0);
    l.saturation = byte_or(actor, "LightSaturation", 0);
    l.cone = byte_or(actor, "LightCone", 0);
    l.period = byte_or(actor, "LightPeriod", 0);
    l.phase = byte_or(actor, "LightPhase", 0);
    return l;
}

ProjectorActor read_projector(const ActorContext& actor)
{
    ProjectorActor p;
    // Reads the own list, so the reference belongs to actor.package. No holder is noted next to
    // it, and a reference found elsewhere would be ambiguous.
    const auto* texture = own(actor, "ProjTexture");
    const auto* object = texture ? std::get_if<properties::Object>(texture) : nullptr;
    // A null reference is treated like a missing texture: the field is left unset and the rest of
    // the record is still filled.
    if (object && !object->ref.is_null())
        p.texture = object->ref;
    p.object_name = object_name(actor);
    p.class_name = class_name(actor);
    p.location = own_vector(actor, "Location");
    p.rotation = rotator_of(actor, "Rotation");
    // The uniform scale and the per-axis scale stay separate here, whereas read_fluid_surface
    // multiplies them into one vector.
    p.draw_scale = float_or(actor, "DrawScale", 1.0f);
    p.draw_scale_3d = vector_or(actor, "DrawScale3D", {1.0f, 1.0f, 1.0f});
    p.field_of_view = int_or(actor, "FOV", 0);
    p.max_trace_distance = int_or(actor, "MaxTraceDistance", 1000);
    p.cull_distance = float_or(actor, "CullDistance", 0.0f);
    p.gradient = actor_bool(actor, "bGradient");
    p.project_bsp = actor_bool(actor, "bProjectBSP");
    p.project_static_mesh = actor_bool(actor, "bProjectStaticMesh");
    p.project_terrain = actor_bool(actor, "bProjectTerrain");
    p.project_on_backfaces = actor_bool(actor, "bProjectOnBackfaces");
    p.project_on_unlit = actor_bool(actor, "bProjectOnUnlit");
    p.project_on_alpha = actor_bool(actor, "bProjectOnAlpha");
    p.project_actor = actor_bool(actor, "bProjectActor");
    p.material_blending = byte_or(actor, "MaterialBlendingOp", 0);
    p.frame_buffer_blending = byte_or(actor, "FrameBufferBlendingOp", 1);
    return p;
}

FluidSurfaceActor read_fluid_surface(const ActorContext& actor)
{
    FluidSurfaceActor f;
    // Only the first skin is used. The tests run in this order because element 0 may be read only
    // after the list is known to exist and to have an element.
    if (const auto skins = own_array_refs(actor, "Skins"); skins && !skins->refs.empty() && !skins->refs[0].is_null())
        f.first_skin = skins->refs[0];
    f.object_name = object_name(actor);
    f.export_index = actor.export_index;
    if (const auto bitmap = typed<properties::Array>(actor, "ClampBitmap")) {
        // Whole 32-bit words only: with 10 bytes the division gives 2 words, and the last 2 bytes
        // are dropped, so the loop never reads past the data.
        const std::size_t words = bitmap->bytes.size() / 4;
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint8_t* b = bitmap->bytes.data() + 4 * i;
            // Assembles the word from its lowest byte up, so the result does not depend on the
            // host's byte order. Bytes 01 02 00 80 give 0x80000201. The last byte is widened to
            // unsigned before the shift, since otherwise it would be promoted to a signed int and
            // a set top bit would land in the sign.
            f.clamp_bitmap.push_back(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
        }
    }
    // Calls actor_value directly instead of typed, because the holder is needed to resolve the
    // member names and typed discards it.
    if (const auto noise = actor_value(actor, "FluidNoiseStrength")) {
        if (const auto* members = std::get_if<properties::StructProps>(&noise->value)) {
            // Inside a struct that was found, a missing Min or Max reads as 0; without the struct
            // both fields keep the record's defaults.
            f.noise_min = struct_member_float(members->list, *noise->holder, "Min");
            f.noise_max = struct_member_float(members->list, *noise->holder, "Max");
        }
    }
    f.location = own_vector(actor, "Location");
    f.rotation = rotator_of(actor, "Rotation");
    const float draw_scale = float_or(actor, "DrawScale", 1.0f);
    // Uniform scale times per-axis scale: a DrawScale of 2 with a DrawScale3D of (1, 1, 0.5) gives
    // (2, 2, 1).
    f.scale = draw_scale * vector_or(actor, "DrawScale3D", {1.0f, 1.0f, 1.0f});
    f.grid_spacing = float_or(actor, "FluidGridSpacing", 24.0f);
    f.size_x = int_or(actor, "FluidXSize", 48);
    f.size_y = int_or(actor, "FluidYSize", 48);
    f.height_scale = float_or(actor, "FluidHeightScale", 1.0f);
    f.speed = float_or(actor, "FluidSpeed", 170.0f);
    f.time_scale = float_or(actor, "FluidTimeScale", 1.0f);
    f.damping = float_or(actor, "FluidDamping", 0.5f);
    f.noise_frequency = float_or(actor, "FluidNoiseFrequency", 60.0f);
    f.u_tiles = float_or(actor, "UTiles", 1.0f);
    f.u_offset = float_or(actor, "UOffset", 0.0f);
    f.v_tiles = float_or(actor, "VTiles", 1.0f);
    f.v_offset = float_or(actor, "VOffset", 0.0f);
    f.alpha_curve_scale = float_or(actor, "AlphaCurveScale", 0.0f);
    f.alpha_height_scale = float_or(actor, "AlphaHeightScale", 10.0f);
    f.warm_up_time = float_or(actor, "WarmUpTime", 2.0f);
    f.update_rate = float_or(actor, "UpdateRate", 50.0f);
    if (const auto colour = typed<properties::Color>(actor, "FluidColor"))
        f.colour = {colour->r, colour->g, colour->b, colour->a};
    f.cull_distance = float_or(actor, "CullDistance", 0.0f);
    f.no_render_z = float_or(actor, "NoRenderZ", 0.0f);
    f.unlit = actor_bool(actor, "bUnlit");
    f.use_no_render_z = actor_bool(actor, "bUseNoRenderZ");
    f.hidden = actor_bool(actor, "bHidden");
    f.grid_type = byte_or(actor, "FluidGridType", 1);
    f.alpha_max = byte_or(actor, "AlphaMax", 128);
    return f;
}

PickupActor read_pickup(const ActorContext& actor)
{
    PickupActor p;
    p.object_name = object_name(actor);
    // The full object path of the class, not just its name; it is empty when the actor has no
    // class, so consumers have to expect an empty path.
    p.class_path = actor.cls ? package::object_path(*actor.cls) : std::string();
    p.export_index = actor.export_index;
    p.location = own_vector(actor, "Location");
    p.rotation = own_rotator(actor, "Rotation");
    return p;
}

// The event, rotation and both flags come from the actor's own list, so a value that only the
// wider lookup would find is ignored and the fallbacks below apply.
PlayerStartActor read_player_start(const ActorContext& actor)
{
    PlayerStartActor s;
    s.object_name = object_name(actor);
    s.event = own_name(actor, "Event");
    // The literal name None, in whatever letter case, is turned into empty text. Consumers then
    // have a single test for no event, whether the property was absent or stored as None.
    if (properties::eq_ignore_case(s.event, "None"))
        s.event.clear();
    s.location = own_vector(actor, "Location");
    s.rotation = own_rotator(actor, "Rotation");
    // An absent flag counts as true here, so a start is disabled only by a false stored on the
    // actor itself.
    s.enabled = own_bool_or(actor, "bEnabled", true);
    s.primary_start = own_bool_or(actor, "bPrimaryStart", true);
    return s;
}

std::optional<BlockingBrush> scan_brush(const ActorContext& actor, std::unordered_set<std::size_t>& brush_models)
{
    const auto* value = own(actor, "Brush");
    const auto* object = value ? std::get_if<properties::Object>(value) : nullptr;
    // The reference must point to an export of the same package and lie inside its table, because
    // the bare index is stored in brush_models and has no other package context.
    if (!object || !object->ref.is_export() || object->ref.index >= actor.package->exports.size())
        return std::nullopt;
    // This has to stay above the filters below: the model is registered even when the actor yields
    // no record. The set absorbs models named more than once.
    brush_models.insert(object->ref.index);
    const std::string cls = class_name(actor);
    // Compares the exact class name, so an actor of a differently named subclass passes this test.
    // All three collision flags must also be true for a record.
    if (cls == "Brush" || !actor_bool(actor, "bCollideActors") || !actor_bool(actor, "bBlockActors")
        || !actor_bool(actor, "bBlockNonZeroExtentTraces"))
        return std::nullopt;

    BlockingBrush brush;
    brush.brush = object->ref;
    brush.class_name = cls;
    // Without this flag the list of blocked classes is not read, even if the actor has one.
    if (actor_bool(actor, "bClassBlocker")) {
        std::optional<RefList> blocked = own(actor, "BlockedClasses") ? own_array_refs(actor, "BlockedClasses")
                                                                       : std::nullopt;
        // The wider lookup is tried only when the actor has no entry of its own. An own entry of
        // another kind still takes precedence and leaves the list empty. A list found by the
        // lookup must travel with the holder reported for it, since its references index that
        // package.
        if (!own(actor, "BlockedClasses")) {
            if (auto found = actor_value(actor, "BlockedClasses")) {
                if (const auto* array = std::get_if<properties::Array>(&found->value))
                    blocked = RefList{array_object_refs(array->bytes, array->count), found->holder};
            }
        }
        brush.blocked_classes = blocked ? ref_names(blocked->refs, *blocked->holder) : std::vector<std::string>{};
    }
    brush.export_index = actor.export_index;
    brush.location = own_vector(actor, "Location");
    brush.rotation = own_rotator(actor, "Rotation");
    brush.pre_pivot = own_vector(actor, "PrePivot");
    // Recorded for the consumer but not part of the filter above, so a brush is returned whether
    // or not it blocks these traces.
    brush.block_zero_extent = actor_bool(actor, "bBlockZeroExtentTraces");
    return brush;
}

} // namespace pkg_assets::level::records
