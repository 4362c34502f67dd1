#pragma once
// Typed lookups of one property of a parsed list, shared by the asset readers:
// a value of another kind counts as absent.
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"

#include <optional>
#include <string_view>

namespace pkg_assets::asset_properties {

using properties::PropertyList;

template <typename Kind>
const Kind* property_as(const PropertyList& list, const package::Package& package, std::string_view name,
                        std::uint32_t array_index = 0)
{
    const properties::Property* property = properties::find_property_at(list, package, name, array_index);
    return property ? std::get_if<Kind>(&property->value) : nullptr;
}

inline bool bool_or(const PropertyList& list, const package::Package& package, std::string_view name, bool fallback)
{
    const auto* value = property_as<properties::Bool>(list, package, name);
    return value ? value->value : fallback;
}

inline float float_or(const PropertyList& list, const package::Package& package, std::string_view name, float fallback)
{
    const auto* value = property_as<properties::Float>(list, package, name);
    return value ? value->value : fallback;
}

inline std::int32_t int_or(const PropertyList& list, const package::Package& package, std::string_view name,
                           std::int32_t fallback)
{
    const auto* value = property_as<properties::Int>(list, package, name);
    return value ? value->value : fallback;
}

inline std::uint8_t byte_or(const PropertyList& list, const package::Package& package, std::string_view name,
                            std::uint8_t fallback)
{
    const auto* value = property_as<properties::Byte>(list, package, name);
    return value ? value->value : fallback;
}

// An object property counts only with a non-null reference.
inline std::optional<package::ObjectRef> object_of(const PropertyList& list, const package::Package& package,
                                                   std::string_view name, std::uint32_t array_index = 0)
{
    const auto* value = property_as<properties::Object>(list, package, name, array_index);
    if (!value || value->ref.is_null())
        return std::nullopt;
    return value->ref;
}

// Element `index` of a list of object references, non-null. Data holds such a list either as
// object properties by array index or as one packed Array of compact references; both are read.
inline std::optional<package::ObjectRef> element_ref(const PropertyList& list, const package::Package& package,
                                                     std::string_view name, std::uint32_t index)
{
    if (const auto ref = object_of(list, package, name, index))
        return ref;
    const auto* array = property_as<properties::Array>(list, package, name);
    if (!array || index >= array->count)
        return std::nullopt;
    reader::ByteReader elements(array->bytes);
    for (std::uint32_t i = 0;; ++i) {
        const auto ref = package::read_object_ref(elements);
        if (!ref)
            return std::nullopt;
        if (i == index)
            return ref->is_null() ? std::nullopt : std::optional<package::ObjectRef>(*ref);
    }
}

// The object that element `index` of a list of object references names, resolved through the set.
inline std::optional<package::PackageObject> resolve_element(const package_set::PackageSet& set,
                                                             const package::PackageObject& holder,
                                                             const PropertyList& list, std::string_view name,
                                                             std::uint32_t index)
{
    const auto ref = element_ref(list, *holder.package, name, index);
    if (!ref)
        return std::nullopt;
    return package_set::resolve_object(set, holder.package, *ref);
}

// The object an object property of `holder` names, resolved through the set.
inline std::optional<package::PackageObject> resolve_property(const package_set::PackageSet& set,
                                                              const package::PackageObject& holder,
                                                              const PropertyList& list, std::string_view name,
                                                              std::uint32_t array_index = 0)
{
    const auto ref = object_of(list, *holder.package, name, array_index);
    if (!ref)
        return std::nullopt;
    return package_set::resolve_object(set, holder.package, *ref);
}

} // namespace pkg_assets::asset_properties
