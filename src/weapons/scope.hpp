#pragma once
// The scope view's request: mouse look slows down while the scope is up.
#include <cstdint>

namespace weapons::scope {

struct ScopeRequest {
    bool up = false;
};

} // namespace weapons::scope
