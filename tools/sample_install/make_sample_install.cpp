// make-sample-install FOLDER: writes the synthetic sample install into FOLDER.
#include "sample_install.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    constexpr const char* usage = "usage: make-sample-install FOLDER\n";
    // A help request is no folder name: nothing is written to "./--help".
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::printf("%s", usage);
        return 0;
    }
    if (argc != 2 || std::string_view(argv[1]).starts_with('-')) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    if (const auto written = havenrun::sample::write_sample_install(argv[1]); !written) {
        std::fprintf(stderr, "error: cannot write the sample install: %s\n", written.error().c_str());
        return 1;
    }
    std::printf("sample install written to %s (synthetic data, not game content); play it with\n"
                "  BH_ROOT=%s build/src/havenrun --map %s\n",
                argv[1], argv[1], havenrun::sample::SAMPLE_MAP);
    return 0;
}
