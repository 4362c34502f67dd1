#pragma once
// Four floats worked on at once, for the per-point and per-triangle loops of
// skinning. A point or direction sits in lanes 0-2 (lane 3 is zero). Each lane
// performs the same IEEE operations in the same order as glm's vec3 code they
// replace, so results match it bit for bit (the build has no fused multiply-add).
#include <glm/vec3.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The entry points of the per-point loops are built twice, for any x86-64 and
// for one with AVX2, and the better one is picked once at load (where the
// platform resolves such pairs). Both do the same IEEE operations in the same
// order: only the instructions differ, never the results.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define SKINNED_LANES_ENTRY __attribute__((target_clones("avx2", "default"), flatten))
#define SKINNED_LANES_WIDE 1
#else
#define SKINNED_LANES_ENTRY
#endif

namespace render::skinned::lanes {

using F4 = float __attribute__((vector_size(16)));

#if SKINNED_LANES_WIDE
// Whether this processor has AVX2 (asked once), for loops that work on two
// points at a time only where that is one instruction.
inline bool wide_registers()
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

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

// The entry `offset` bytes into `v`: lists of byte offsets are read without
// scaling each index, an instruction fewer per read.
inline F4 at_byte(const F4* v, std::uint32_t offset)
{
    F4 p;
    std::memcpy(&p, reinterpret_cast<const unsigned char*>(v) + offset, sizeof p);
    return p;
}

// Lane-wise comparison results: all bits set where true.
using I4 = std::int32_t __attribute__((vector_size(16)));

// v where `keep` is set, +0 elsewhere.
inline F4 kept(F4 v, I4 keep)
{
    return reinterpret_cast<F4>(reinterpret_cast<I4>(v) & keep);
}

// The first three lanes of four points turned into the x, y and z of each, so
// four points go through per-point steps side by side.
struct Columns {
    F4 x, y, z;
};
inline Columns columns(F4 p0, F4 p1, F4 p2, F4 p3)
{
    const F4 xy01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5); // x0 x1 y0 y1
    const F4 xy23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
    const F4 z01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);  // z0 z1 . .
    const F4 z23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
    return {__builtin_shufflevector(xy01, xy23, 0, 1, 4, 5), __builtin_shufflevector(xy01, xy23, 2, 3, 6, 7),
            __builtin_shufflevector(z01, z23, 0, 1, 4, 5)};
}

// Four points as twelve packed floats at out[0 .. 3], in three stores.
inline void store_packed(glm::vec3* out, F4 a, F4 b, F4 c)
{
    static_assert(sizeof(glm::vec3) == 3 * sizeof(float));
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    std::memcpy(bytes, &a, sizeof a);
    std::memcpy(bytes + sizeof a, &b, sizeof b);
    std::memcpy(bytes + 2 * sizeof a, &c, sizeof c);
}
inline void store_packed(glm::vec3* out, const Columns& c)
{
    const F4 xy01 = __builtin_shufflevector(c.x, c.y, 0, 4, 1, 5); // x0 y0 x1 y1
    const F4 xy23 = __builtin_shufflevector(c.x, c.y, 2, 6, 3, 7); // x2 y2 x3 y3
    const F4 yz12 = __builtin_shufflevector(c.y, c.z, 1, 5, 2, 6); // y1 z1 y2 z2
    store_packed(out, __builtin_shufflevector(xy01, c.z, 0, 1, 4, 2), __builtin_shufflevector(yz12, xy23, 0, 1, 4, 5),
                 __builtin_shufflevector(c.z, xy23, 2, 6, 7, 3));
}
// The first three lanes of each of four points, packed.
inline void store_points(glm::vec3* out, F4 p0, F4 p1, F4 p2, F4 p3)
{
    store_packed(out, __builtin_shufflevector(p0, p1, 0, 1, 2, 4), __builtin_shufflevector(p1, p2, 1, 2, 4, 5),
                 __builtin_shufflevector(p2, p3, 2, 4, 5, 6));
}

// A 4x3 matrix applied as c0 x + c1 y + c2 z (left to right), then + t.
struct Affine4 {
    F4 c0, c1, c2, t;
    F4 rotate(F4 v) const { return (c0 * splat(v[0]) + c1 * splat(v[1])) + c2 * splat(v[2]); }
};

// Room for n entries at the front of `v`. It only grows: entries past n keep
// what they held, so a buffer lent to small and large users is not refilled.
inline F4* room(std::vector<F4>& v, std::size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

// Scratch arrays reused across calls, so posing and writing allocate once.
struct Scratch {
    std::vector<F4> points;         // one per mesh point
    std::vector<F4> part_points;    // one per vertex of the part being written
    std::vector<F4> crosses;        // one per triangle of that part
    std::vector<Affine4> bones;     // per bone
    std::vector<std::uint8_t> held; // per bone: 1 when its points collapse onto a frozen bone
    std::vector<F4> attached;       // one per point of an attachment being placed
};

} // namespace render::skinned::lanes
