#!/usr/bin/env python3
"""Independent float32 re-computation of the terrain decoration scatter.

It follows the documented generator and placement rules step by step in plain
Python, rounding every result to float32 (struct packing), and prints the
instances of the first golden case of terrain_scatter_test.cpp
(ScatterDecorations.AlignedRandomYawWithAllMapsMatchesReference), so anyone can
check those numbers: python3 pkg-assets/tests/reference/terrain_scatter.py
"""
import math
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


ONE_255TH = struct.unpack("<f", struct.pack("<I", 0x3B808081))[0]
K = 65535.0 / (2.0 * math.pi)


class Random:
    def __init__(self, state):
        self.s = state & 0xFFFFFFFF

    def next(self):
        self.s = (self.s * 196314165 + 907633515) & 0xFFFFFFFF
        return (self.s & 0x7FFFFF) / float(1 << 23)


def sat_i32(x):
    if math.isnan(x):
        return 0
    return int(max(-2147483648, min(2147483647, math.trunc(x))))


def vadd(a, b): return [f32(a[i] + b[i]) for i in range(3)]
def vsub(a, b): return [f32(a[i] - b[i]) for i in range(3)]
def vmul(s, a): return [f32(s * a[i]) for i in range(3)]


# The fixture of the test.
W, H = 4, 4
heights = [32768, 33000, 32000, 32768, 32900, 34000, 32768, 31000,
           32768, 32768, 33500, 32768, 30000, 32768, 32768, 36000]
scale = (64.0, 64.0, 32.5)
location = (100.0, -50.0, 10.0)
sector_size = 2
colours = [(10 * i, 20 + i, 200 - i) for i in range(16)]
seed, max_per_quad = 7, 3
dens_min, dens_max = 0.5, 1.0
scale_ranges = [(f32(lo), f32(hi)) for lo, hi in [(0.5, 1.5), (1.0, 2.0), (0.8, 1.2)]]  # float literals
density = (2, 2, [255, 128, 0, 200])                                         # L8
scale_map = (2, 2, [255, 128, 64, 0, 10, 20, 30, 0, 200, 200, 200, 0, 0, 255, 0, 0])  # Rgba8
colour_map = (1, 1, [100, 150, 250, 0])                                      # Rgba8
offset = 5.0


def vertex(c, r):
    h = float(heights[r * W + c])
    return [f32(f32(f32(c - f32(W * 0.5)) * scale[0]) + location[0]),
            f32(f32(f32(r - f32(H * 0.5)) * scale[1]) + location[1]),
            f32(f32(f32(f32(h - 32768.0) * scale[2]) / 256.0) + location[2])]


def texel(m, x, y):
    w, h, _ = m
    return (y * h // H) * w + (x * w // W)


def sectors():
    s = max(2, min(64, sector_size))
    nx, ny = W // s, H // s
    return [(i * s, t * s, s - 1 if i + 1 == nx else s, s - 1 if t + 1 == ny else s)
            for t in range(ny) for i in range(nx)]


def normal(p00, p11, base):
    a, b = vsub(p00, base), vsub(p11, base)
    n = [f32(f32(a[1] * b[2]) - f32(a[2] * b[1])),
         f32(f32(a[2] * b[0]) - f32(a[0] * b[2])),
         f32(f32(a[0] * b[1]) - f32(a[1] * b[0]))]
    length2 = f32(f32(f32(n[0] * n[0]) + f32(n[1] * n[1])) + f32(n[2] * n[2]))
    if length2 < f32(1e-8):
        return [0.0, 0.0, 0.0]
    length = f32(math.sqrt(length2))
    n = [f32(c / length) for c in n]
    return [-c for c in n] if n[2] < 0 else n


def scatter():
    out = []
    for k, (sx, sy, sw, sh) in enumerate(sectors()):
        if sw == 0 or sh == 0:
            continue
        rng = Random(seed + k)
        for y in range(sy, sy + sh):
            for x in range(sx, sx + sw):
                if y + 1 >= H or x + 1 >= W:
                    continue
                d = density[2][texel(density, x, y)]
                for _ in range(max_per_quad):
                    r1, r2 = rng.next(), rng.next()
                    p = f32(f32(dens_max + f32(f32(dens_min - dens_max) * r1)) * f32(d * ONE_255TH))
                    if r2 >= p:
                        continue
                    u, v = rng.next(), rng.next()
                    p00, p10, p01, p11 = vertex(x, y), vertex(x + 1, y), vertex(x, y + 1), vertex(x + 1, y + 1)
                    if v < u:
                        base = p10
                        point = vadd(vadd(p10, vmul(f32(1.0 - u), vsub(p00, p10))), vmul(v, vsub(p11, p10)))
                    else:
                        base = p01
                        point = vadd(vadd(p01, vmul(u, vsub(p00, p01))), vmul(f32(1.0 - v), vsub(p11, p01)))
                    up = normal(p00, p11, base)  # aligned to the terrain, not inverted
                    pitch = sat_i32(math.atan2(up[2], math.sqrt(up[0] * up[0] + up[1] * up[1])) * K)
                    pitch = ((pitch - 16384) + 2**31) % 2**32 - 2**31
                    yaw = sat_i32(f32(rng.next() * 65535.0))  # random yaw
                    ra, rb, rc = rng.next(), rng.next(), rng.next()
                    sc = [f32(r[1] + f32(f32(r[0] - r[1]) * q)) for r, q in zip(scale_ranges, (rb, ra, rc))]
                    t = texel(scale_map, x, y) * 4
                    bgr = scale_map[2][t:t + 3]
                    sc = [f32(sc[0] * f32(bgr[2] * ONE_255TH)), f32(sc[1] * f32(bgr[1] * ONE_255TH)),
                          f32(sc[2] * f32(bgr[0] * ONE_255TH))]
                    c = colours[y * W + x] if y * W + x < len(colours) else (255, 255, 255)
                    t = texel(colour_map, x, y) * 4
                    cb = colour_map[2][t:t + 3]
                    tint = lambda ch, byte: int(min(255.0, max(0.0, f32(ch * f32(byte * ONE_255TH)))))
                    colour = (tint(c[0], cb[2]), tint(c[1], cb[1]), tint(c[2], cb[0]), 255)
                    position = vadd(point, vmul(offset, up))
                    out.append((k, position, (pitch, yaw, 0), sc, colour))
    return out


if __name__ == "__main__":
    for k, pos, rot, sc, col in scatter():
        print(f"{{{k}, {{{pos[0]!r}f, {pos[1]!r}f, {pos[2]!r}f}}, {{{rot[0]}, {rot[1]}, {rot[2]}}}, "
              f"{{{sc[0]!r}f, {sc[1]!r}f, {sc[2]!r}f}}, {{{col[0]}, {col[1]}, {col[2]}, {col[3]}}}}},")
