// Havenrun: plays an installed copy of Bleakhaven.
#include "main/args.hpp"
#include "main/event_log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv, argv + argc);
    const std::string log_path = havenrun::choose_event_log_path(arguments);
    if (const auto opened = havenrun::open_event_log(log_path); !opened)
        fmt::print(stderr, "warning: could not create {}: {}\n", log_path, opened.error());

    const std::span<const std::string> options = std::span(arguments).subspan(arguments.empty() ? 0 : 1);
    const auto args = havenrun::parse_args(options);
    if (!args)
        return havenrun::report_command_line_error(args.error(), stderr);
    return 0;
}
