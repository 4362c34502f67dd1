/*
 * Creates a throwaway install folder whose Maps folder holds two one-byte files, and deletes it
 * all with the object.
 */
#include "support/temp_install.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace test_install {

TempMaps::TempMaps(std::string_view purpose)
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, the counter the objects within one
    // process.
    root_ = std::filesystem::temp_directory_path() / fmt::format("havenrun-{}-{}-{}", purpose, ::getpid(), counter++);
    std::filesystem::create_directories(root_ / "Maps");
    for (const char* map : {"A.rom", "B.rom"})
        std::ofstream(root_ / "Maps" / map).put('\0');
}

TempMaps::~TempMaps()
{
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

} // namespace test_install
