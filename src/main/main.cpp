// Havenrun: plays an installed copy of Bleakhaven.
#include "main/startup.hpp"
#include "pkg_assets/platform.hpp"

#include <span>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = pkg_assets::platform::utf8_arguments(argc, argv);
    if (havenrun::launcher_requested(std::span(arguments).subspan(arguments.empty() ? 0 : 1)))
        return havenrun::report_launcher_not_built(stderr);
    return havenrun::run_game(arguments, havenrun::StartupContext{});
}
