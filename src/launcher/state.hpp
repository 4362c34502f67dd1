#pragma once
// What the launcher holds while its screen is up: the settings file's choices,
// the lists and fields it shows, and the checks under way.
#include "base/settings_choices.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net::query {
struct HostCheckSlot;
}

namespace launcher {

// The launcher edits the settings file's choices and writes them on PLAY.
using namespace settings_file;

struct PlayCheck;

// The four text fields, in Tab order.
enum class TextField : std::uint8_t { port, address, name, extra };
// The three volume sliders of the Audio box.
enum class VolumeSlider : std::uint8_t { master, effects, music };

// The launcher's whole state: the choices and what the screen shows of them.
struct Launcher {
    Choices choices;
    std::vector<std::string> maps;                               // the installed maps
    std::vector<std::pair<std::string, std::string>> characters; // name, portrait
    std::string status;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> window_sizes;
    std::optional<Choices> logged_choices;
    float served_effects_volume = 0.0f;
    float served_music_volume = 0.0f;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> desktop_size;
    // The launcher's device reports itself as a processor: the game then
    // picks its own cheaper defaults for the settings left at theirs.
    bool cpu_device = false;
    bool reveal_map = false;
    bool show_rotation = false;
    std::uint64_t maps_scroll = 0;
    std::uint64_t maps_visible = 0;
    std::uint64_t rotation_scroll = 0;
    std::uint64_t rotation_visible = 0;
    std::optional<TextField> focus;
    std::optional<VolumeSlider> dragging;
    // The running host check's slot (none when no check runs) and the last
    // answer's line for the address it was asked of.
    std::shared_ptr<net::query::HostCheckSlot> host_check;
    std::optional<std::pair<std::string, std::string>> host_info;
    // PLAY's pre-check while it looks a host name up, none otherwise.
    std::shared_ptr<PlayCheck> play_check;
};

} // namespace launcher
