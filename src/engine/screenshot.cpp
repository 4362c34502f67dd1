/*
 * Takes pictures of the game window and ends an automatic run with a fitting exit status. In the
 * update schedule one system decides whether the current frame is due, claims a free file name and
 * spawns a capture request; an observer on that request writes the PNG when the image arrives.
 * AutoScreenshotDone links these steps: saving or failing sets it, a second update system counts
 * frames from then on and asks to exit, and a check in the last schedule turns an exit without the
 * automatic pictures into an error.
 */
#include "engine/screenshot.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/png.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace engine::screenshot {

// Whether the run's end was already checked against its automatic pictures.
struct ExitWatch {
    // A running total, compared with the message count so that an exit request is examined once.
    std::uint64_t seen = 0; // exit requests looked at
    // Set with the error exit that the check itself writes, which would otherwise trigger the
    // check again.
    bool reported = false;
};

ShotDecision decide_shot(std::uint32_t frame, std::span<const std::uint32_t> listed, bool f12_pressed)
{
    ShotDecision d;
    d.automatic = std::ranges::find(listed, frame) != listed.end();
    d.take = d.automatic || f12_pressed;
    // The maximum of an empty list is undefined; automatic is true only if the frame was found, so
    // the list has an entry here. With 60 and 120 listed, frame 60 is automatic and frame 120 is
    // also the last. An F12 picture at another frame is neither.
    d.last = d.automatic && frame == std::ranges::max(listed);
    return d;
}

std::string camera_text(glm::vec3 translation, float yaw, float pitch)
{
    // Swaps the axes and undoes the 0.02 scale: a translation of (2, 1, -4) gives "200,100,50"
    // before the angles. A change here has to match the way the camera option is read, or the
    // saved command line shows another view.
    const float x = -translation.z / 0.02f;
    const float y = translation.x / 0.02f;
    const float z = translation.y / 0.02f;
    return fmt::format("{:.0f},{:.0f},{:.0f},{:.4f},{:.4f}", x, y, z, yaw, pitch);
}

std::string base_name(std::string_view map, std::optional<std::string_view> stem, std::uint64_t seconds,
                      std::uint32_t number)
{
    // The number keeps names apart within one second, the stem between runs that log under
    // different names.
    if (stem)
        return fmt::format("{}-{}-{}-{}", map, *stem, seconds, number);
    return fmt::format("{}-{}-{}", map, seconds, number);
}

std::string shell_word(std::string_view word)
{
    // Lists the characters by hand instead of asking the C library, whose answer may depend on the
    // locale. Anything not listed, such as a space or "~", leads to quoting.
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view{"-_.,/:+=@%"}.find(c) != std::string_view::npos;
    };
    // An empty word must be quoted as '' or it would vanish from the command line and the next
    // word would take its place.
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

std::expected<std::string, std::string> claim_base_name(const std::filesystem::path& folder, std::string_view map,
                                           std::optional<std::string_view> stem, std::uint64_t seconds,
                                           std::uint32_t& number, std::string_view text_line)
{
    // Two runs in one folder in the same second must not take each other's
    // name: the text file is created exclusively, and a taken name moves on.
    constexpr std::uint32_t tries = 10000;
    // The number goes up only when a name is taken, so on success the caller's variable holds the
    // one in use. If 3 and 4 are taken, a start at 3 ends at 5.
    for (std::uint32_t i = 0; i < tries; ++i, ++number) {
        const std::string base = base_name(map, stem, seconds, number);
        std::error_code ignored;
        // A picture may be there without its text file, and creating the text file alone would not
        // notice it.
        if (std::filesystem::exists(folder / (base + ".png"), ignored))
            continue;
        // The "x" makes creation fail with EEXIST if the file exists, so checking and claiming are
        // one step and two runs cannot both win.
        std::FILE* text = pkg_assets::platform::open_file(folder / (base + ".txt"), "wbx");
        if (text == nullptr) {
            // Only a taken name is worth another try. Other reasons, such as a folder without
            // write permission, are returned at once instead of being met 10000 times.
            if (errno == EEXIST)
                continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        std::fwrite(text_line.data(), 1, text_line.size(), text); // a failure is ignored: the picture still comes
        std::fclose(text);
        return base;
    }
    return std::unexpected(std::string("every name is taken"));
}

std::string reproduce_line(std::string_view map, std::string_view camera)
{
    // The map name is free text and gets quoted. The camera text is used as it is, since numbers,
    // commas, points and minus signs need no quoting.
    return fmt::format("{} --map {} --camera {} --screenshot 60\n", run_command, shell_word(map), camera);
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A negative count cast to unsigned would become an enormous number in the file name.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

void ScreenshotPlugin::build(core::App& app) const
{
    app.init_resource<AutoScreenshot>();
    app.insert_resource(ScreenshotFrame{});
    app.insert_resource(AutoScreenshotDone{});
    app.insert_resource(ExitWatch{});
    app.add_systems(core::Update, core::systems(take_screenshots, quit_after_auto_screenshot));
    // Runs after the update systems, so an exit they request is checked in the same frame.
    app.add_systems(core::Last, fail_exit_without_auto_screenshot);
}

namespace {

// Tells the log and the person at the console that a picture was not saved;
// an automatic one counts against the run's success. `file` is a field value:
// a path quoted as field_value quotes it, or the "(frame N)" of a frame without a picture.
void report_not_saved(AutoScreenshotDone& done, bool automatic, bool last, std::string_view file,
                      std::string_view reason)
{
    havenrun::write_event("screenshot_failed", fmt::format("file={} automatic={} reason={}", file, automatic,
                                                           pkg_assets::text::quoted(reason)));
    // A string_view need not end in a zero byte, which %s relies on, hence the copies.
    std::fprintf(stderr, "error: screenshot %s not saved: %s\n", std::string(file).c_str(),
                 std::string(reason).c_str());
    // A failed F12 picture is reported but leaves the run's exit status alone.
    if (automatic)
        done.failed += 1;
    // Failure also completes the last picture; otherwise quit_after_auto_screenshot would wait for
    // an image that is not coming.
    if (last)
        done.done = true;
}

// Saves the captured picture and reports a failure instead of hiding it.
struct SaveShot {
    std::filesystem::path path;
    bool automatic = false;
    bool last = false;

    // Runs when the image arrives, after take_screenshots has returned, which is why the path and
    // both flags are held by value.
    void operator()(core::Trigger<render::gpu::ScreenshotCaptured> captured, core::ResMut<AutoScreenshotDone> done) const
    {
        const auto saved = render::gpu::write_png(path, captured.event().image);
        if (!saved) {
            report_not_saved(*done, automatic, last, havenrun::field_value(path.string()), saved.error());
            return;
        }
        if (last)
            done->done = true;
    }
};

} // namespace

// Each early return after the camera check goes through report_not_saved, so a listed frame that
// fails there is counted and the run can still end.
void take_screenshots(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::Res<core::FrameCount> frames,
                      core::Res<AutoScreenshot> automatic, std::optional<core::Res<world::map::MapRequest>> map,
                      core::Query<const core::Transform&, const camera::FlyCamera&> cameras,
                      std::optional<core::Res<render::gpu::RenderAdapter>> renderer,
                      core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
                      core::ResMut<ScreenshotFrame> shot_frame, core::ResMut<AutoScreenshotDone> done,
                      core::Commands commands, core::Local<std::uint32_t> counter)
{
    const std::uint32_t frame = frames->value;
    const bool f12 = keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_F12);
    const ShotDecision decision = decide_shot(frame, automatic->frames, f12);
    if (!decision.take)
        return;
    const auto camera = cameras.single();
    if (!camera)
        return;
    if (!renderer || !windows.single()) {
        report_not_saved(*done, decision.automatic, decision.last, fmt::format("(frame {})", frame),
                         "no window to capture (no display or no GPU)");
        return;
    }
    const std::filesystem::path folder{screenshot_folder};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "error: cannot create %s: %s\n",
                     havenrun::field_value(pkg_assets::platform::path_to_utf8(folder)).c_str(), error.message().c_str());
        report_not_saved(*done, decision.automatic, decision.last, havenrun::field_value(folder.string()),
                         "cannot create the folder: " + error.message());
        return;
    }
    const std::uint64_t seconds = unix_seconds(std::chrono::system_clock::now());
    // Without a map request the name is empty; the file name then begins with "-" and the command
    // line gets ''.
    const std::string map_name = map ? (*map)->map : std::string{};
    const std::optional<std::string> stem = havenrun::event_log_stem();
    const auto& [transform, fly] = *camera;
    const std::string camera_line = camera_text(transform.translation, fly.yaw, fly.pitch);
    const std::optional<std::string_view> stem_view =
        stem ? std::optional<std::string_view>{*stem} : std::nullopt;
    // Starts one above the last number tried. After a picture numbered 3 the next attempt begins
    // at 4, also in a later second.
    std::uint32_t number = *counter + 1;
    const auto base = claim_base_name(folder, map_name, stem_view, seconds, number, reproduce_line(map_name, camera_line));
    *counter = number;
    if (!base) {
        report_not_saved(*done, decision.automatic, decision.last,
                         havenrun::field_value((folder / (base_name(map_name, stem_view, seconds, number) + ".png")).string()),
                         "cannot create a file there: " + base.error());
        return;
    }
    const std::filesystem::path png = folder / (*base + ".png");
    // Logged when the capture is requested, before the PNG exists. If writing it fails,
    // "screenshot_failed" follows for the same file.
    havenrun::write_event("screenshot", fmt::format("file={} automatic={} camera={}", havenrun::field_value(png.string()),
                                                    decision.automatic, camera_line));
    shot_frame->frame = frame;
    auto request = commands.spawn(render::gpu::Screenshot{});
    request.observe(SaveShot{png, decision.automatic, decision.last});
}

// Counts its own calls since done was set and asks to exit on the sixth, as quit_delay_frames is
// 6. The count is not reset, so later calls ask again if the program is still running.
void quit_after_auto_screenshot(core::Res<AutoScreenshotDone> done, core::MessageWriter<core::AppExit> exit,
                                core::Local<std::uint32_t> frames_since)
{
    if (!done->done)
        return;
    *frames_since += 1;
    if (*frames_since < quit_delay_frames)
        return;
    // One failed automatic picture is enough for an error status, even if the last one was saved.
    if (done->failed > 0) {
        havenrun::write_event("screenshot_failed_quitting", fmt::format("failed={}", done->failed));
        exit.write(core::AppExit::error(1));
        return;
    }
    havenrun::write_event("screenshot_saved_quitting", "");
    exit.write(core::AppExit::success());
}

void fail_exit_without_auto_screenshot(core::World& world)
{
    ExitWatch& watch = world.resource_mut<ExitWatch>();
    core::Messages<core::AppExit>* exits = world.messages<core::AppExit>();
    if (!exits || watch.reported)
        return;
    const bool exiting = !exits->since(watch.seen).empty();
    // Taken before the error exit below is written, so the requests just read are not looked at
    // again next frame.
    watch.seen = exits->total();
    const AutoScreenshot* automatic = world.get_resource<AutoScreenshot>();
    const AutoScreenshotDone* done = world.get_resource<AutoScreenshotDone>();
    // Leaves the exit alone when no pictures were listed, or when the last one is done and none
    // failed.
    if (!exiting || !automatic || automatic->frames.empty() || !done || (done->done && done->failed == 0))
        return;
    watch.reported = true;
    const std::uint32_t frame = world.resource<core::FrameCount>().value;
    const std::uint32_t last = std::ranges::max(automatic->frames);
    // Failed pictures were already reported one by one, so the message is for a run that stopped
    // early. With 60 and 300 listed and an exit at frame 200, it logs frame=300
    // ended_at_frame=200. The error exit below is written in both cases.
    if (done->failed == 0) {
        havenrun::write_event("screenshot_missing", fmt::format("frame={} ended_at_frame={}", last, frame));
        std::fprintf(stderr, "error: the run ended at frame %u before its automatic screenshot at frame %u was saved\n",
                     frame, last);
    }
    exits->write(core::AppExit::error(1));
}

} // namespace engine::screenshot
