#include "engine/screenshot.hpp"

#include "main/event_log.hpp"
#include "render/gpu/plugin.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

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

void ScreenshotPlugin::build(core::App& app) const
{
    app.init_resource<AutoScreenshot>();
    app.insert_resource(ScreenshotFrame{});
    app.insert_resource(AutoScreenshotDone{});
    app.add_systems(core::Update, core::systems(take_screenshots, quit_after_auto_screenshot));
}

namespace {

void write_text_file(const std::filesystem::path& path, const std::string& line)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << line; // a failure is ignored: the picture still comes
}

} // namespace

void take_screenshots(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::Res<core::FrameCount> frames,
                      core::Res<AutoScreenshot> automatic, std::optional<core::Res<world::map::MapRequest>> map,
                      core::Query<const core::Transform&, const camera::FlyCamera&> cameras,
                      core::ResMut<ScreenshotFrame> shot_frame, core::Commands commands,
                      core::Local<std::uint32_t> counter)
{
    const std::uint32_t frame = frames->value;
    const bool f12 = keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_F12);
    const ShotDecision decision = decide_shot(frame, automatic->frames, f12);
    if (!decision.take)
        return;
    const auto camera = cameras.single();
    if (!camera)
        return;
    const std::filesystem::path folder{screenshot_folder};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "error: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return;
    }
    const std::uint64_t seconds = unix_seconds(std::chrono::system_clock::now());
    *counter += 1;
    const std::string map_name = map ? (*map)->map : std::string{};
    const std::optional<std::string> stem = havenrun::event_log_stem();
    const std::string base = base_name(map_name, stem ? std::optional<std::string_view>{*stem} : std::nullopt,
                                       seconds, *counter);
    const std::filesystem::path png = folder / (base + ".png");
    const auto& [transform, fly] = *camera;
    const std::string camera_line = camera_text(transform.translation, fly.yaw, fly.pitch);
    write_text_file(folder / (base + ".txt"), reproduce_line(map_name, camera_line));
    havenrun::write_event("screenshot", fmt::format("file={} automatic={} camera={}", png.string(),
                                                    decision.automatic, camera_line));
    shot_frame->frame = frame;
    auto request = commands.spawn(render::gpu::Screenshot{});
    request.observe(render::gpu::save_to_disk(png));
    if (decision.last)
        request.observe([](core::Trigger<render::gpu::ScreenshotCaptured>, core::ResMut<AutoScreenshotDone> done) {
            done->done = true;
        });
}

void quit_after_auto_screenshot(core::Res<AutoScreenshotDone> done, core::MessageWriter<core::AppExit> exit,
                                core::Local<std::uint32_t> frames_since)
{
    if (!done->done)
        return;
    *frames_since += 1;
    if (*frames_since < quit_delay_frames)
        return;
    havenrun::write_event("screenshot_saved_quitting", "");
    exit.write(core::AppExit::success());
}

} // namespace engine::screenshot
