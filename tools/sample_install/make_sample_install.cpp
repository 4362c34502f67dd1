// make-sample-install FOLDER: writes the synthetic sample install into FOLDER.
#include "sample_install.hpp"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-install FOLDER\n");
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
