#pragma once
// Typed property reads of level actors for the load pass: the actor's own
// value, else its class default along the chain. A value of another type
// counts as absent.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg_assets/level_actors.hpp"

namespace world::map {

// One level actor with its parsed own properties and resolved class.
struct ActorProps {
    pkg_assets::level::ActorContext context;

    std::optional<float> float_value(std::string_view name) const;
    std::optional<std::int32_t> int_value(std::string_view name) const;
    std::optional<bool> bool_value(std::string_view name) const;
    std::optional<std::uint8_t> byte_value(std::string_view name) const;
    std::optional<glm::vec3> vector_value(std::string_view name) const;
    std::optional<std::array<std::uint8_t, 4>> colour_value(std::string_view name) const; // r, g, b, a
    // A string's text, or a name's text from its package; empty otherwise.
    std::string text_value(std::string_view name) const;
};

} // namespace world::map
