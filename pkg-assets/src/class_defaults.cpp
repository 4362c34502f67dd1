/*
 * Finds the default values of classes by searching a class first and then its ancestors.
 * build_class_index has to run first: it loads the script packages and gathers the property names
 * that class_node passes on when it reads a defaults block. class_node builds nodes on demand and
 * keeps them in the index, so lookups that take a const index still write to it. The lookups share
 * walk_chain and differ in when they stop: some at the nearest class with a match, others at the
 * end of the chain.
 */
#include "pkg_assets/class_defaults.hpp"

#include "pkg_assets/platform.hpp"

#include <algorithm>

namespace pkg_assets::class_defaults {
namespace {

using properties::eq_ignore_case;
using properties::Property;

// Calls visit(node) along the chain until it returns true or the walk ends.
template <typename Visit>
void walk_chain(const ClassIndex& index, const PackageObject& start, Visit&& visit)
{
    // The chain begins with the class itself, so its own defaults come before inherited ones. The
    // count of examined nodes ends the walk even if the super classes form a loop.
    std::optional<PackageObject> current = start;
    for (std::size_t examined = 0; current && examined < max_chain_length; ++examined) {
        const auto node = class_node(index, *current);
        if (!node || visit(*node))
            return;
        current = node->super_class;
    }
}

// Calls fn for every stored element of the property, in stored order and whatever its array index
// or type, so callers must check both. Names are compared without regard to case.
template <typename Fn>
void for_each_named(const ClassNode& node, std::string_view name, Fn&& fn)
{
    if (!node.defaults || !node.class_object.package)
        return;
    const package::Package& package = *node.class_object.package;
    for (const Property& p : node.defaults->properties)
        if (eq_ignore_case(package::name_text(package, p.name), name))
            fn(p);
}

// A name index has meaning only in the package it was read from, so pass the class that holds the
// value, not the class the search began at. The package must not be null.
std::string name_text_in(const PackageObject& where, std::int32_t name_index)
{
    return std::string(package::name_text(*where.package, name_index));
}

} // namespace

// The index keeps a pointer to the set, so the set must outlive it. Property names from all the
// script packages are gathered before any node is built, because class_node caches what it reads
// with them.
ClassIndex build_class_index(const PackageSet& set)
{
    ClassIndex index;
    index.set = &set;
    // Loaded by their lower-cased names: a package the index loads first is
    // named so in every object path, as any other request would name it.
    std::vector<std::string> scripts;
    for (const auto& [name, path] : set.name_index)
        if (eq_ignore_case(platform::path_to_utf8(path.extension()), ".u"))
            scripts.push_back(name);
    // Sorting makes the load order independent of the order in which the set lists its packages.
    std::sort(scripts.begin(), scripts.end());
    // A package that does not load is passed over, and its property names are then missing from
    // the index.
    for (const std::string& name : scripts)
        if (const auto package = package_set::load_package(set, name))
            properties::declared_property_names(*package, index.property_names);
    return index;
}

// Returns null only for a missing package or an export index out of range. A class whose defaults
// cannot be read still gets a node, without defaults, so that a walk can go on to its ancestors.
std::shared_ptr<const ClassNode> class_node(const ClassIndex& index, const PackageObject& class_object)
{
    if (!class_object.package || class_object.index >= class_object.package->exports.size())
        return nullptr;
    const std::string key = package::object_path(class_object);
    if (const auto found = index.nodes.find(key); found != index.nodes.end())
        return found->second;
    auto node = std::make_shared<ClassNode>();
    node->class_object = class_object;
    if (auto block = properties::find_defaults_block(*class_object.package, class_object.index, index.property_names))
        node->defaults = std::move(block->list);
    else
        index.failed.push_back(key);
    // Without a set the super class cannot be resolved, and the chain ends at this class.
    if (index.set)
        node->super_class = package_set::resolve_object(*index.set, class_object.package,
                                                        class_object.package->exports[class_object.index].super_ref);
    index.nodes.emplace(key, node);
    return node;
}

// The list grows as lookups build nodes, so it covers just the classes visited so far.
const std::vector<std::string>& failed_classes(const ClassIndex& index)
{
    return index.failed;
}

// The nearest class that sets this very element wins; an element set at another index does not
// count. The result carries the class it was found in, because names and object references in the
// value belong to that class's package.
std::optional<FoundDefault> default_in_chain(const ClassIndex& index, const PackageObject& class_object,
                                             std::string_view name, std::uint32_t array_index)
{
    std::optional<FoundDefault> found;
    walk_chain(index, class_object, [&](const ClassNode& node) {
        // Unreadable defaults do not end the search; the next ancestor is tried.
        if (!node.defaults)
            return false;
        if (const Property* p = properties::find_property_at(*node.defaults, *node.class_object.package, name,
                                                             array_index))
            found = FoundDefault{p->value, node.class_object};
        return found.has_value();
    });
    return found;
}

std::optional<FoundDefault> default_property(const ClassIndex& index, const PackageObject& class_object,
                                             std::string_view name)
{
    return default_in_chain(index, class_object, name, 0);
}

std::optional<FoundDefault> default_property_at(const ClassIndex& index, const PackageObject& class_object,
                                                std::string_view name, std::uint32_t array_index)
{
    return default_in_chain(index, class_object, name, array_index);
}

// The class reference is resolved from the object's own package; without a set, or with an export
// index out of range, there is no class.
std::optional<PackageObject> object_class(const ClassIndex& index, const PackageObject& object)
{
    if (!index.set || !object.package || object.index >= object.package->exports.size())
        return std::nullopt;
    return package_set::resolve_object(*index.set, object.package, object.package->exports[object.index].class_ref);
}

// A value stored on the object hides the class default even when it has a type the caller does not
// expect. Only when there is none does the search move to the object's class and its ancestors, at
// element 0.
std::optional<PropertyValue> own_or_default(const ClassIndex& index, const PackageObject& object,
                                            const PropertyList& own, std::string_view name)
{
    if (object.package)
        if (const Property* p = properties::find_property(own, *object.package, name))
            return p->value;
    const auto cls = object_class(index, object);
    if (!cls)
        return std::nullopt;
    auto found = default_in_chain(index, *cls, name, 0);
    if (!found)
        return std::nullopt;
    return std::move(found->value);
}

std::optional<PropertyValue> typed_default(const ClassIndex& index, const package::SharedPackage& package,
                                           std::size_t export_index, const PropertyList& own, std::string_view name)
{
    return own_or_default(index, PackageObject{package, export_index}, own, name);
}

// A missing value and a value that is not a Bool both count as false.
bool default_is_true(const ClassIndex& index, const PackageObject& object, const PropertyList& own,
                     std::string_view name)
{
    const auto value = own_or_default(index, object, own, name);
    const auto* flag = value ? std::get_if<properties::Bool>(&*value) : nullptr;
    return flag && flag->value;
}

// The nearest class that sets the property decides: if its value is not a Name the result is
// empty, and ancestors are not tried.
std::optional<std::string> default_value_as(const ClassIndex& index, const PackageObject& class_object,
                                            std::string_view name)
{
    const auto found = default_property(index, class_object, name);
    const auto* value = found ? std::get_if<properties::Name>(&found->value) : nullptr;
    if (!value)
        return std::nullopt;
    return name_text_in(found->found_in, value->index);
}

std::string default_name_or_empty(const ClassIndex& index, const PackageObject& class_object, std::string_view name)
{
    return default_value_as(index, class_object, name).value_or("");
}

// Each index is searched for on its own, so the four texts may come from different classes. An
// element that is missing or not a Name leaves an empty string in its place.
std::array<std::string, 4> default_strings_at(const ClassIndex& index, const PackageObject& class_object,
                                              std::string_view name, const std::array<std::uint32_t, 4>& indices)
{
    std::array<std::string, 4> out;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const auto found = default_property_at(index, class_object, name, indices[i]);
        if (const auto* value = found ? std::get_if<properties::Name>(&found->value) : nullptr)
            out[i] = name_text_in(found->found_in, value->index);
    }
    return out;
}

// Takes the whole array from the nearest class with at least one Name element and merges nothing
// from its ancestors. Gaps are closed up: elements at 0 and 3 give a list of two, so a position in
// the result is not an array index.
std::vector<std::string> first_name_array(const ClassIndex& index, const PackageObject& class_object,
                                          std::string_view name)
{
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    walk_chain(index, class_object, [&](const ClassNode& node) {
        for_each_named(node, name, [&](const Property& p) {
            if (const auto* value = std::get_if<properties::Name>(&p.value))
                entries.emplace_back(p.array_index, name_text_in(node.class_object, value->index));
        });
        return !entries.empty();
    });
    // Elements may be stored out of order; the stable sort keeps repeated indices in stored order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [array_index, text] : entries)
        out.push_back(std::move(text));
    return out;
}

// Works as first_name_array does, but for object references. Those that do not resolve are
// dropped, and a class left with none is passed over in favour of its ancestor. Without a set the
// result is empty.
std::vector<PackageObject> object_list_default(const ClassIndex& index, const PackageObject& class_object,
                                               std::string_view name)
{
    std::vector<std::pair<std::uint32_t, PackageObject>> entries;
    walk_chain(index, class_object, [&](const ClassNode& node) {
        for_each_named(node, name, [&](const Property& p) {
            const auto* value = std::get_if<properties::Object>(&p.value);
            if (!value || !index.set)
                return;
            // The reference is relative to the package of the class that declares it, so it is
            // resolved from there.
            if (auto resolved = package_set::resolve_object(*index.set, node.class_object.package, value->ref))
                entries.emplace_back(p.array_index, std::move(*resolved));
        });
        return !entries.empty();
    });
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PackageObject> out;
    for (auto& [array_index, object] : entries)
        out.push_back(std::move(object));
    return out;
}

// Fills each slot from the nearest class that sets it. If a class sets slot 1 and its parent sets
// slots 0 and 1, slot 0 comes from the parent and slot 1 from the class.
std::vector<std::optional<std::string>> merged_name_array(const ClassIndex& index, const PackageObject& class_object,
                                                          std::string_view name, std::size_t slots)
{
    std::vector<std::optional<std::string>> out(slots);
    walk_chain(index, class_object, [&](const ClassNode& node) {
        for_each_named(node, name, [&](const Property& p) {
            const auto* value = std::get_if<properties::Name>(&p.value);
            // A filled slot is left alone, which is what lets the nearer class win; indices at or
            // beyond slots are ignored.
            if (value && p.array_index < slots && !out[p.array_index])
                out[p.array_index] = name_text_in(node.class_object, value->index);
        });
        // The walk goes on to the end of the chain, since an ancestor may still fill an empty
        // slot.
        return false;
    });
    return out;
}

// Lists the class itself first and its furthest reachable ancestor last.
std::vector<std::string> class_chain_names(const ClassIndex& index, const PackageObject& class_object)
{
    std::vector<std::string> names;
    walk_chain(index, class_object, [&](const ClassNode& node) {
        names.emplace_back(package::export_name(*node.class_object.package, node.class_object.index));
        return false;
    });
    return names;
}

// A class counts as being itself. The comparison is by export name alone, without case or package,
// so classes of the same name in two packages are not told apart.
bool class_is_a(const ClassIndex& index, const PackageObject& class_object, std::string_view class_name)
{
    bool found = false;
    walk_chain(index, class_object, [&](const ClassNode& node) {
        found = eq_ignore_case(package::export_name(*node.class_object.package, node.class_object.index), class_name);
        return found;
    });
    return found;
}

} // namespace pkg_assets::class_defaults
