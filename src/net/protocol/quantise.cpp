// Saturating roundings for the network builders.
#include "net/protocol/quantise.hpp"

#include "pkg_assets/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace net::protocol {

using pkg_assets::saturating_cast;

namespace {

std::int32_t half_units(float engine)
{
    if (!std::isfinite(engine))
        return 0;
    // One engine unit is 1 / 0.02 * 2 = 100 half units.
    return saturating_cast<std::int32_t>(std::round(engine / 0.02f * 2.0f));
}

} // namespace

glm::ivec3 zed_position(glm::vec3 engine)
{
    // The axes change places: engine (1, 2, 3) becomes (-300, 100, 200).
    return {half_units(-engine.z), half_units(engine.x), half_units(engine.y)};
}

std::uint16_t zed_yaw(float rotator_units)
{
    if (!std::isfinite(rotator_units))
        return 0;
    float turn = std::fmod(rotator_units, 65536.0f);
    if (turn < 0.0f)
        turn += 65536.0f;
    // The clamp matters for tiny negatives: -0.001 + 65536 rounds to 65536 as a float, one past
    // the range, and becomes 65535.
    return saturating_cast<std::uint16_t>(std::clamp(turn, 0.0f, 65535.0f));
}

std::uint32_t hundredths(float seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.0f)
        return 0;
    return saturating_cast<std::uint32_t>(seconds * 100.0f);
}

std::uint32_t tenths_up(float health)
{
    if (!std::isfinite(health) || health < 0.0f)
        return 0;
    // Rounding up keeps a sliver of health visible: 0.01 gives 1, so only zero or less reads as 0.
    return saturating_cast<std::uint32_t>(std::ceil(health * 10.0f));
}

} // namespace net::protocol
