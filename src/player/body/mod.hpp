#pragma once
// Third-person bodies: registers the body models and their loading.
#include "core/app.hpp"

namespace player::body {

// The bodies' frame work in Update: character loading for now.
struct BodySystems {};

struct BodyPlugin {
    void build(core::App& app) const;
};

} // namespace player::body
