#pragma once
// CPU reference of the combiner stages, written from the stage tables in
// double precision, independent of the shader library under test.
#include <glm/glm.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

#include "reference.hpp"

namespace render::testing_reference::comb {

struct Stage {
    std::array<std::uint32_t, 4> ops{2, 1, 1, 255};
    std::array<std::uint32_t, 4> alpha_ops{2, 1, 1, 0};
};

// What each texture slot gives a stage, as stored values (slot 4 the cube).
using Slots = std::array<glm::dvec4, 5>;

inline glm::dvec4 argument(std::uint32_t code, glm::dvec4 cur, glm::dvec4 tex, glm::dvec4 tf)
{
    glm::dvec4 v;
    switch (code & 15u) {
    case 0: v = glm::dvec4(1.0); break;
    case 2: v = tex; break;
    case 3: v = tf; break;
    default: v = cur; break;
    }
    return (code & 16u) ? glm::dvec4(1.0) - v : v;
}

// One operation on one channel; `a_alpha` is the first argument's alpha (for 18).
inline double operation(std::uint32_t op, double a, double b, double a_alpha, double tex_a, double cur_a, double tf_a,
                        bool alpha)
{
    switch (op) {
    case 3: return b;
    case 4: return a * b;
    case 5: return 2 * a * b;
    case 6: return 4 * a * b;
    case 7: return a + b;
    case 10: return a - b;
    case 13: return b * (1 - tex_a) + a * tex_a;
    case 14: return b * (1 - tf_a) + a * tf_a;
    case 16: return b * (1 - cur_a) + a * cur_a;
    case 18: return alpha ? a : a + a_alpha * b;
    default: return a;
    }
}

// The stages' result (stored colour and alpha) for `count` stages.
inline glm::dvec4 evaluate(const std::array<Stage, 8>& stages, std::uint32_t count, glm::dvec4 tfactor,
                           const Slots& slots)
{
    glm::dvec4 cur(1.0);
    for (std::uint32_t i = 0; i < std::min(count, 8u); ++i) {
        const Stage& s = stages[i];
        const glm::dvec4 tex = s.ops[3] < 5 ? slots[s.ops[3]] : glm::dvec4(0.0);
        const glm::dvec4 c1 = argument(s.ops[1], cur, tex, tfactor);
        const glm::dvec4 c2 = argument(s.ops[2], cur, tex, tfactor);
        const double a1 = argument(s.alpha_ops[1], cur, tex, tfactor).a;
        const double a2 = argument(s.alpha_ops[2], cur, tex, tfactor).a;
        glm::dvec4 next;
        for (int c = 0; c < 3; ++c)
            next[c] = std::clamp(operation(s.ops[0], c1[c], c2[c], c1.a, tex.a, cur.a, tfactor.a, false), 0.0, 1.0);
        next.a = std::clamp(operation(s.alpha_ops[0], a1, a2, a1, tex.a, cur.a, tfactor.a, true), 0.0, 1.0);
        cur = next;
    }
    return cur;
}

// The lookup direction for a reflected engine direction r (world space).
inline glm::dvec3 world_lookup(glm::dvec3 r)
{
    return {-r.z, r.x, r.y};
}

// An sRGB target after a served-game frame-buffer blend of a linear source
// (colour c, alpha a) over the linear destination d.
inline glm::dvec3 blended(std::uint8_t code, glm::dvec3 c, double a, glm::dvec3 d)
{
    glm::dvec3 out;
    switch (code) {
    case 4: out = c + d * (1 - a); break;
    case 5: out = d * (glm::dvec3(1.0) - c); break;
    case 6: out = c + d * (glm::dvec3(1.0) - c); break;
    case 7: out = c * a + d; break;
    case 8: out = d * c + c * d; break;
    default: out = c + d; break;
    }
    return glm::clamp(out, 0.0, 1.0);
}

} // namespace render::testing_reference::comb
