#include "render/weather.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <cmath>

namespace render::weather {
namespace {

// A whole number rounded half to even on the stored value, with every digit,
// the sign kept for negative values (also -0) and "NaN" for not-a-number.
std::string whole(float value)
{
    if (std::isnan(value))
        return "NaN";
    return fmt::format("{:.0f}", value);
}

} // namespace

std::vector<std::string> blocker_texts(const std::vector<WeatherBlocker>& blockers)
{
    std::vector<std::string> out;
    for (const WeatherBlocker& b : blockers)
        out.push_back(fmt::format("{}:({},{},{})-({},{},{})", havenrun::field_value(b.name), whole(b.min.x), whole(b.min.y), whole(b.min.z),
                                  whole(b.max.x), whole(b.max.y), whole(b.max.z)));
    return out;
}

} // namespace render::weather
