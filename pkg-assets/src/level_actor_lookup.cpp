// Property lookup for level actors: the actor's own property first, else the
// default of its class along the super-class chain.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"

namespace pkg_assets::level {

// The value comes with the package that holds it, because name and object indices inside it make
// sense only there. A class default may well come from a package other than the actor's.
std::optional<ActorValue> actor_value(const ActorContext& actor, std::string_view name)
{
    // An own property ends the search whatever its type, so one of an unexpected type still hides
    // the class default.
    if (const properties::Property* own = properties::find_property_at(actor.list, *actor.package, name, 0))
        return ActorValue{own->value, actor.package};
    if (!actor.cls)
        return std::nullopt;
    auto found = class_defaults::default_in_chain(actor.classes, *actor.cls, name, 0);
    if (!found)
        return std::nullopt;
    return ActorValue{std::move(found->value), std::move(found->found_in.package)};
}

// False for a property that is absent or not a Bool, so callers cannot tell those cases from a
// stored false.
bool actor_bool(const ActorContext& actor, std::string_view name)
{
    const auto found = actor_value(actor, name);
    const auto* value = found ? std::get_if<properties::Bool>(&found->value) : nullptr;
    return value && value->value;
}

std::string actor_name(const ActorContext& actor, std::string_view name)
{
    const auto found = actor_value(actor, name);
    const auto* value = found ? std::get_if<properties::Name>(&found->value) : nullptr;
    if (!value)
        return {};
    // The index has to be looked up in the holder's name table. The actor's package would give
    // another name when the value is a class default.
    return std::string(package::name_text(*found->holder, value->index));
}

std::optional<std::string> actor_object_path(const ActorContext& actor, std::string_view name)
{
    const auto found = actor_value(actor, name);
    const auto* value = found ? std::get_if<properties::Object>(&found->value) : nullptr;
    if (!value || value->ref.is_null())
        return std::nullopt;
    // An export's path does not include its package, so the holder's name is put in front: path
    // A.B held by Pkg becomes Pkg.A.B. An import's path is returned as it is.
    std::string path = package::write_object_path(*found->holder, value->ref);
    if (value->ref.is_export())
        return found->holder->name + "." + path;
    return path;
}

// Stops at the first reference that cannot be read and keeps those before it, so the result may be
// shorter than count.
std::vector<ObjectRef> array_object_refs(std::span<const std::uint8_t> bytes, std::uint32_t count)
{
    std::vector<ObjectRef> refs;
    reader::ByteReader in(bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto ref = package::read_object_ref(in);
        if (!ref)
            break;
        refs.push_back(*ref);
    }
    return refs;
}

std::vector<std::string> ref_names(std::span<const ObjectRef> refs, const Package& package)
{
    std::vector<std::string> names;
    names.reserve(refs.size());
    for (const ObjectRef& ref : refs)
        names.emplace_back(package::name(package, ref));
    return names;
}

namespace {

// Looks up each of the 24 array elements separately, as a list may hold only some of them. An
// element that is missing or of another type keeps its value-initialized entry, so positions still
// match the key numbers. Class defaults are not consulted.
template <typename Value, typename Out>
std::array<Out, 24> keyed_slots(const properties::PropertyList& list, const Package& package, std::string_view name,
                                Out (*convert)(const Value&))
{
    std::array<Out, 24> slots{};
    for (std::uint32_t index = 0; index < slots.size(); ++index) {
        const properties::Property* found = properties::find_property_at(list, package, name, index);
        const auto* value = found ? std::get_if<Value>(&found->value) : nullptr;
        if (value)
            slots[index] = convert(*value);
    }
    return slots;
}

glm::vec3 to_vec3(const properties::Vector& v)
{
    return {v.x, v.y, v.z};
}

Rotation to_rotation(const properties::Rotator& r)
{
    return r;
}

} // namespace

std::array<glm::vec3, 24> key_positions(const properties::PropertyList& list, const Package& package)
{
    return keyed_slots<properties::Vector, glm::vec3>(list, package, "KeyPos", &to_vec3);
}

std::array<Rotation, 24> key_rotations(const properties::PropertyList& list, const Package& package)
{
    return keyed_slots<properties::Rotator, Rotation>(list, package, "KeyRot", &to_rotation);
}

bool is_unreferenced_model(const Package& package, std::size_t export_index,
                           const std::unordered_set<std::size_t>& brush_models)
{
    return package::export_class_name(package, export_index) == "Model" && !brush_models.contains(export_index);
}

// The result is in ascending export order, which decides ties in largest_export. The set must
// already hold all brush models, or some would be reported as unreferenced.
std::vector<std::size_t> unreferenced_models(const Package& package,
                                             const std::unordered_set<std::size_t>& brush_models)
{
    std::vector<std::size_t> models;
    for (std::size_t index = 0; index < package.exports.size(); ++index)
        if (is_unreferenced_model(package, index, brush_models))
            models.push_back(index);
    return models;
}

std::optional<std::size_t> largest_export(const Package& package, std::span<const std::size_t> exports)
{
    std::optional<std::size_t> largest;
    for (const std::size_t index : exports) {
        if (index >= package.exports.size())
            continue;
        // With equal sizes the later entry wins: sizes 10, 40, 40 select the third. Indices out of
        // range were skipped above, so both lookups are valid, and an empty list gives no result.
        if (!largest || package.exports[index].serial_size >= package.exports[*largest].serial_size)
            largest = index;
    }
    return largest;
}

} // namespace pkg_assets::level
