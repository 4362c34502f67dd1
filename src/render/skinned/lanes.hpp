#pragma once
// Four floats worked on at once, for the per-point and per-triangle loops of
// skinning. A point or direction sits in lanes 0-2 (lane 3 is zero). Each lane
// performs the same IEEE operations in the same order as glm's vec3 code they
// replace, so results match it bit for bit (the build has no fused multiply-add).
#include <glm/vec3.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace render::skinned::lanes {

using F4 = float __attribute__((vector_size(16)));

inline F4 splat(float v)
{
    return F4{v, v, v, v};
}

inline F4 load3(const glm::vec3& v)
{
    return F4{v.x, v.y, v.z, 0.0f};
}

inline glm::vec3 store3(F4 v)
{
    return {v[0], v[1], v[2]};
}

// glm::cross: (u.y v.z - v.y u.z, u.z v.x - v.z u.x, u.x v.y - v.x u.y).
inline F4 cross(F4 u, F4 v)
{
    const F4 u_yzx = __builtin_shufflevector(u, u, 1, 2, 0, 3);
    const F4 u_zxy = __builtin_shufflevector(u, u, 2, 0, 1, 3);
    const F4 v_yzx = __builtin_shufflevector(v, v, 1, 2, 0, 3);
    const F4 v_zxy = __builtin_shufflevector(v, v, 2, 0, 1, 3);
    return u_yzx * v_zxy - v_yzx * u_zxy;
}

// glm::dot of the first three lanes: (x x + y y) + z z.
inline float dot3(F4 v)
{
    const F4 m = v * v;
    return (m[0] + m[1]) + m[2];
}

// Correctly rounded square roots, lane by lane.
inline F4 sqrt4(F4 v)
{
#if defined(__SSE__)
    return reinterpret_cast<F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// A 4x3 matrix applied as c0 x + c1 y + c2 z (left to right), then + t.
struct Affine4 {
    F4 c0, c1, c2, t;
    F4 rotate(F4 v) const { return (c0 * splat(v[0]) + c1 * splat(v[1])) + c2 * splat(v[2]); }
};

// Scratch arrays reused across calls, so posing and writing allocate once.
struct Scratch {
    std::vector<F4> points;         // one per mesh point
    std::vector<F4> part_points;    // one per vertex of the part being written
    std::vector<F4> crosses;        // one per triangle of that part
    std::vector<Affine4> bones;     // per bone
    std::vector<std::uint8_t> held; // per bone: 1 when its points collapse onto a frozen bone
};

} // namespace render::skinned::lanes
