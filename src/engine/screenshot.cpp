#include "engine/screenshot.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace engine::screenshot {

ShotDecision decide_shot(std::uint32_t frame, std::span<const std::uint32_t> listed, bool f12_pressed)
{
    ShotDecision d;
    d.automatic = std::ranges::find(listed, frame) != listed.end();
    d.take = d.automatic || f12_pressed;
    d.last = d.automatic && frame == std::ranges::max(listed);
    return d;
}

std::string camera_text(glm::vec3 translation, float yaw, float pitch)
{
    const float x = -translation.z / 0.02f;
    const float y = translation.x / 0.02f;
    const float z = translation.y / 0.02f;
    return fmt::format("{:.0f},{:.0f},{:.0f},{:.4f},{:.4f}", x, y, z, yaw, pitch);
}

std::string base_name(std::string_view map, std::optional<std::string_view> stem, std::uint64_t seconds,
                      std::uint32_t number)
{
    if (stem)
        return fmt::format("{}-{}-{}-{}", map, *stem, seconds, number);
    return fmt::format("{}-{}-{}", map, seconds, number);
}

std::string shell_word(std::string_view word)
{
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view{"-_.,/:+=@%"}.find(c) != std::string_view::npos;
    };
    if (!word.empty() && std::ranges::all_of(word, plain))
        return std::string{word};
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string reproduce_line(std::string_view map, std::string_view camera)
{
    return fmt::format("{} --map {} --camera {} --screenshot 60\n", run_command, shell_word(map), camera);
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

} // namespace engine::screenshot
