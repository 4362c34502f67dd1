#pragma once
// A temporary install folder holding empty map files "A.rom" and "B.rom",
// enough for the map change to find the maps; removed with the object.
#include <filesystem>
#include <string_view>

namespace test_install {

class TempMaps {
public:
    explicit TempMaps(std::string_view purpose);
    ~TempMaps();
    TempMaps(const TempMaps&) = delete;
    TempMaps& operator=(const TempMaps&) = delete;
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

} // namespace test_install
