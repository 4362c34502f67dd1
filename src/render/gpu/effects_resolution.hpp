#pragma once
// The words of the effects target's and the blurs' resolutions, as the command line and the
// launcher's settings file spell them: full (1), half (2), quarter (4) of
// the camera's width and height. Header only: the option readers and the
// launcher's settings use them without the renderer.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace render::gpu {

inline constexpr std::array<std::pair<std::string_view, std::uint32_t>, 3> EFFECTS_RESOLUTIONS{
    {{"full", 1}, {"half", 2}, {"quarter", 4}}};

// The word of a divisor; "full" for one no word names.
constexpr std::string_view effects_resolution_word(std::uint32_t divisor)
{
    for (const auto& [word, d] : EFFECTS_RESOLUTIONS)
        if (d == divisor)
            return word;
    return "full";
}

// The divisor a lower-case word names, if any.
constexpr std::optional<std::uint32_t> effects_divisor_of(std::string_view word)
{
    for (const auto& [name, divisor] : EFFECTS_RESOLUTIONS)
        if (name == word)
            return divisor;
    return std::nullopt;
}

// The blurs' resolution words: full (1) and half (2).
constexpr std::optional<std::uint32_t> blur_divisor_of(std::string_view word)
{
    const auto divisor = effects_divisor_of(word);
    return divisor && *divisor <= 2 ? divisor : std::nullopt;
}

} // namespace render::gpu
