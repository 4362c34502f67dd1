#pragma once
// A scripted walk through each sample map, as the tour benchmark and its CI
// run play it, and the spread of frame times the program's "frame_time"
// lines (BH_FRAME_TIMES) give for it. Plain functions over the log, without
// the test framework, so the benchmark shares them.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace havenrun::sample {

struct TourStop {
    std::uint32_t frame;
    std::string action;
};

struct Tour {
    std::string name;    // the benchmark's label
    std::string map;
    std::string options; // beyond the map, window and frames
    std::vector<TourStop> stops;
    std::uint32_t frames;
};

// On "Sample": the crates and the lamp at the start, a walk, into the
// terrain's grass and shrubs and back over them, past the pond, down the
// corridor to the window (its trigger breaks the glass) and back to the lamp.
inline Tour sample_tour()
{
    return {"sample", "Sample", "--god",
            {{10, "walk_on"}, {50, "walk_off"}, {60, "warp:100;200;60;45"}, {100, "warp:300;380;40;60"},
             {140, "walk_on"}, {160, "walk_off"}, {170, "warp:480;560;40;225"}, {210, "warp:-150;-150;60;225"},
             {250, "warp:-450;0;60;180"}, {290, "warp:-1100;0;60;180"}, {310, "walk_on"}, {340, "walk_off"},
             {350, "warp:-1450;0;60;0"}, {390, "warp:200;96;60;0"}, {420, "fire"}},
            450};
}

// On "Sample-Waves": twenty zeds of six kinds come at the player in the hall,
// who shoots them (blood, severed pieces), throws grenades (blasts) among
// them and burns them with the flamethrower, while the husks throw fire.
inline Tour waves_tour()
{
    std::vector<TourStop> stops;
    const std::vector<std::string> kinds = {"clot",  "clot",     "gorefast", "clot",  "crawler", "clot",  "bloat",
                                            "clot",  "gorefast", "husk",     "clot",  "crawler", "siren", "clot",
                                            "bloat", "gorefast", "husk",     "crawler", "clot", "gorefast"};
    std::uint32_t frame = 20;
    for (const std::string& kind : kinds) {
        stops.push_back({frame, "spawn_" + kind});
        frame += 4;
    }
    for (std::uint32_t f = 110; f < 220; f += 3)
        stops.push_back({f, "fire"});
    for (const std::uint32_t f : {150u, 190u, 230u})
        stops.push_back({f, "nade"});
    stops.push_back({240, "4"});
    stops.push_back({250, "fire_down"});
    stops.push_back({330, "fire_up"});
    stops.push_back({340, "2"});
    for (std::uint32_t f = 350; f < 420; f += 3)
        stops.push_back({f, "fire"});
    std::ranges::sort(stops, {}, &TourStop::frame);
    return {"waves", "Sample-Waves", "--god --always-sever --give BHMod.FlameThrower", std::move(stops), 450};
}

// On "Sample-Waves": forty zeds of six kinds (the most the test spawns allow
// beside a wave is 64) come at a player who stands and watches them, for the
// main thread's cost of a crowd on screen. Not one of the CI tours.
inline Tour crowd_tour()
{
    const std::vector<std::string> kinds = {"clot", "gorefast", "clot", "crawler", "bloat",
                                            "clot", "husk",     "clot", "siren",   "gorefast"};
    std::vector<TourStop> stops;
    for (std::uint32_t i = 0; i < 40; ++i)
        stops.push_back({20 + 2 * i, "spawn_" + kinds[i % kinds.size()]});
    return {"crowd", "Sample-Waves", "--god", std::move(stops), 300};
}

// The crowd's frames from the last spawn's arrival on.
constexpr std::uint32_t crowd_first_frame = 120;

// The crowd in a co-op match of six: the host, on the arena's lobby and wave
// rules, goes back to the hall's west end every second (its match start
// places it at a start, whenever that comes), and the same forty zeds come
// once its clients stand before it. Its port is the game port to host on.
inline Tour coop_crowd_tour(std::uint16_t port)
{
    std::vector<TourStop> stops{{30, "lobby_ready"}};
    for (std::uint32_t f = 60; f < 480; f += 30)
        stops.push_back({f, "warp:-1500;0;100;0"});
    for (const TourStop& spawn : crowd_tour().stops)
        stops.push_back({spawn.frame + 130, spawn.action});
    std::ranges::sort(stops, {}, &TourStop::frame);
    return {"coop_crowd", "Sample-Waves",
            fmt::format("--host {} --mode waves --length short --difficulty beginner --no-map-vote --god", port),
            std::move(stops), 480};
}

// The co-op crowd's frames from the zeds' arrival on.
constexpr std::uint32_t coop_crowd_first_frame = 250;
constexpr std::uint32_t coop_crowd_clients = 5;

// Client `n` of the co-op crowd: a small window, ready in the lobby, and
// every two seconds back at its place in a row 120 units before the host,
// facing it, so the zeds' blows don't push it out of view.
inline std::string coop_crowd_client_options(std::uint16_t port, std::uint32_t n)
{
    const int across = (static_cast<int>(n) - 2) * 80;
    std::string input = "40:lobby_ready";
    for (std::uint32_t f = 100; f < 20000; f += 60)
        input += fmt::format(",{}:warp:-1380;{};100;180", f, across);
    return fmt::format("--join 127.0.0.1:{} --god --window 160x90 --fps 30 --anisotropy 1 --frames 20000 --input '{}'",
                       port, input);
}

inline std::vector<Tour> sample_tours()
{
    return {sample_tour(), waves_tour()};
}

// The tour's stops up to `frames` as an --input value (single-quoted: the
// warps hold ';').
inline std::string tour_input(const Tour& tour, std::uint32_t frames)
{
    std::string input;
    for (const TourStop& stop : tour.stops)
        if (stop.frame < frames)
            input += fmt::format("{}{}:{}", input.empty() ? "" : ",", stop.frame, stop.action);
    return "'" + input + "'";
}

// The program's options for the tour at `width` x `height`, cut to `frames`
// (the whole tour without).
inline std::string tour_options(const Tour& tour, std::uint32_t width, std::uint32_t height,
                                std::optional<std::uint32_t> frames = std::nullopt)
{
    const std::uint32_t last = std::min(frames.value_or(tour.frames), tour.frames);
    return fmt::format("--map {} --window {}x{} --frames {} {} --input {}", tour.map, width, height, last,
                       tour.options, tour_input(tour, last));
}

// One frame's "frame_time" line.
struct FrameTime {
    std::uint32_t frame = 0;
    double frame_ms = 0.0;
    double cpu_ms = 0.0;
    std::string gpu; // 'gpu_ms=... gpu_pass_ms={...}', empty where none came back
};

inline std::vector<FrameTime> frame_times(const std::vector<std::string>& log)
{
    static const std::regex line(R"( event=frame_time frame=([0-9]+) frame_ms=([0-9.]+) cpu_ms=([0-9.]+) ?(.*)$)");
    std::vector<FrameTime> out;
    for (const std::string& text : log) {
        std::smatch m;
        if (std::regex_search(text, m, line))
            out.push_back({static_cast<std::uint32_t>(std::stoul(m[1])), std::stod(m[2]), std::stod(m[3]), m[4]});
    }
    return out;
}

// The spread of a tour's frames from `first` on (the frames before are the
// loading and the first pictures, which the start-up figures cover).
struct TourFigures {
    std::size_t frames = 0;
    double median_ms = 0.0;
    double p99_ms = 0.0;
    double worst_ms = 0.0;
    std::uint32_t worst_frame = 0;
    double cpu_ms = 0.0;       // main thread, mean a frame
    double worst_cpu_ms = 0.0; // main thread in the worst frame
    std::string worst_gpu;     // the worst frame's passes (in the line two frames on, see below)
};

inline double nearest_rank(std::vector<double> values, double share)
{
    std::ranges::sort(values);
    const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

inline std::optional<TourFigures> tour_figures(const std::vector<FrameTime>& times, std::uint32_t first)
{
    std::vector<FrameTime> played;
    for (const FrameTime& t : times)
        if (t.frame >= first)
            played.push_back(t);
    if (played.empty())
        return std::nullopt;
    TourFigures f;
    f.frames = played.size();
    std::vector<double> ms;
    for (const FrameTime& t : played) {
        ms.push_back(t.frame_ms);
        f.cpu_ms += t.cpu_ms / static_cast<double>(played.size());
    }
    f.median_ms = nearest_rank(ms, 0.5);
    f.p99_ms = nearest_rank(ms, 0.99);
    const auto worst = std::ranges::max_element(played, {}, &FrameTime::frame_ms);
    f.worst_ms = worst->frame_ms;
    f.worst_frame = worst->frame;
    f.worst_cpu_ms = worst->cpu_ms;
    // A frame is recorded while the game makes the next, and its GPU passes
    // come back once the frame after that is under way.
    const auto later = std::ranges::find(played, worst->frame + 2, &FrameTime::frame);
    f.worst_gpu = later != played.end() ? later->gpu : std::string{};
    return f;
}

} // namespace havenrun::sample
