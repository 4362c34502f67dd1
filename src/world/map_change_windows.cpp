// The memory report's figures on Windows: the process memory counters.
#ifdef _WIN32
#include "world/map_change_report.hpp"

#include <fmt/format.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

namespace world::map_change {

// The working set is what is resident; Windows gives no per-process swap
// figure, so the report says "?" for it.
std::optional<std::string> read_status_file()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return std::nullopt;
    return fmt::format("VmRSS:\t{} kB\n", counters.WorkingSetSize / 1024);
}

} // namespace world::map_change
#endif
