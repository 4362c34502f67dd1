// Emitter actors: the Emitters list of an actor class or object with its actor-wide values.
#include "pkg_assets/emitter.hpp"

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"

#include <fmt/format.h>

namespace pkg_assets::emitter {
namespace {

using package::ObjectRef;
using package::Package;

// Keeps the references together with their package because an inherited list may come from a
// different package than the actor being described. A reference is an index into one package's
// tables, so resolving it against another package would name the wrong object.
struct EmitterList {
    std::vector<ObjectRef> refs;
    SharedPackage package; // whose tables the references use
};

// Looks up element 0 of the property along the class chain. The package returned is the one the
// value was found in, which can differ from the package of class_object, so references inside the
// value stay resolvable.
std::optional<LookedUp> chain_default(const class_defaults::ClassIndex& index, const PackageObject& class_object,
                                      std::string_view name)
{
    auto found = class_defaults::default_in_chain(index, class_object, name, 0);
    if (!found)
        return std::nullopt;
    return LookedUp{std::move(found->value), found->found_in.package};
}

// Separates "no usable list" from "empty list". A missing or non-array value gives nullopt, which
// callers answer with a fallback or an error; an array that holds no entries gives a list with no
// refs and counts as found.
std::optional<EmitterList> array_list(const std::optional<LookedUp>& value)
{
    if (!value || !std::holds_alternative<properties::Array>(value->value))
        return std::nullopt;
    return EmitterList{emitter_refs(value->value), value->package};
}

// Gives 0 both for a missing value and for one of another type. An integer value is not converted,
// so it reads as 0 too.
float float_only(const std::optional<PropertyValue>& value)
{
    const auto* f = value ? std::get_if<properties::Float>(&*value) : nullptr;
    return f ? f->value : 0.0f;
}

// Gives false for a missing value and for one of another type; numbers are not taken as truth
// values.
bool bool_only(const std::optional<PropertyValue>& value)
{
    const auto* b = value ? std::get_if<properties::Bool>(&*value) : nullptr;
    return b ? b->value : false;
}

// Drops the package from a look-up result. That suits the plain float and bool values it is used
// for, as they hold no references to resolve.
std::optional<PropertyValue> value_of(std::optional<LookedUp> found)
{
    return found ? std::optional(std::move(found->value)) : std::nullopt;
}

// Reads the emitters in list order and stops at the first one that fails, giving up those already
// read. Null entries are skipped yet still counted in error messages: with refs {null, A, B}, a
// failure in B is reported as emitter 2, although it would have been the second description.
std::expected<std::vector<ParticleEmitterDesc>, std::string> read_entries(const package_set::PackageSet& set,
                                                                          const class_defaults::ClassIndex& index,
                                                                          const EmitterList& list)
{
    std::vector<ParticleEmitterDesc> emitters;
    for (std::size_t i = 0; i < list.refs.size(); ++i) {
        if (list.refs[i].is_null())
            continue;
        // Resolved against list.package, not the actor's package, because an inherited list
        // indexes the tables of the package that defined it.
        const auto object = package_set::resolve_object(set, list.package, list.refs[i]);
        if (!object)
            return std::unexpected(fmt::format("emitter {} not found", i));
        auto emitter = read_particle_emitter(set, index, *object);
        if (!emitter)
            return std::unexpected(indexed_emitter_error(i, emitter.error()));
        emitters.push_back(std::move(*emitter));
    }
    return emitters;
}

// First export that is a class (class reference "Class" or null) of the given name.
std::optional<PackageObject> find_class(const SharedPackage& package, std::string_view class_name)
{
    // Export names need not be unique, so the class test passes over an ordinary object that
    // shares the wanted name. The name is compared ignoring case.
    for (std::size_t i = 0; i < package->exports.size(); ++i) {
        const ObjectRef class_ref = package->exports[i].class_ref;
        const bool is_class = class_ref.is_null() || package::name(*package, class_ref) == "Class";
        if (is_class && properties::eq_ignore_case(package::export_name(*package, i), class_name))
            return PackageObject{package, i};
    }
    return std::nullopt;
}

} // namespace

// Decodes the array's raw bytes as consecutive compact indices. A value that is not an array gives
// an empty result, and the result can be shorter than the array's count when some entries do not
// decode.
std::vector<ObjectRef> emitter_refs(const PropertyValue& value)
{
    std::vector<ObjectRef> refs;
    const auto* array = std::get_if<properties::Array>(&value);
    if (!array)
        return refs;
    reader::ByteReader reader(array->bytes);
    for (std::uint32_t attempt = 0; attempt < array->count; ++attempt) {
        // The position tells two failures apart. A failed read that consumed bytes loses that
        // entry and the loop goes on; one that consumed nothing ends it. The number of rounds is
        // therefore bounded by the bytes present, even when count is far larger.
        const std::size_t before = reader.position();
        if (const auto index = reader::read_compact_index(reader))
            refs.push_back(package::object_ref_from_index(*index));
        else if (reader.position() == before)
            break; // every later attempt would fail the same way
    }
    return refs;
}

std::string indexed_emitter_error(std::size_t index, std::string_view error)
{
    return fmt::format("emitter {}: {}", index, error);
}

// Describes a class from its defaults alone, with no placed object involved. The list and each
// actor-wide value are looked up separately along the class chain, so they may come from different
// ancestors.
std::expected<EmitterDesc, std::string> emitter_class_defaults_full(const package_set::PackageSet& set,
                                                                    const class_defaults::ClassIndex& index,
                                                                    std::string_view class_path)
{
    // Splits at the first dot, so "A.B.C" looks for a class named "B.C" in package "A".
    const std::size_t dot = class_path.find('.');
    if (dot == std::string_view::npos)
        return std::unexpected(std::string("class path must be Package.Class"));
    const auto package = package_set::load_package(set, class_path.substr(0, dot));
    if (!package)
        return std::unexpected(std::string("package not found"));
    const auto class_object = find_class(package, class_path.substr(dot + 1));
    if (!class_object)
        return std::unexpected(std::string("class not found"));
    // A chain without an Emitters array is an error, whereas an empty array succeeds with no
    // emitters.
    const auto list = array_list(chain_default(index, *class_object, "Emitters"));
    if (!list)
        return std::unexpected(std::string("no Emitters default"));
    auto emitters = read_entries(set, index, *list);
    if (!emitters)
        return std::unexpected(emitters.error());
    EmitterDesc desc;
    // The name is the path as the caller wrote it, while emitter_class_defaults uses the bare
    // export name.
    desc.name = std::string(class_path);
    desc.emitters = std::move(*emitters);
    desc.auto_destroy = bool_only(value_of(chain_default(index, *class_object, "AutoDestroy")));
    desc.life_span = float_only(value_of(chain_default(index, *class_object, "LifeSpan")));
    desc.cull_distance = float_only(value_of(chain_default(index, *class_object, "CullDistance")));
    desc.auto_reset = bool_only(value_of(chain_default(index, *class_object, "AutoReset")));
    return desc;
}

// Describes one export: its own properties come first and the defaults of its class fill the gaps.
std::expected<EmitterDesc, std::string> emitter_class_defaults(const package_set::PackageSet& set,
                                                               const class_defaults::ClassIndex& index,
                                                               const SharedPackage& package, std::size_t export_index)
{
    // Must come before the export is indexed below, since operator[] does no range check.
    if (export_index >= package->exports.size())
        return std::unexpected(fmt::format("export {} out of range", export_index));
    const auto own = properties::export_properties(*package, export_index);
    if (!own)
        return std::unexpected(reader::format_read_error(own.error()));
    // A class that does not resolve is no error yet. It matters for the list only when the object
    // has no Emitters array of its own.
    const auto class_object = package_set::resolve_object(set, package, package->exports[export_index].class_ref);
    std::optional<EmitterList> list;
    // The object's own list uses this package's tables. An own empty array still counts as a list
    // and hides the class's one; an own value that is not an array leaves list unset, so the class
    // chain is asked next.
    if (const auto* property = properties::find_property_at(*own, *package, "Emitters", 0))
        list = array_list(LookedUp{property->value, package});
    if (!list && class_object)
        list = array_list(chain_default(index, *class_object, "Emitters"));
    if (!list)
        return std::unexpected(std::string("no Emitters"));
    auto emitters = read_entries(set, index, *list);
    if (!emitters)
        return std::unexpected(emitters.error());
    // Reuses the property list parsed above for all four values. The lambda captures by reference
    // and must not outlive this call.
    const auto actor_value = [&](std::string_view name) {
        return class_defaults::typed_default(index, package, export_index, *own, name);
    };
    EmitterDesc desc;
    desc.name = std::string(package::export_name(*package, export_index));
    desc.emitters = std::move(*emitters);
    desc.auto_destroy = bool_only(actor_value("AutoDestroy"));
    desc.auto_reset = bool_only(actor_value("AutoReset"));
    desc.life_span = float_only(actor_value("LifeSpan"));
    desc.cull_distance = float_only(actor_value("CullDistance"));
    return desc;
}

} // namespace pkg_assets::emitter
