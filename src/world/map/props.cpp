/*
 * Turns one level actor's named properties into plain values. The typed getters share one template
 * that looks the name up and unwraps the value only if it holds the expected type, so a caller
 * cannot tell a missing property from one of another type. The text getter does its own lookup
 * because it accepts two types.
 */
#include "world/map/props.hpp"

namespace world::map {
namespace {

namespace props = pkg_assets::properties;

template <class T>
std::optional<T> typed(const ActorProps& actor, std::string_view name)
{
    const auto found = pkg_assets::level::actor_value(actor.context, name);
    if (!found)
        return std::nullopt;
    // Asks for the exact type without converting: an integer property read through float_value
    // gives nothing.
    if (const auto* value = std::get_if<T>(&found->value))
        return *value;
    return std::nullopt;
}

} // namespace

std::optional<float> ActorProps::float_value(std::string_view name) const
{
    const auto v = typed<props::Float>(*this, name);
    return v ? std::optional(v->value) : std::nullopt;
}

std::optional<std::int32_t> ActorProps::int_value(std::string_view name) const
{
    const auto v = typed<props::Int>(*this, name);
    return v ? std::optional(v->value) : std::nullopt;
}

std::optional<bool> ActorProps::bool_value(std::string_view name) const
{
    const auto v = typed<props::Bool>(*this, name);
    return v ? std::optional(v->value) : std::nullopt;
}

std::optional<std::uint8_t> ActorProps::byte_value(std::string_view name) const
{
    const auto v = typed<props::Byte>(*this, name);
    return v ? std::optional(v->value) : std::nullopt;
}

std::optional<glm::vec3> ActorProps::vector_value(std::string_view name) const
{
    const auto v = typed<props::Vector>(*this, name);
    return v ? std::optional(glm::vec3(v->x, v->y, v->z)) : std::nullopt;
}

std::optional<std::array<std::uint8_t, 4>> ActorProps::colour_value(std::string_view name) const
{
    const auto v = typed<props::Color>(*this, name);
    return v ? std::optional(std::array<std::uint8_t, 4>{v->r, v->g, v->b, v->a}) : std::nullopt;
}

std::string ActorProps::text_value(std::string_view name) const
{
    const auto found = pkg_assets::level::actor_value(context, name);
    if (!found)
        return {};
    if (const auto* text = std::get_if<props::Str>(&found->value))
        return text->text;
    // A name is stored as an index, which has meaning only in the package that holds the value.
    // That may differ from the actor's own package when the value is a class default, so the
    // holder is used.
    if (const auto* word = std::get_if<props::Name>(&found->value))
        return std::string(pkg_assets::package::name_text(*found->holder, word->index));
    return {};
}

} // namespace world::map
