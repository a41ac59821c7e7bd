#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the orvanedec artwork in this directory:
#   orvanedec.png  - 32x32 program icon, 16-colour palette with transparency
#   satellite.png  - 83x83 24-bit picture of the Orvane satellite
#   orvanedec.rgba, satellite.rgb - the same pixels bare, as the program reads them
# Only python3 and its standard library are needed; the output is deterministic.
set -euo pipefail
cd "$(dirname "$0")"

python3 - <<'PYTHON'
import math, struct, zlib

def write_png(path, w, h, raw, ctype, depth, extra=b""):
    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
    ihdr = struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def hash2(x, y, seed):
    n = (x * 374761393 + y * 668265263 + seed * 982451653) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0

def noise(x, y, seed, octaves=3):
    total, amp, norm = 0.0, 1.0, 0.0
    for _ in range(octaves):
        xi, yi = math.floor(x), math.floor(y)
        fx, fy = x - xi, y - yi
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        a, b = hash2(xi, yi, seed), hash2(xi + 1, yi, seed)
        c, d = hash2(xi, yi + 1, seed), hash2(xi + 1, yi + 1, seed)
        total += amp * (a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy)
        norm += amp; amp *= 0.5; x *= 2.03; y *= 2.03; seed += 17
    return total / norm

# ---------------------------------------------------------------- icon 32x32
PAL = {  # key: (r, g, b)  -- exactly 16 entries, '.' is transparent
    '.': (0, 0, 0),       'k': (16, 18, 36),    'D': (28, 36, 112),
    'P': (60, 100, 214),  'L': (150, 190, 255), 'g': (96, 98, 110),
    's': (176, 180, 192), 'w': (252, 252, 252), 'Y': (236, 186, 48),
    'y': (166, 112, 24),  'r': (228, 40, 40),   'b': (14, 44, 138),
    'B': (36, 104, 222),  'c': (124, 196, 255), 'G': (60, 178, 64),
    'h': (22, 104, 42)}
keys = list(PAL)
g = [['.'] * 32 for _ in range(32)]

def rect(x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            g[y][x] = c

# globe: big sphere whose top peeks up from the bottom edge
CX, CY, R = 15.5, 47.0, 26.0
for y in range(32):
    for x in range(32):
        dx, dy = x + 0.5 - CX, y + 0.5 - CY
        d = math.hypot(dx, dy)
        if d > R + 1.1:
            continue
        if d > R:
            g[y][x] = 'k'; continue
        nx, ny = dx / R, dy / R
        nz = math.sqrt(max(0.0, 1 - nx * nx - ny * ny))
        lit = -0.55 * nx - 0.45 * ny + 0.70 * nz
        land = noise(x / 6.0 + 1.3, y / 4.0, 5, 2) > 0.56
        if d > R - 1.0:
            g[y][x] = 'c'
        elif land:
            g[y][x] = 'G' if lit > 0.50 else 'h'
        else:
            g[y][x] = 'c' if lit > 0.93 else 'B' if lit > 0.45 else 'b'

# satellite: antenna, gold body, two solar panels on struts, lower whips
rect(15, 1, 16, 5, 's'); rect(15, 1, 15, 5, 'w'); rect(15, 0, 16, 0, 'r')
rect(11, 5, 20, 15, 'k')
rect(12, 6, 19, 14, 'Y')
rect(18, 7, 19, 14, 'y'); rect(12, 14, 19, 14, 'y')
rect(12, 6, 17, 6, 'w'); rect(12, 6, 12, 12, 'w')
rect(14, 8, 16, 10, 'k'); rect(15, 9, 15, 9, 'c')          # lens
for sx in (10, 21):                                        # struts
    rect(sx, 9, sx, 11, 'k'); g[10][sx] = 's'
for px in (0, 22):
    rect(px, 6, px + 9, 14, 'k')
    rect(px + 1, 7, px + 8, 13, 'D')
    for cx in (px + 1, px + 4, px + 7):
        for cy in (7, 11):
            rect(cx, cy, cx + 1, cy + 2, 'P')
            g[cy][cx] = 'L'
for i in range(4):                                        # whip antennas
    g[16 + i][11 - i] = 's'; g[16 + i][20 + i] = 's'
g[19][8] = 'w'; g[19][23] = 'w'

palette = b"".join(bytes(PAL[k]) for k in keys)
trns = bytes([0] + [255] * 15)
raw = bytearray()
for row in g:
    raw.append(0)
    idx = [keys.index(c) for c in row]
    raw += bytes((idx[i] << 4) | idx[i + 1] for i in range(0, 32, 2))
def ck(tag, data):
    return (struct.pack(">I", len(data)) + tag + data
            + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
write_png("orvanedec.png", 32, 32, bytes(raw), 3, 4,
          ck(b"PLTE", palette) + ck(b"tRNS", trns))
# The same pixels bare, 4 bytes (RGBA) a pixel: the program reads these,
# which takes neither an image decoder nor Qt's image plugins.
with open("orvanedec.rgba", "wb") as f:
    f.write(b"".join(bytes(PAL[c]) + bytes([0 if keys.index(c) == 0 else 255]) for row in g for c in row))

# ---------------------------------------------------------- satellite 83x83
W = 83; SS = 4; N = W * SS

def norm(v):
    l = math.sqrt(sum(c * c for c in v)); return tuple(c / l for c in v)
def dot(a, b): return sum(p * q for p, q in zip(a, b))
def mix(a, b, t): return tuple(p + (q - p) * t for p, q in zip(a, b))

SUN = norm((-0.55, 0.65, 0.55))
EARTHSHINE = norm((0.6, -0.7, 0.35))
yaw, pitch, roll = math.radians(-34), math.radians(22), math.radians(-12)
def rot(p):
    x, y, z = p
    x, z = x * math.cos(yaw) + z * math.sin(yaw), -x * math.sin(yaw) + z * math.cos(yaw)
    y, z = y * math.cos(pitch) - z * math.sin(pitch), y * math.sin(pitch) + z * math.cos(pitch)
    x, y = x * math.cos(roll) - y * math.sin(roll), x * math.sin(roll) + y * math.cos(roll)
    return (x, y, z)

def shade(base, n, u=0.0, v=0.0, gloss=0.0):
    d = max(0.0, dot(n, SUN)); e = max(0.0, dot(n, EARTHSHINE))
    h = norm((SUN[0], SUN[1], SUN[2] + 1.0))
    s = gloss * max(0.0, dot(n, h)) ** 24
    return tuple(min(255.0, c * (0.34 + 0.85 * d) + 16 * e * k + 255 * s)
                 for c, k in zip(base, (0.35, 0.6, 1.0)))

def foil(u, v, n):            # crinkled gold multi-layer insulation
    t = noise(u * 7, v * 7, 11, 2)
    base = mix((150, 96, 22), (250, 205, 90), t)
    if u < 0.05 or v < 0.05 or u > 0.95 or v > 0.95:
        base = (120, 120, 130)
    return shade(base, n, gloss=0.5 * t)

def front(u, v, n):            # body face with camera lens
    r = math.hypot(u - 0.5, v - 0.5)
    if r < 0.2:
        if math.hypot(u - 0.44, v - 0.56) < 0.06:
            return (230, 240, 255)
        return mix((20, 22, 40), (70, 80, 120), r / 0.2) if r < 0.15 else (150, 152, 165)
    return foil(u, v, n)

def top(u, v, n):
    base = (170, 172, 182) if (u < 0.06 or v < 0.06 or u > 0.94 or v > 0.94) else (196, 198, 206)
    return shade(base, n, gloss=0.3)

def panel(u, v, n):            # 5 x 2 solar cells in a silver frame
    if u < 0.03 or u > 0.97 or v < 0.06 or v > 0.94:
        return shade((190, 192, 200), n, gloss=0.4)
    cu, cv = (u - 0.03) / 0.94 * 5, (v - 0.06) / 0.88 * 2
    fu, fv = cu - math.floor(cu), cv - math.floor(cv)
    if fu < 0.07 or fv < 0.05:
        return shade((70, 74, 90), n)
    sheen = max(0.0, 1 - abs((u + (1 - v) * 0.5) - 0.55) * 3.2)
    base = mix((18, 30, 96), (60, 110, 210), 0.35 * noise(cu, cv, 3, 1) + 0.5 * sheen)
    return shade(base, n, gloss=0.25)

quads = []                     # (origin, edge U, edge V, shader)
def box_face(o, a, b, f): quads.append((o, a, b, f))
hs = 0.5
box_face((-hs, -hs, hs), (1, 0, 0), (0, 1, 0), front)      # +z
box_face((hs, -hs, hs), (0, 0, -1), (0, 1, 0), foil)       # +x
box_face((-hs, -hs, -hs), (0, 0, 1), (0, 1, 0), foil)      # -x
box_face((-hs, hs, hs), (1, 0, 0), (0, 0, -1), top)        # +y
box_face((-hs, -hs, hs), (0, 0, -1), (1, 0, 0), foil)      # -y
box_face((hs, -hs, -hs), (-1, 0, 0), (0, 1, 0), foil)      # -z
tilt = math.radians(20)
pu = (1.55, 0, 0); pv = (0, 0.8 * math.cos(tilt), -0.8 * math.sin(tilt))
for side in (1, -1):
    x0 = 0.72 if side > 0 else -0.72 - 1.55
    quads.append(((x0, -pv[1] / 2, -pv[2] / 2), pu, pv, panel))

rods = [((0.5, 0, 0), (0.74, 0, 0), 0.05), ((-0.5, 0, 0), (-0.74, 0, 0), 0.05),
        ((0.0, 0.5, 0.0), (0.0, 1.45, 0.0), 0.02)]
for sx, sz in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
    a = (0.42 * sx, -0.5, 0.42 * sz)
    rods.append((a, (a[0] + 0.55 * sx, -1.3, a[2] + 0.45 * sz), 0.018))

# project, fit to the frame with the satellite a little up and left
P = lambda p: rot(p)
pts = []
for o, a, b, _ in quads:
    for s, t in ((0, 0), (1, 0), (0, 1), (1, 1)):
        pts.append(P(tuple(o[i] + s * a[i] + t * b[i] for i in range(3))))
for a, b, _ in rods:
    pts += [P(a), P(b)]
minx, maxx = min(p[0] for p in pts), max(p[0] for p in pts)
miny, maxy = min(p[1] for p in pts), max(p[1] for p in pts)
scale = 70.0 / max(maxx - minx, maxy - miny) * SS
offx = 39.0 * SS - scale * (minx + maxx) / 2
offy = 36.0 * SS + scale * (miny + maxy) / 2
scr = lambda p: (offx + scale * p[0], offy - scale * p[1], p[2])

img = [[None] * N for _ in range(N)]
zbuf = [[-1e9] * N for _ in range(N)]

for o, a, b, fn in quads:
    n = norm(rot(tuple(a[(i + 1) % 3] * b[(i + 2) % 3] - a[(i + 2) % 3] * b[(i + 1) % 3]
                       for i in range(3))))
    if fn is not panel and n[2] <= 0:
        continue
    if fn is panel and n[2] < 0:
        n = tuple(-c for c in n)
    O = scr(P(o)); A = P(a); B = P(b)
    A = (A[0] * scale, -A[1] * scale, A[2]); B = (B[0] * scale, -B[1] * scale, B[2])
    det = A[0] * B[1] - A[1] * B[0]
    if abs(det) < 1e-9:
        continue
    xs = [O[0], O[0] + A[0], O[0] + B[0], O[0] + A[0] + B[0]]
    ys = [O[1], O[1] + A[1], O[1] + B[1], O[1] + A[1] + B[1]]
    for y in range(max(0, int(min(ys))), min(N, int(max(ys)) + 2)):
        for x in range(max(0, int(min(xs))), min(N, int(max(xs)) + 2)):
            dx, dy = x + 0.5 - O[0], y + 0.5 - O[1]
            u = (dx * B[1] - dy * B[0]) / det
            v = (A[0] * dy - A[1] * dx) / det
            if 0 <= u <= 1 and 0 <= v <= 1:
                z = O[2] + u * A[2] + v * B[2]
                if z > zbuf[y][x]:
                    zbuf[y][x] = z; img[y][x] = fn(u, v, n)

for a, b, r in rods:
    A, B = scr(P(a)), scr(P(b))
    rad = max(r * scale, 0.45 * SS)
    vx, vy = B[0] - A[0], B[1] - A[1]; L2 = vx * vx + vy * vy
    for y in range(max(0, int(min(A[1], B[1]) - rad)), min(N, int(max(A[1], B[1]) + rad) + 2)):
        for x in range(max(0, int(min(A[0], B[0]) - rad)), min(N, int(max(A[0], B[0]) + rad) + 2)):
            px, py = x + 0.5 - A[0], y + 0.5 - A[1]
            t = max(0.0, min(1.0, (px * vx + py * vy) / L2))
            ex, ey = px - t * vx, py - t * vy
            dist = math.hypot(ex, ey)
            if dist <= rad:
                z = A[2] + t * (B[2] - A[2]) + 0.01
                if z > zbuf[y][x]:
                    side = (ex * -vy + ey * vx) / (math.sqrt(L2) * rad)   # -1..1 across rod
                    k = 0.55 + 0.45 * math.cos((side + 0.35) * 1.6)
                    zbuf[y][x] = z; img[y][x] = tuple(c * k for c in (225, 228, 238))

# background: deep space, stars, and a sliver of Earth in the corner
EX, EY, ER = 116.0, 150.0, 100.0
stars = {}
seed = 20240613
for i in range(34):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF; sx = seed % W
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF; sy = seed % W
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF; br = 90 + seed % 166
    tint = ((255, 240, 220), (220, 230, 255), (255, 255, 255))[i % 3]
    stars[(sx, sy)] = tuple(c * br / 255 for c in tint)
    if br > 225:
        for ox, oy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            stars.setdefault((sx + ox, sy + oy), tuple(c * 0.35 * br / 255 for c in tint))

def background(fx, fy):
    base = mix((4, 6, 18), (10, 18, 44), (fx + fy) / (2 * W))
    star = stars.get((int(fx), int(fy)))
    if star:
        base = tuple(max(p, q) for p, q in zip(base, star))
    dx, dy = fx - EX, fy - EY; d = math.hypot(dx, dy)
    if d > ER:
        glow = math.exp(-(d - ER) / 2.2)
        return mix(base, (90, 160, 255), 0.85 * glow)
    nx, ny = dx / ER, dy / ER
    nz = math.sqrt(max(0.0, 1 - nx * nx - ny * ny))
    lit = max(0.0, -0.55 * nx - 0.60 * ny + 0.58 * nz)
    lon, lat = math.atan2(nx, nz) * 9, math.asin(max(-1.0, min(1.0, ny))) * 9
    col = (18, 60, 150)
    if noise(lon + 3.1, lat + 1.7, 21, 4) > 0.57:
        col = mix((40, 120, 50), (150, 130, 80), noise(lon * 2, lat * 2, 8, 2))
    cloud = max(0.0, noise(lon * 1.6, lat * 3.2, 44, 4) - 0.5) * 3.0
    col = mix(col, (240, 244, 255), min(1.0, cloud))
    col = tuple(c * (0.12 + 1.05 * lit) for c in col)
    return mix(col, (110, 180, 255), 0.75 * (1 - nz) ** 3)

raw = bytearray()
for Y in range(W):
    raw.append(0)
    for X in range(W):
        acc = [0.0, 0.0, 0.0]
        for sy in range(SS):
            for sx in range(SS):
                c = img[Y * SS + sy][X * SS + sx]
                if c is None:
                    c = background(X + (sx + 0.5) / SS, Y + (sy + 0.5) / SS)
                for i in range(3):
                    acc[i] += c[i]
        raw += bytes(max(0, min(255, round(v / (SS * SS)))) for v in acc)
write_png("satellite.png", W, W, bytes(raw), 2, 8)
with open("satellite.rgb", "wb") as f:  # bare, 3 bytes (RGB) a pixel
    f.write(b"".join(raw[y * (1 + 3 * W) + 1:(y + 1) * (1 + 3 * W)] for y in range(W)))
PYTHON
