#pragma once
// The player's aiming mode and where it is saved.
#include <cstdint>
#include <string>

namespace weapons::weapon::aim {

enum class AimMode : std::uint8_t { Toggle = 0, Hold = 1 };

struct AimSetting {
    std::string settings_path = "settings/launcher.txt";
    AimMode aim_mode = AimMode::Toggle;
};

} // namespace weapons::weapon::aim
