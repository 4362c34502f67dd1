/*
 * Gives a test its own current directory and reads back the screenshot files written below it.
 * WorkingFolder must exist before the tested code uses a relative path, because files_with looks
 * in work/screenshots under the current directory. That directory belongs to the whole process, so
 * two folders alive at once must be nested.
 */
#pragma once
// A fresh working folder for screenshot tests (files go to work/screenshots
// relative to it), restored afterwards.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace engine::screenshot::testing {

class WorkingFolder {
public:
    // The process id keeps test processes running side by side out of each other's folders.
    explicit WorkingFolder(const std::string& name)
        : previous_(std::filesystem::current_path()),
          folder_(std::filesystem::temp_directory_path() / ("havenrun_" + name + "_" + std::to_string(::getpid())))
    {
        // Clears what an interrupted run with the same process id may have left.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    ~WorkingFolder()
    {
        // Leaves the folder before deleting it, so the process never stands in a removed
        // directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

inline std::vector<std::filesystem::path> files_with(const std::string& extension)
{
    std::vector<std::filesystem::path> out;
    // Iterating a missing directory would throw; no folder simply means no files.
    if (!std::filesystem::exists("work/screenshots"))
        return out;
    for (const auto& entry : std::filesystem::directory_iterator("work/screenshots"))
        if (entry.path().extension() == extension)
            out.push_back(entry.path());
    // Directory order is unspecified, and tests index the result.
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace engine::screenshot::testing
