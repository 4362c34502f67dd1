#pragma once
// The real program binary run on the sample install, as a new user runs it,
// and what its event log says afterwards.
#include "sample_install.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace havenrun::sample {

// The lines of a text file, such as a run's event log.
inline std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The fields of every line of the event in `log`, in log order; a line of the
// event without fields gives an empty text.
inline std::vector<std::string> fields_of(const std::vector<std::string>& log, const std::string& event)
{
    std::vector<std::string> out;
    const std::string key = " event=" + event + " ";
    const std::string bare = " event=" + event;
    for (const std::string& line : log) {
        if (const auto at = line.find(key); at != std::string::npos)
            out.push_back(line.substr(at + key.size()));
        else if (line.ends_with(bare))
            out.emplace_back();
    }
    return out;
}

// The screenshot file a "screenshot" line names, relative to the run's folder.
inline std::string screenshot_file(const std::string& fields)
{
    return fields.substr(5, fields.find(' ') - 5);
}

struct ProgramRun {
    int status = -1;
    std::vector<std::string> log;
    std::string console; // standard output and error together

    std::vector<std::string> fields_of(const std::string& event) const { return sample::fields_of(log, event); }
    // The fields of `event` about one peer: those that start "peer=PEER ".
    std::vector<std::string> peer_fields_of(const std::string& event, std::string_view peer) const
    {
        const std::string start = "peer=" + std::string(peer) + " ";
        std::vector<std::string> out;
        for (std::string& fields : fields_of(event))
            if (fields.starts_with(start))
                out.push_back(std::move(fields));
        return out;
    }

    // The lines of events that report something missing, broken or refused
    // to work: "effect_error", "sound_missing", "glow_load_failed", ...
    std::vector<std::string> complaints() const
    {
        static const std::regex complaint(R"( event=[a-z0-9_]+_(error|missing|warning|failed)( |$))");
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (std::regex_search(line, complaint))
                out.push_back(line);
        return out;
    }
};

// Lavapipe samples anisotropic textures seen at a grazing angle so slowly that
// one frame can take minutes; a death or a throw can leave the view there.
// Runs keep the filter off unless they ask for it; the launcher, which draws
// no map, takes no such option.
inline std::string with_plain_filtering(const std::string& options)
{
    const bool plain = options.find("--anisotropy") == std::string::npos && !options.starts_with("--launcher");
    return plain ? "--anisotropy 1 " + options : options;
}

// The environment of a run whose clocks move a thirtieth of a second a frame,
// so what happens by a frame does not hang on how fast the machine draws.
inline const std::string FIXED_STEP = "BH_FIXED_STEP=30";

// Writes the sample install and runs the program in `folder` on it with
// `options` (a shell-quoted text), sound through SDL's dummy driver, and
// `environment` (VAR=value words) set for the program.
inline ProgramRun run_program(const std::filesystem::path& folder, const std::string& options,
                              const std::string& environment = {})
{
    const std::filesystem::path install = folder / "sample";
    if (!std::filesystem::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    std::filesystem::remove(folder / "logs" / "latest.log");
    const std::string command = fmt::format("cd '{}' && {} BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' {} >out.txt 2>&1",
                                            folder.string(), environment, install.string(), HAVENRUN_BINARY,
                                            with_plain_filtering(options));
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = lines_of(folder / "logs" / "latest.log");
    std::ifstream console(folder / "out.txt");
    for (std::string line; std::getline(console, line);)
        run.console += line + "\n";
    return run;
}

// One side of a network run: its folder, options and environment, as
// run_program takes them.
struct NetSide {
    std::filesystem::path folder;
    std::string options;
    std::string environment;
};

struct HostAndClient {
    ProgramRun host;
    ProgramRun client;
};

struct HostAndClients {
    ProgramRun host;
    std::vector<ProgramRun> clients;
};

// Runs the host on a thread of its own and returns once its server has
// started (or it has ended, or two minutes have passed).
inline std::future<ProgramRun> start_host(const NetSide& host_side)
{
    using namespace std::chrono_literals;
    auto host = std::async(std::launch::async, [host_side] {
        return run_program(host_side.folder, host_side.options, host_side.environment);
    });
    const std::filesystem::path host_log = host_side.folder / "logs" / "latest.log";
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (sample::fields_of(lines_of(host_log), "net_server_started").empty() &&
           std::chrono::steady_clock::now() < until && host.wait_for(0s) != std::future_status::ready)
        std::this_thread::sleep_for(50ms);
    return host;
}

// Runs the host and, once its server has started (or it has ended, or two
// minutes have passed), the clients that join it, side by side; returns when
// all ended.
inline HostAndClients run_host_then_clients(const NetSide& host_side, const std::vector<NetSide>& client_sides)
{
    std::future<ProgramRun> host = start_host(host_side);
    std::vector<std::future<ProgramRun>> clients;
    for (const NetSide& side : client_sides)
        clients.push_back(std::async(std::launch::async,
                                     [&side] { return run_program(side.folder, side.options, side.environment); }));
    HostAndClients runs{host.get(), {}};
    for (std::future<ProgramRun>& client : clients)
        runs.clients.push_back(client.get());
    return runs;
}

inline HostAndClient run_host_then_client(const NetSide& host_side, const NetSide& client_side)
{
    HostAndClients runs = run_host_then_clients(host_side, {client_side});
    return {std::move(runs.host), std::move(runs.clients.front())};
}

// One step of a match's story: an event and how its fields start (or, when
// `anywhere`, a text its fields hold).
struct Step {
    std::string event;
    std::string fields;
    bool anywhere = false;
};

// The steps of `story` the log shows, each after the one before, as "event fields".
inline std::vector<std::string> story_told(const std::vector<std::string>& log, const std::vector<Step>& story)
{
    std::vector<std::string> told;
    std::size_t next = 0;
    for (std::size_t i = 0; i < log.size() && next < story.size(); ++i) {
        const std::vector<std::string> fields = sample::fields_of({log[i]}, story[next].event);
        const bool matches = !fields.empty() && (story[next].anywhere
                                                     ? fields[0].find(story[next].fields) != std::string::npos
                                                     : fields[0].starts_with(story[next].fields));
        if (matches) {
            told.push_back(story[next].event + " " + story[next].fields);
            ++next;
        }
    }
    return told;
}

inline std::vector<std::string> whole_story(const std::vector<Step>& story)
{
    std::vector<std::string> all;
    for (const Step& step : story)
        all.push_back(step.event + " " + step.fields);
    return all;
}

} // namespace havenrun::sample

namespace havenrun::sample {

// As run_program, with the program's process id in `folder`/program.pid
// while it runs, so that stop_program can end it.
inline ProgramRun run_stoppable_program(const std::filesystem::path& folder, const std::string& options,
                                        const std::string& environment = {})
{
    const std::filesystem::path install = folder / "sample";
    if (!std::filesystem::exists(install)) {
        EXPECT_TRUE(write_sample_install(install).has_value());
    }
    std::filesystem::remove(folder / "logs" / "latest.log");
    // The shell becomes the program, so its process id is the program's.
    const std::string command =
        fmt::format("cd '{}' && echo $$ >program.pid && exec env {} BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' {} >out.txt 2>&1",
                    folder.string(), environment, install.string(), HAVENRUN_BINARY, with_plain_filtering(options));
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = lines_of(folder / "logs" / "latest.log");
    std::ifstream console(folder / "out.txt");
    for (std::string line; std::getline(console, line);)
        run.console += line + "\n";
    return run;
}

// Asks the program that run_stoppable_program runs in `folder` to end, as a
// stop signal does.
inline void stop_program(const std::filesystem::path& folder)
{
    std::ifstream file(folder / "program.pid");
    long pid = 0;
    if (file >> pid && pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
}

// Waits until `done` holds for the two event logs (read anew each time), or
// `limit` has passed; whether it held.
inline bool wait_for_logs(const std::filesystem::path& first, const std::filesystem::path& second,
                          const std::function<bool(const std::vector<std::string>&, const std::vector<std::string>&)>& done,
                          std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done(lines_of(first), lines_of(second)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return done(lines_of(first), lines_of(second));
}

} // namespace havenrun::sample
