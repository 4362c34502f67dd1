// Started by the argument test with a command line of its own: writes the
// program's arguments as the program reads them, UTF-8, each followed by a
// zero byte, to the file named by its first argument.
#include "pkg_assets/platform.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = pkg_assets::platform::utf8_arguments(argc, argv);
    if (arguments.size() < 2)
        return 2;
    std::FILE* out = pkg_assets::platform::open_file(pkg_assets::platform::path_from_utf8(arguments[1]), "wb");
    if (out == nullptr)
        return 3;
    for (const std::string& argument : arguments) {
        std::fwrite(argument.data(), 1, argument.size(), out);
        std::fputc('\0', out);
    }
    return std::fclose(out) == 0 ? 0 : 4;
}
