#pragma once
// Third-person bodies: registers the body models and their loading.
#include "core/app.hpp"

namespace player::body {

struct BodyPlugin {
    void build(core::App& app) const;
};

} // namespace player::body
