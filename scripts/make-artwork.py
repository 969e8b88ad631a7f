#!/usr/bin/env python3
"""Draws the companion's artwork reproducibly (standard library only).

Every picture is drawn from shapes (signed distance functions, edges
antialiased analytically), so running this again gives the same bytes.
Writes into vivezevad/app/artwork/ (resource ids in brackets):

  Vivezevad.ico             [2]    program icon, 16/32/48 px with alpha: the
                                   recoil mark (a light-grey chevron and the
                                   green arc it strikes) on the icons' badge,
                                   a dark-green disc with a green rim
  Logo.bmp                  [8]    256 x 256, the same mark, on black
  Background.bmp            [143]  1160 x 774 window background: dark
                                   green-charcoal, lighter in the middle,
                                   with a faint honeycomb, a large faint
                                   recoil mark on the right and a green line
                                   with a soft glow under the banner
  TabSteamVr.bmp            [144]  256 x 256 tab icon: VR headset
  TabDemo.bmp               [151]  256 x 256 tab icon: play over a muzzle
                                   flash
  TabNativeGame.bmp         [149]  256 x 256 tab icon: tuning sliders
  TabChannels.bmp           [154]  651 x 630 tab icon: two chain links
  TabKnucklesFix.bmp        [155]  980 x 896 tab icon: hand controller with
                                   a tick
  AutoResearch.bmp          [150]  256 x 256 switch icon: magnifier with a
                                   radar sweep
  Renderer.bmp              [148]  256 x 256 switch icon: screen with an eye
  Presets.bmp               [145]  256 x 256 preset bar icon: floppy on a
                                   stack of saved ones
  BackwardCompatibility.bmp [146]  256 x 256 glyph inside the backward
                                   compatibility switch: a turn-back arrow,
                                   no badge

and the kick animation into vivezevad/app/animation/:

  Talonix-Anim0.png ... Talonix-Anim4.png
                            800 x 450, 32-bit RGBA (straight alpha, fully
                            transparent around the drawing): the recoil
                            stock seen from the side, muzzle to the right,
                            with the recoil module (housing, coil, coral
                            mass) in its stock. Frame 0 is at rest; in
                            frames 1 to 4 the gun is pushed back and its
                            muzzle climbs about the butt pad, the mass flies
                            back to its stop, and from frame 2 green impact
                            arcs, speed lines and a muzzle flash grow. The
                            window plays 1-4, 3-1, then 0, so neighbouring
                            frames differ by even steps.

The tab icons, the logo and 146 are keyed on black, 150, 148 and 145 on
white: the window blits them with TransparentBlt (nearest-neighbour, exact
key colour), so their strokes are thick, the key colour never appears inside
a drawing, and edges are antialiased only towards the colour they are shown
over (146 sits on a green or coral switch and has hard edges). Non-square
pictures are drawn stretched so that they look right once squeezed into
their square statics. All BMPs are 24-bit, uncompressed, bottom-up.

With --preview DIR it also writes PNG previews there: every picture at full
size, every icon at its on-screen size over what it is shown on (enlarged
4x), and a mock-up of the whole window. With --animation-preview DIR: every
frame over a dark and a light checkerboard, a contact sheet of the five and
a piece of the full-recoil frame stretched as the window shows it. --only
draws just the window's artwork or just the animation.
"""
import argparse
import math
import os
import struct
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "vivezevad", "app", "artwork"))
ANIMATION_OUT = os.path.normpath(os.path.join(HERE, "..", "vivezevad", "app", "animation"))

# The window's palette.
DARK_GREEN = (43, 70, 58)
GREEN = (6, 184, 89)
LIGHT_GREY = (243, 243, 243)
CORAL = (255, 127, 80)
GREY = (120, 120, 120)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
WINDOW_SIZE = (1160, 774)
BANNER_HEIGHT = 85

# The icons' badge: a dark-green disc, lighter at the top, with a green rim.
BADGE_TOP = (54, 88, 73)
BADGE_BOTTOM = (30, 50, 41)
BADGE_RADIUS = 0.47
RIM_WIDTH = 0.07


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def clamp(x, lo=0.0, hi=1.0):
    return lo if x < lo else hi if x > hi else x


# --- shapes -----------------------------------------------------------------
# A shape is a signed distance function of (u, v) (negative inside) and the
# box (u0, v0, u1, v1) outside which it is certainly empty.


class Shape:
    def __init__(self, sdf, box):
        self.sdf = sdf
        self.box = box

    def grow(self, r):
        f = self.sdf
        u0, v0, u1, v1 = self.box
        return Shape(lambda u, v: f(u, v) - r, (u0 - r, v0 - r, u1 + r, v1 + r))

    def outline(self, w):
        """The band of width w centred on the shape's edge."""
        f = self.sdf
        h = w / 2
        u0, v0, u1, v1 = self.box
        return Shape(lambda u, v: abs(f(u, v)) - h, (u0 - h, v0 - h, u1 + h, v1 + h))

    def __or__(self, other):
        f, g = self.sdf, other.sdf
        a, b = self.box, other.box
        return Shape(lambda u, v: min(f(u, v), g(u, v)),
                     (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])))

    def __and__(self, other):
        f, g = self.sdf, other.sdf
        a, b = self.box, other.box
        return Shape(lambda u, v: max(f(u, v), g(u, v)),
                     (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3])))

    def __sub__(self, other):
        f, g = self.sdf, other.sdf
        return Shape(lambda u, v: max(f(u, v), -g(u, v)), self.box)


def circle(cx, cy, r):
    hypot = math.hypot
    return Shape(lambda u, v: hypot(u - cx, v - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def segment(ax, ay, bx, by, r):
    """A capsule: the segment a-b with round ends, r thick on each side."""
    ex, ey = bx - ax, by - ay
    ll = ex * ex + ey * ey or 1e-12
    hypot = math.hypot

    def sdf(u, v):
        wx, wy = u - ax, v - ay
        t = (wx * ex + wy * ey) / ll
        t = 0.0 if t < 0 else 1.0 if t > 1 else t
        return hypot(wx - ex * t, wy - ey * t) - r

    return Shape(sdf, (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r))


def polyline(points, width):
    shape = None
    for a, b in zip(points, points[1:]):
        s = segment(a[0], a[1], b[0], b[1], width / 2)
        shape = s if shape is None else shape | s
    return shape


def rounded_box(cx, cy, hw, hh, radius, angle=0.0):
    """A rectangle centred on (cx, cy), half sizes hw x hh, corners rounded,
    turned by `angle` radians."""
    ca, sa = math.cos(angle), math.sin(angle)
    hypot = math.hypot

    def sdf(u, v):
        px, py = u - cx, v - cy
        qx = abs(px * ca + py * sa) - hw + radius
        qy = abs(-px * sa + py * ca) - hh + radius
        outside = hypot(qx if qx > 0 else 0.0, qy if qy > 0 else 0.0)
        inside = qx if qx > qy else qy
        return outside + (inside if inside < 0 else 0.0) - radius

    ex = abs(hw * ca) + abs(hh * sa)
    ey = abs(hw * sa) + abs(hh * ca)
    return Shape(sdf, (cx - ex, cy - ey, cx + ex, cy + ey))


def polygon(points):
    n = len(points)
    sqrt = math.sqrt

    def sdf(u, v):
        d = (u - points[0][0]) ** 2 + (v - points[0][1]) ** 2
        s = 1.0
        j = n - 1
        for i in range(n):
            pix, piy = points[i]
            ex, ey = points[j][0] - pix, points[j][1] - piy
            wx, wy = u - pix, v - piy
            t = (wx * ex + wy * ey) / (ex * ex + ey * ey)
            t = 0.0 if t < 0 else 1.0 if t > 1 else t
            bx, by = wx - ex * t, wy - ey * t
            dd = bx * bx + by * by
            if dd < d:
                d = dd
            c1 = v >= piy
            c2 = v < points[j][1]
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                s = -s
            j = i
        return s * sqrt(d)

    us = [p[0] for p in points]
    vs = [p[1] for p in points]
    return Shape(sdf, (min(us), min(vs), max(us), max(vs)))


def arc(cx, cy, radius, start, end, width):
    """A stroke along the circle from angle `start` to `end` (degrees,
    clockwise on screen, 0 pointing right), with round ends."""
    a0 = math.radians(start)
    span = math.radians(end - start)
    tau = 2 * math.pi
    h = width / 2
    e0 = (cx + radius * math.cos(a0), cy + radius * math.sin(a0))
    e1 = (cx + radius * math.cos(a0 + span), cy + radius * math.sin(a0 + span))
    hypot, atan2 = math.hypot, math.atan2

    def sdf(u, v):
        du, dv = u - cx, v - cy
        if (atan2(dv, du) - a0) % tau <= span:
            return abs(hypot(du, dv) - radius) - h
        return min(hypot(u - e0[0], v - e0[1]), hypot(u - e1[0], v - e1[1])) - h

    r = radius + h
    return Shape(sdf, (cx - r, cy - r, cx + r, cy + r))


def pie(cx, cy, radius, start, end):
    """A filled sector, angles as for arc()."""
    a0 = math.radians(start)
    a1 = math.radians(end)
    # the sector is the disc cut by the two half-planes of its edges
    n0 = (math.sin(a0), -math.cos(a0))   # inward normal of the start edge
    n1 = (-math.sin(a1), math.cos(a1))   # inward normal of the end edge
    hypot = math.hypot

    def sdf(u, v):
        du, dv = u - cx, v - cy
        d = hypot(du, dv) - radius
        e0 = -(du * n0[0] + dv * n0[1])
        e1 = -(du * n1[0] + dv * n1[1])
        return max(d, e0, e1)

    return Shape(sdf, (cx - radius, cy - radius, cx + radius, cy + radius))


# --- drawing surfaces -------------------------------------------------------


class Canvas:
    """Straight-alpha RGBA floats. Shapes are given in units where the whole
    canvas is units_w x units_h (1 x 1 for icons, pixels for the background)."""

    def __init__(self, width, height, units=(1.0, 1.0), fill=None):
        self.w, self.h = width, height
        self.sx = units[0] / width
        self.sy = units[1] / height
        self.pixel = math.sqrt(self.sx * self.sy)  # one pixel, in units
        n = width * height
        c = fill or (0.0, 0.0, 0.0)
        a = 1.0 if fill else 0.0
        self.r, self.g, self.b, self.a = [c[0]] * n, [c[1]] * n, [c[2]] * n, [a] * n

    def fill(self, shape, colour, opacity=1.0, hard=False):
        """Paints `shape` over the canvas, its edge antialiased over one pixel
        unless `hard`. colour and opacity may be functions of (u, v)."""
        u0, v0, u1, v1 = shape.box
        x0 = max(0, int(u0 / self.sx) - 2)
        x1 = min(self.w, int(u1 / self.sx) + 3)
        y0 = max(0, int(v0 / self.sy) - 2)
        y1 = min(self.h, int(v1 / self.sy) + 3)
        if x0 >= x1 or y0 >= y1:
            return
        f = shape.sdf
        inv = 1.0 / self.pixel
        colour_at = colour if callable(colour) else None
        opacity_at = opacity if callable(opacity) else None
        cr, cg, cb = (0, 0, 0) if colour_at else colour
        R, G, B, A = self.r, self.g, self.b, self.a
        sx, sy, w = self.sx, self.sy, self.w
        # A distance changes by at most one unit per unit moved, so one sample
        # tells how many of the next pixels are wholly outside (skipped) or
        # wholly inside (covered without asking the shape again).
        edge = 0.0 if hard else 0.5 * self.pixel
        margin = 1e-6 * self.pixel
        for y in range(y0, y1):
            v = (y + 0.5) * sy
            row = y * w
            outside_until = inside_until = -1
            for x in range(x0, x1):
                if x <= outside_until:
                    continue
                u = (x + 0.5) * sx
                if x <= inside_until:
                    c = 1.0
                else:
                    d = f(u, v)
                    if d > edge:
                        outside_until = x + int((d - edge - margin) / sx)
                    elif -d > edge:
                        inside_until = x + int((-d - edge - margin) / sx)
                    if hard:
                        if d >= 0:
                            continue
                        c = 1.0
                    else:
                        c = 0.5 - d * inv
                        if c <= 0:
                            continue
                        if c > 1:
                            c = 1.0
                if opacity_at:
                    c *= opacity_at(u, v)
                    if c <= 0:
                        continue
                else:
                    c *= opacity
                if colour_at:
                    cr, cg, cb = colour_at(u, v)
                i = row + x
                da = A[i]
                oa = c + da * (1.0 - c)
                k = c / oa
                R[i] += (cr - R[i]) * k
                G[i] += (cg - G[i]) * k
                B[i] += (cb - B[i]) * k
                A[i] = oa

    def flatten(self, under, key):
        """24-bit rows, top first: the picture over `under`; what it does not
        cover at all is `key`."""
        rows = []
        R, G, B, A = self.r, self.g, self.b, self.a
        ur, ug, ub = under
        for y in range(self.h):
            row = bytearray()
            for i in range(y * self.w, (y + 1) * self.w):
                a = A[i]
                if a * 255 < 0.5:
                    row += bytes(key)
                    continue
                row += bytes((int(ur + (R[i] - ur) * a + 0.5), int(ug + (G[i] - ug) * a + 0.5),
                              int(ub + (B[i] - ub) * a + 0.5)))
            rows.append(bytes(row))
        return rows

    def rgba(self):
        return [[(int(self.r[i] + 0.5), int(self.g[i] + 0.5), int(self.b[i] + 0.5), int(self.a[i] * 255 + 0.5))
                 for i in range(y * self.w, (y + 1) * self.w)] for y in range(self.h)]

    def rgba_rows(self):
        """Rows of straight RGBA bytes, top first; nothing drawn is 0,0,0,0."""
        rows = []
        for y in range(self.h):
            row = bytearray()
            for i in range(y * self.w, (y + 1) * self.w):
                a = int(self.a[i] * 255 + 0.5)
                if a:
                    row += bytes((int(self.r[i] + 0.5), int(self.g[i] + 0.5), int(self.b[i] + 0.5), a))
                else:
                    row += b"\0\0\0\0"
            rows.append(bytes(row))
        return rows


# An image for writing: (width, height, rows of RGB bytes, top row first);
# PNGs may also be RGBA.


def write_bmp(path, image):
    width, height, rows = image
    stride = (width * 3 + 3) & ~3
    pad = b"\0" * (stride - width * 3)
    body = bytearray()
    for row in reversed(rows):
        # BMP rows are BGR
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
        body += bgr + pad
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + body)


def write_png(path, image, alpha=False):
    """8 bits a channel, non-interlaced: RGB, or RGBA (straight) with alpha."""
    width, height, rows = image
    raw = b"".join(b"\0" + bytes(row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def write_ico(path, canvases):
    images = []
    for canvas in canvases:
        size = canvas.w
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = b"".join(bytes((b, g, r, a)) for row in reversed(canvas.rgba()) for (r, g, b, a) in row)
        mask_row = ((size + 31) // 32) * 4
        images.append((size, header + xor + b"\0" * (mask_row * size)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(data for _, data in images))


# --- the recoil mark, the badge and the glyphs ------------------------------
# Icons are drawn in a unit square; (0.5, 0.5) is the middle.


def badge(canvas, radius=BADGE_RADIUS, rim=RIM_WIDTH):
    top, bottom = BADGE_TOP, BADGE_BOTTOM
    v0, v1 = 0.5 - radius, 0.5 + radius

    def shade(u, v):
        return mix(top, bottom, clamp((v - v0) / (v1 - v0)))

    canvas.fill(circle(0.5, 0.5, radius), shade)
    canvas.fill(circle(0.5, 0.5, radius - rim / 2).outline(rim), GREEN)


def inner_colour(v):
    """The badge's colour at height v, for cut-outs and separating edges."""
    return mix(BADGE_TOP, BADGE_BOTTOM, clamp((v - 0.5 + BADGE_RADIUS) / (2 * BADGE_RADIUS)))


def recoil_mark(canvas, small=False, cx=0.5, cy=0.5, scale=1.0):
    """A chevron kicking right and the arc it strikes."""
    def p(u, v):
        return (cx + (u - 0.5) * scale, cy + (v - 0.5) * scale)

    if small:  # 16 px: the chevron alone, bolder
        canvas.fill(polyline([p(0.40, 0.28), p(0.60, 0.50), p(0.40, 0.72)], 0.15 * scale), LIGHT_GREY)
        return
    canvas.fill(polyline([p(0.33, 0.29), p(0.53, 0.50), p(0.33, 0.71)], 0.11 * scale), LIGHT_GREY)
    c = p(0.40, 0.50)
    canvas.fill(arc(c[0], c[1], 0.29 * scale, -48, 48, 0.075 * scale), GREEN)


def star(cx, cy, outer, inner, points, turn=0.0):
    corners = []
    for k in range(points * 2):
        a = math.radians(turn) + math.pi * k / points
        r = outer if k % 2 == 0 else inner
        corners.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(corners)


def draw_steamvr(canvas):
    """A VR headset: visor with green lenses and a head strap."""
    strap = arc(0.5, 0.565, 0.245, 200, 340, 0.05)
    visor = rounded_box(0.5, 0.545, 0.225, 0.12, 0.075) - circle(0.5, 0.695, 0.065)
    canvas.fill(strap | visor, LIGHT_GREY)
    for x in (0.405, 0.595):
        canvas.fill(circle(x, 0.535, 0.06), GREEN)


def draw_demo(canvas):
    """Play, over a muzzle flash."""
    canvas.fill(star(0.5, 0.5, 0.33, 0.2, 8, 22.5).grow(0.01), GREEN)
    play = polygon([(0.425, 0.385), (0.425, 0.615), (0.6, 0.5)]).grow(0.035)
    canvas.fill(play.grow(0.03), inner_colour(0.5))
    canvas.fill(play, LIGHT_GREY)


def draw_native(canvas):
    """Three tuning sliders."""
    for x, knob in ((0.365, 0.6), (0.5, 0.39), (0.635, 0.53)):
        canvas.fill(segment(x, 0.29, x, 0.71, 0.022), LIGHT_GREY)
        box = rounded_box(x, knob, 0.062, 0.04, 0.022)
        canvas.fill(box.grow(0.022), inner_colour(knob))
        canvas.fill(box, GREEN)


def draw_channels(canvas):
    """Two chain links, one through the other."""
    def link(cx, cy):
        return rounded_box(cx, cy, 0.2, 0.095, 0.095, -math.pi / 4).outline(0.058)

    a = link(0.405, 0.595)
    b = link(0.595, 0.405)
    canvas.fill(a, LIGHT_GREY)
    canvas.fill(b.grow(0.02), inner_colour(0.5))
    canvas.fill(b, GREEN)
    # the grey link passes over the green one again at the lower crossing
    lower = Shape(lambda u, v: (1.0 - u - v) * 0.7071, (0.0, 0.0, 1.0, 1.0)) & circle(0.5, 0.5, 0.15)
    over = a & lower
    canvas.fill(over.grow(0.02) & lower, inner_colour(0.5))
    canvas.fill(over, LIGHT_GREY)


def draw_knuckles(canvas):
    """A hand controller, steadied: a green tick beside it."""
    grip = segment(0.42, 0.45, 0.40, 0.70, 0.058)
    head = rounded_box(0.43, 0.345, 0.125, 0.075, 0.075, -0.12)
    canvas.fill(grip | head, LIGHT_GREY)
    canvas.fill(circle(0.43, 0.345, 0.035), GREEN)
    tick = polyline([(0.545, 0.585), (0.61, 0.65), (0.735, 0.51)], 0.065)
    canvas.fill(tick.grow(0.03), inner_colour(0.6))
    canvas.fill(tick, GREEN)


def draw_auto_research(canvas):
    """A magnifier with a radar sweep in its lens."""
    cx = cy = 0.445
    canvas.fill(pie(cx, cy, 0.125, -100, 0), GREEN)
    canvas.fill(circle(cx, cy, 0.17).outline(0.055), LIGHT_GREY)
    canvas.fill(segment(0.57, 0.57, 0.68, 0.68, 0.048), LIGHT_GREY)


def draw_renderer(canvas):
    """A screen with an eye on it."""
    canvas.fill(rounded_box(0.5, 0.45, 0.245, 0.165, 0.05).outline(0.05), LIGHT_GREY)
    canvas.fill(segment(0.5, 0.62, 0.5, 0.675, 0.025) | segment(0.4, 0.69, 0.6, 0.69, 0.025), LIGHT_GREY)
    eye = circle(0.5, 0.45 + 0.085, 0.15) & circle(0.5, 0.45 - 0.085, 0.15)
    canvas.fill(eye, GREEN)
    canvas.fill(circle(0.5, 0.45, 0.037), inner_colour(0.45))


def floppy(dx, dy):
    return polygon([(0.31 + dx, 0.33 + dy), (0.58 + dx, 0.33 + dy), (0.65 + dx, 0.40 + dy),
                    (0.65 + dx, 0.69 + dy), (0.31 + dx, 0.69 + dy)]).grow(0.02)


def draw_presets(canvas):
    """A floppy on a stack of saved settings."""
    canvas.fill(floppy(0.05, -0.05), mix(GREEN, BADGE_TOP, 0.45))
    canvas.fill(floppy(0.0, 0.0).grow(0.025), inner_colour(0.4))
    canvas.fill(floppy(0.0, 0.0), GREEN)
    canvas.fill(floppy(-0.05, 0.05).grow(0.025), inner_colour(0.5))
    front = floppy(-0.05, 0.05)
    canvas.fill(front, LIGHT_GREY)
    canvas.fill(rounded_box(0.42, 0.45, 0.09, 0.055, 0.012), inner_colour(0.45))
    canvas.fill(rounded_box(0.46, 0.45, 0.022, 0.035, 0.006), LIGHT_GREY)
    canvas.fill(rounded_box(0.43, 0.63, 0.12, 0.07, 0.015), GREEN)


def draw_backward(canvas):
    """Turn back: an arrow going left, coming round; light grey edged dark
    green, hard edges (it is shown on a green or coral switch)."""
    stroke = (segment(0.33, 0.37, 0.57, 0.37, 0.055) | arc(0.57, 0.545, 0.175, -90, 90, 0.11) |
              segment(0.57, 0.72, 0.36, 0.72, 0.055))
    head = polygon([(0.15, 0.37), (0.36, 0.2), (0.36, 0.54)]).grow(0.01)
    glyph = stroke | head
    canvas.fill(glyph.grow(0.05), DARK_GREEN, hard=True)
    canvas.fill(glyph, LIGHT_GREY, hard=True)


# --- the background ---------------------------------------------------------

BG_TOP = (30, 47, 40)
BG_BOTTOM = (14, 23, 20)
HEX_CELL = 32.0      # pixels across flats
HEX_LINE = 2.2       # pixels
HEX_TINT = (7, 12, 10)


def draw_background():
    w, h = WINDOW_SIZE
    canvas = Canvas(w, h, units=(w, h), fill=(0, 0, 0))
    R, G, B = canvas.r, canvas.g, canvas.b
    s3 = math.sqrt(3.0)
    half_line = HEX_LINE / 2 / HEX_CELL
    aa = 1.0 / HEX_CELL
    for y in range(h):
        t = y / (h - 1)
        base = mix(BG_TOP, BG_BOTTOM, t)
        py = (y + 0.5) / HEX_CELL + 0.37
        ay = py % s3 - s3 / 2
        by = (py - s3 / 2) % s3 - s3 / 2
        dy = (y - 0.42 * h) / (0.75 * h)
        row = y * w
        for x in range(w):
            dx = (x - 0.5 * w) / (0.75 * w)
            light = 1.0 + 0.22 - 0.45 * (dx * dx + dy * dy)
            # honeycomb: distance from the nearest cell's edge
            px = (x + 0.5) / HEX_CELL + 0.21
            ax = px % 1.0 - 0.5
            bx = (px - 0.5) % 1.0 - 0.5
            if ax * ax + ay * ay < bx * bx + by * by:
                gx, gy = abs(ax), abs(ay)
            else:
                gx, gy = abs(bx), abs(by)
            hx = gx * 0.5 + gy * 0.8660254
            edge = 0.5 - (hx if hx > gx else gx)
            line = clamp((half_line - edge) / aa + 0.5)
            # the honeycomb shows more towards the window's sides
            line *= 0.45 + 0.55 * min(1.0, abs(dx) * 1.6)
            i = row + x
            R[i] = base[0] * light + HEX_TINT[0] * line
            G[i] = base[1] * light + HEX_TINT[1] * line
            B[i] = base[2] * light + HEX_TINT[2] * line

    # the recoil mark, large and faint, on the right
    cx, cy, size = 850.0, 400.0, 520.0

    def p(u, v):
        return (cx + (u - 0.5) * size, cy + (v - 0.5) * size)

    faint = (120, 200, 160)
    chevron = polyline([p(0.30, 0.24), p(0.53, 0.50), p(0.30, 0.76)], 0.13 * size)
    canvas.fill(chevron, faint, opacity=0.045)
    c = p(0.38, 0.5)
    for radius, alpha in ((0.33, 0.05), (0.43, 0.035)):
        canvas.fill(arc(c[0], c[1], radius * size, -46, 46, 0.07 * size), faint, opacity=alpha)
    # a green line under the banner, fading at its ends, with a soft glow below
    top = BANNER_HEIGHT

    def along(u, v):
        return 0.35 + 0.65 * math.sin(math.pi * clamp(u / w))

    canvas.fill(Shape(lambda u, v: max(top - v, v - (top + 3)), (0, top, w, top + 3)), GREEN, opacity=along)
    canvas.fill(Shape(lambda u, v: max(top + 3 - v, v - (top + 40)), (0, top + 3, w, top + 40)), GREEN,
                opacity=lambda u, v: 0.16 * along(u, v) * math.exp(-(v - top - 3) / 7.0))
    return canvas


# --- the kick animation -----------------------------------------------------
# The stock seen from its left side, muzzle to the right, drawn in pixels of
# an 800 x 450 frame (the window stretches it to its client area). The gun is
# drawn in its own coordinates at rest; a pose turns it about the butt pad
# (the muzzle climbs) and pushes it back for each frame.

ANIMATION_SIZE = (800, 450)
ANIMATION_FRAMES = 5
# per frame: how far the kick has gone (push and climb), where the recoil
# mass is in its travel, the muzzle flash's size, the motion marks' strength
KICK = (0.0, 0.3, 0.58, 0.82, 1.0)
MASS = (0.0, 0.45, 0.8, 0.96, 1.0)
FLASH = (0.0, 0.0, 0.5, 0.78, 1.0)
MOTION = (0.0, 0.0, 0.6, 0.85, 1.0)
PUSH = 36.0            # pixels back at full recoil
CLIMB = 6.0            # degrees the muzzle climbs at full recoil
PIVOT = (124.0, 240.0)  # the butt pad's middle, what the gun turns about
LIFT = 12.0            # the gun sits this much lower in the frame than drawn
MASS_TRAVEL = 50.0
MUZZLE = (728.0, 208.0)

OUTLINE = (16, 25, 21)
STOCK_TOP = (66, 104, 87)
STOCK_BOTTOM = (34, 56, 46)
STEEL_TOP = (156, 158, 157)
STEEL_BOTTOM = (96, 98, 97)
POLYMER_TOP = (72, 78, 75)
POLYMER_BOTTOM = (40, 44, 42)
RUBBER = (30, 34, 32)
PAD_TOP = (70, 76, 73)
PAD_BOTTOM = (36, 40, 38)
SLOT = (22, 32, 28)
HOUSING_TOP = LIGHT_GREY
HOUSING_BOTTOM = (188, 194, 191)
CORAL_LIGHT = (255, 160, 122)
CORAL_DARK = (222, 98, 56)
HOT = (255, 236, 222)
STREAK = mix(LIGHT_GREY, GREEN, 0.3)


class Pose:
    """Where the gun is in one frame: turned by `climb` degrees (muzzle up)
    about the pivot, then pushed `push` pixels to the left."""

    def __init__(self, push, climb):
        a = math.radians(climb)
        self.c, self.s = math.cos(a), math.sin(a)
        self.climb = climb
        self.px, self.py = PIVOT
        self.tx, self.ty = PIVOT[0] - push, PIVOT[1] + LIFT

    def point(self, x, y):
        dx, dy = x - self.px, y - self.py
        return (self.tx + dx * self.c + dy * self.s, self.ty - dx * self.s + dy * self.c)

    def shape(self, shape):
        f = shape.sdf
        c, s, px, py, tx, ty = self.c, self.s, self.px, self.py, self.tx, self.ty

        def sdf(u, v):
            du, dv = u - tx, v - ty
            return f(px + du * c - dv * s, py + du * s + dv * c)

        u0, v0, u1, v1 = shape.box
        corners = [self.point(x, y) for x in (u0, u1) for y in (v0, v1)]
        return Shape(sdf, (min(p[0] for p in corners), min(p[1] for p in corners),
                           max(p[0] for p in corners), max(p[1] for p in corners)))

    def shade(self, top, bottom, y0, y1):
        """A colour going from `top` at the gun's height y0 to `bottom` at y1."""
        c, s, py, ty, tx = self.c, self.s, self.py, self.ty, self.tx
        span = float(y1 - y0)

        def colour(u, v):
            y = py + (u - tx) * s + (v - ty) * c
            t = (y - y0) / span
            return mix(top, bottom, 0.0 if t < 0 else 1.0 if t > 1 else t)

        return colour


def part(canvas, pose, shape, colour, outline=3.0):
    """A piece of the shell: dark edge first, then the piece."""
    if outline:
        canvas.fill(pose.shape(shape.grow(outline)), OUTLINE)
    canvas.fill(pose.shape(shape), colour)


def draw_impact(canvas, pose, strength, frame):
    """Green arcs behind the butt pad, like the mark's: the kick into the
    shoulder. One arc in frame 2, two in frame 3, three in frame 4."""
    if strength <= 0:
        return
    cx, cy = pose.point(200.0, 240.0)
    for n in range(frame - 1):
        radius = 104.0 + 18.0 * n + 3.0 * strength
        half = math.degrees(math.asin((62.0 - 8.0 * n) / radius))
        alpha = strength * (0.9 - 0.27 * n)
        canvas.fill(arc(cx, cy, radius, 180 - pose.climb - half, 180 - pose.climb + half, 10.0 - 2.0 * n),
                    GREEN, opacity=alpha)


def draw_streaks(canvas, pose, strength):
    """Speed lines trailing the gun's edges, fading away to the right."""
    if strength <= 0:
        return
    for x, y, length, width in ((150.0, 165.0, 150.0, 6.0), (176.0, 318.0, 120.0, 6.0),
                                (404.0, 292.0, 110.0, 5.0), (646.0, 258.0, 70.0, 5.0),
                                (470.0, 150.0, 120.0, 5.0)):
        u, v = pose.point(x, y)
        span = length * (0.55 + 0.45 * strength)
        line = segment(u, v, u + span, v, width / 2)
        canvas.fill(line, STREAK,
                    opacity=lambda uu, vv, u=u, span=span: 0.6 * strength * clamp(1.0 - (uu - u) / span))


def draw_flash(canvas, pose, size, frame):
    """The muzzle flash, drawn before the gun so that it comes out of the
    muzzle brake: a coral glow, a spiked coral flame, a lighter flame inside
    it and a hot core."""
    if size <= 0:
        return
    reach = 84.0 * size
    turn = (0.0, 0.0, 4.0, -3.0, 2.0)[frame]  # no two flashes quite alike
    # spikes: (direction in degrees from the bore, length), valleys between
    spikes = ((-100, 0.34), (-62, 0.5), (-30, 0.66), (0, 1.0), (30, 0.66), (62, 0.5), (100, 0.34), (180, 0.25))
    x0, y0 = MUZZLE[0] + 8.0 + 0.12 * reach, MUZZLE[1]

    def flame(scale, grow):
        points = []
        for n, (angle, length) in enumerate(spikes):
            following = spikes[(n + 1) % len(spikes)][0] + (360 if n == len(spikes) - 1 else 0)
            for a, r in ((angle, length), ((angle + following) / 2.0, 0.3)):
                a = math.radians(a + turn)
                points.append((x0 + reach * scale * r * math.cos(a), y0 + reach * scale * r * math.sin(a)))
        return pose.shape(polygon(points).grow(grow))

    gx, gy = pose.point(x0 + 0.25 * reach, y0)
    glow = 0.85 * reach

    def fading(u, v):
        return 0.5 * clamp(1.0 - math.hypot(u - gx, v - gy) / glow) ** 1.5

    canvas.fill(circle(gx, gy, glow), CORAL, opacity=fading)
    canvas.fill(flame(1.0, 3.0 + 4.0 * size), CORAL, opacity=0.95)
    canvas.fill(flame(0.66, 2.0 + 3.0 * size), CORAL_LIGHT)
    canvas.fill(flame(0.36, 2.0 + 2.0 * size), HOT)


def draw_gun(canvas, pose, frame):
    shade = pose.shade
    # stock and butt pad
    stock = polygon([(130, 184), (340, 190), (340, 245), (292, 264), (130, 297)]).grow(5)
    part(canvas, pose, stock, shade(STOCK_TOP, STOCK_BOTTOM, 180, 300))
    canvas.fill(pose.shape(segment(146, 191, 330, 196, 2.0)), LIGHT_GREY, opacity=0.16)
    part(canvas, pose, rounded_box(122, 240, 11, 64, 9), shade(PAD_TOP, PAD_BOTTOM, 176, 304))
    for y in (204, 222, 240, 258, 276):
        canvas.fill(pose.shape(segment(117, y, 127, y, 2.0)), OUTLINE, opacity=0.7)
    # the recoil module in the stock: a light housing, a window on the mass's
    # slot, a rubber stop at the back, the coil in front
    housing = rounded_box(228, 226, 78, 28, 10)
    part(canvas, pose, housing, shade(HOUSING_TOP, HOUSING_BOTTOM, 198, 254))
    for x, y in ((160, 206), (160, 246)):
        canvas.fill(pose.shape(circle(x, y, 3.2)), (120, 128, 124))
    canvas.fill(pose.shape(rounded_box(205, 226, 47, 16, 8)), SLOT)
    canvas.fill(pose.shape(rounded_box(207, 226, 44, 2.5, 2.5)), (70, 80, 76))
    canvas.fill(pose.shape(rounded_box(164, 226, 6, 13, 4)), RUBBER)
    rest, back = 240.0, 240.0 - MASS_TRAVEL
    at = rest - MASS_TRAVEL * MASS[frame]
    if frame:
        # the mass blurs along the way it has just come
        came = rest - MASS_TRAVEL * MASS[frame - 1]
        for k, alpha in ((0.66, 0.18), (0.33, 0.32)):
            x = at + (came - at) * k
            canvas.fill(pose.shape(rounded_box(x, 226, 22, 12, 5)), CORAL, opacity=alpha)
    block = rounded_box(at, 226, 22, 12, 5)
    canvas.fill(pose.shape(block.grow(1.5)), OUTLINE)
    canvas.fill(pose.shape(block), shade(CORAL_LIGHT, CORAL_DARK, 214, 238))
    canvas.fill(pose.shape(rounded_box(at - 10, 226, 3, 8, 2)), mix(CORAL_DARK, OUTLINE, 0.3))
    if at <= back + 0.5:
        # the mass has hit the stop
        canvas.fill(pose.shape(rounded_box(164, 226, 6, 13, 4)), mix(RUBBER, CORAL, 0.25))
    coil = rounded_box(276, 226, 26, 22, 6)
    canvas.fill(pose.shape(coil.grow(2)), OUTLINE)
    canvas.fill(pose.shape(coil), (28, 44, 37))
    # the windings glow brighter as the kick goes on
    winding = mix(GREEN, (150, 240, 185), 0.6 * KICK[frame])
    for n in range(5):
        canvas.fill(pose.shape(rounded_box(258 + 9 * n, 226, 3, 18, 2.5)), winding)
    # the top rail with its sights, the receiver, its port and green stripe
    rail = rounded_box(502, 175, 158, 6, 2)
    sights = (polygon([(346, 178), (346, 163), (368, 163), (374, 178)]).grow(2) |
              polygon([(640, 178), (648, 158), (660, 158), (660, 178)]).grow(2))
    part(canvas, pose, rail | sights, shade(POLYMER_TOP, POLYMER_BOTTOM, 158, 181))
    for n in range(11):
        canvas.fill(pose.shape(rounded_box(392 + 22 * n, 172, 5, 3, 1.5)), OUTLINE)
    receiver = rounded_box(434, 212, 100, 31, 8)
    part(canvas, pose, receiver, shade(STEEL_TOP, STEEL_BOTTOM, 181, 243))
    canvas.fill(pose.shape(rounded_box(470, 199, 28, 7, 4)), (36, 40, 38))
    canvas.fill(pose.shape(rounded_box(434, 228, 92, 3.5, 3.5)), GREEN)
    # trigger guard, trigger, pistol grip
    guard = polyline([(466, 244), (456, 268), (396, 268)], 7)
    part(canvas, pose, guard, POLYMER_BOTTOM, outline=2.5)
    trigger = polyline([(432, 244), (430, 254), (422, 262)], 7)
    part(canvas, pose, trigger, GREEN, outline=2.0)
    grip = polygon([(354, 238), (398, 238), (382, 328), (340, 324)]).grow(5)
    part(canvas, pose, grip, shade(POLYMER_TOP, POLYMER_BOTTOM, 240, 330))
    for n in range(3):
        y = 268 + 18 * n
        x = 376 - (y - 238) * 0.18
        canvas.fill(pose.shape(segment(x - 14, y, x + 14, y, 2.2)), (86, 93, 90))
    # fore-end with its green vents and a fore grip
    foregrip = polygon([(590, 232), (620, 232), (630, 294), (600, 296)]).grow(5)
    part(canvas, pose, foregrip, shade(POLYMER_TOP, POLYMER_BOTTOM, 232, 300))
    forend = rounded_box(600, 209, 70, 24, 10)
    part(canvas, pose, forend, shade(STOCK_TOP, STOCK_BOTTOM, 185, 233))
    for n in range(3):
        canvas.fill(pose.shape(rounded_box(566 + 30 * n, 209, 10, 4, 4)), GREEN)
    # barrel and muzzle brake
    part(canvas, pose, rounded_box(690, 208, 26, 7, 3), shade(STEEL_TOP, STEEL_BOTTOM, 201, 215))
    part(canvas, pose, rounded_box(716, 208, 12, 11, 3), shade(POLYMER_TOP, POLYMER_BOTTOM, 197, 219))
    for x in (711, 721):
        canvas.fill(pose.shape(rounded_box(x, 208, 2.5, 7, 2)), OUTLINE)


def draw_kick_frame(frame):
    w, h = ANIMATION_SIZE
    canvas = Canvas(w, h, units=(w, h))
    pose = Pose(PUSH * KICK[frame], CLIMB * KICK[frame])
    draw_impact(canvas, pose, MOTION[frame], frame)
    draw_streaks(canvas, pose, MOTION[frame])
    draw_flash(canvas, pose, FLASH[frame], frame)
    draw_gun(canvas, pose, frame)
    check_margin(canvas, "Talonix-Anim%d.png" % frame)
    return canvas


def check_margin(canvas, name, margin=4):
    """Nothing may run into the frame's edge, where it would be cut off."""
    w, h, A = canvas.w, canvas.h, canvas.a
    for y in range(h):
        xs = range(w) if y < margin or y >= h - margin else list(range(margin)) + list(range(w - margin, w))
        for x in xs:
            if A[y * w + x] * 255 >= 0.5:
                raise SystemExit("%s: drawing reaches the frame's edge at %d,%d" % (name, x, y))


# --- what is written --------------------------------------------------------


class Icon:
    def __init__(self, resource, name, size, draw, key, shown, plate=True):
        self.resource = resource
        self.name = name
        self.size = size      # drawn in a unit square stretched to this
        self.draw = draw
        self.key = key        # TransparentBlt's colour
        self.shown = shown    # (x, y, side) in the window, or None
        self.plate = plate    # drawn on the badge


ICONS = [
    Icon(8, "Logo.bmp", (256, 256), recoil_mark, BLACK, None),
    Icon(144, "TabSteamVr.bmp", (256, 256), draw_steamvr, BLACK, (245, 35, 60)),
    Icon(151, "TabDemo.bmp", (256, 256), draw_demo, BLACK, (699, 35, 60)),
    Icon(149, "TabNativeGame.bmp", (256, 256), draw_native, BLACK, (472, 35, 60)),
    Icon(154, "TabChannels.bmp", (651, 630), draw_channels, BLACK, (18, 35, 60)),
    Icon(155, "TabKnucklesFix.bmp", (980, 896), draw_knuckles, BLACK, (926, 35, 60)),
    Icon(150, "AutoResearch.bmp", (256, 256), draw_auto_research, WHITE, (55, 595, 50)),
    Icon(148, "Renderer.bmp", (256, 256), draw_renderer, WHITE, (441, 595, 50)),
    Icon(145, "Presets.bmp", (256, 256), draw_presets, WHITE, (800, 580, 75)),
    Icon(146, "BackwardCompatibility.bmp", (256, 256), draw_backward, BLACK, None, plate=False),
]
PRESET_PANEL = (770, 570, 1090, 703)


def average(image, x0, y0, x1, y1):
    _, _, rows = image
    total = [0, 0, 0]
    for y in range(y0, y1):
        row = rows[y]
        for c in range(3):
            total[c] += sum(row[x0 * 3 + c:x1 * 3:3])
    n = (x1 - x0) * (y1 - y0)
    return tuple(t / n for t in total)


def under_colour(icon, background):
    """What the icon's edges are antialiased towards."""
    if icon.key == BLACK:
        return BLACK
    x, y, side = icon.shown
    px0, py0, px1, py1 = PRESET_PANEL
    if px0 <= x and x + side <= px1 and py0 <= y and y + side <= py1:
        return GREY
    return average(background, x, y, x + side, y + side)


def render_icon(icon, background):
    w, h = icon.size
    canvas = Canvas(w, h)
    if icon.plate:
        badge(canvas)
    icon.draw(canvas)
    rows = canvas.flatten(under_colour(icon, background), icon.key)
    image = (w, h, rows)
    check_key(icon, canvas, image)
    return image


def check_key(icon, canvas, image):
    """The key colour only where nothing is drawn (black keys may also land on
    the faintest edge pixels, which then just stay see-through)."""
    if icon.key != WHITE:
        return
    key = bytes(WHITE)
    w, h, rows = image
    for y, row in enumerate(rows):
        for x in range(w):
            if row[x * 3:x * 3 + 3] == key and canvas.a[y * w + x] * 255 >= 0.5:
                raise SystemExit("%s: key colour inside the drawing at %d,%d" % (icon.name, x, y))


def program_icon(size):
    canvas = Canvas(size, size)
    if size <= 16:
        badge(canvas, radius=0.5, rim=0.1)
    else:
        badge(canvas, radius=0.49, rim=0.08)
    recoil_mark(canvas, small=size <= 16)
    return canvas


# --- previews ---------------------------------------------------------------


def scaled(image, nw, nh):
    """Nearest-neighbour, as the window's blits do it."""
    w, h, rows = image
    xs = [min(w - 1, (x * w + w // 2) // nw) for x in range(nw)]
    out = []
    for y in range(nh):
        row = rows[min(h - 1, (y * h + h // 2) // nh)]
        out.append(bytes(b"".join(row[x * 3:x * 3 + 3] for x in xs)))
    return (nw, nh, out)


def solid(w, h, colour):
    return (w, h, [bytes(colour) * w for _ in range(h)])


def paste(dst, src, x0, y0, key=None):
    """Copies src onto dst at (x0, y0), skipping the key colour."""
    _, _, drows = dst
    sw, sh, srows = src
    key = bytes(key) if key else None
    for y in range(sh):
        d = bytearray(drows[y0 + y])
        s = srows[y]
        if key is None:
            d[x0 * 3:(x0 + sw) * 3] = s
        else:
            for x in range(sw):
                px = s[x * 3:x * 3 + 3]
                if px != key:
                    d[(x0 + x) * 3:(x0 + x + 1) * 3] = px
        drows[y0 + y] = bytes(d)


def rectangle(dst, x0, y0, x1, y1, colour, radius=0):
    _, _, rows = dst
    for y in range(y0, y1):
        d = bytearray(rows[y])
        for x in range(x0, x1):
            cx = min(max(x + 0.5, x0 + radius), x1 - radius)
            cy = min(max(y + 0.5, y0 + radius), y1 - radius)
            if radius and math.hypot(x + 0.5 - cx, y + 0.5 - cy) > radius:
                continue
            d[x * 3:x * 3 + 3] = bytes(colour)
        rows[y] = bytes(d)


def copy(image):
    w, h, rows = image
    return (w, h, list(rows))


def write_previews(folder, background, icons, program_icons, progress):
    os.makedirs(folder, exist_ok=True)
    # the program icon over a light and a dark desktop, enlarged 4x
    strip = solid(2 * (16 + 32 + 48 + 30) * 4, 48 * 4, (200, 200, 200))
    x = 0
    for ground in ((230, 230, 230), (40, 40, 40)):
        for canvas in program_icons:
            s = canvas.w
            over = (s, s, canvas.flatten(ground, ground))
            paste(strip, scaled(solid(s + 10, 48, ground), (s + 10) * 4, 48 * 4), x, 0)
            paste(strip, scaled(over, s * 4, s * 4), x + 20, 0)
            x += (s + 10) * 4
    write_png(os.path.join(folder, "program-icon.png"), strip)
    write_png(os.path.join(folder, "Background.png"), background)
    zoom = 4
    sheets = []
    for icon, image in icons:
        stem = os.path.splitext(icon.name)[0]
        write_png(os.path.join(folder, stem + ".png"), image)
        if icon.shown:
            x, y, side = icon.shown
            if icon.key == BLACK:
                # the banner, and the background where the icon hangs below it
                under = solid(side, side, BLACK)
                below = BANNER_HEIGHT - y
                strip = [r[x * 3:(x + side) * 3] for r in background[2][BANNER_HEIGHT:y + side]]
                paste(under, (side, side - below, strip), 0, below)
                grounds = [under]
            elif under_colour(icon, background) == GREY:
                grounds = [solid(side, side, GREY)]
            else:
                grounds = [(side, side, [r[x * 3:(x + side) * 3] for r in background[2][y:y + side]])]
        elif icon.resource == 146:
            side = 40
            grounds = [solid(side, side, GREEN), solid(side, side, CORAL)]
        else:
            side = 60
            grounds = [solid(side, side, BLACK)]
        small = scaled(image, side, side)
        sheet = solid(len(grounds) * (side + 4) * zoom, side * zoom, (90, 90, 90))
        for n, ground in enumerate(grounds):
            shown = copy(ground)
            paste(shown, small, 0, 0, icon.key)
            paste(sheet, scaled(shown, side * zoom, side * zoom), n * (side + 4) * zoom, 0)
        write_png(os.path.join(folder, stem + "-onscreen.png"), sheet)
        sheets.append(sheet)
    # all of them on one page
    width = 1200
    placed, x, y, line = [], 0, 0, 0
    for sheet in sheets:
        if x + sheet[0] > width:
            x, y, line = 0, y + line + 16, 0
        placed.append((sheet, x, y))
        x += sheet[0] + 16
        line = max(line, sheet[1])
    page = solid(width, y + line, (60, 60, 60))
    for sheet, x, y in placed:
        paste(page, sheet, x, y)
    write_png(os.path.join(folder, "icons-onscreen.png"), page)

    mock = copy(background)
    rectangle(mock, 0, 0, 1160, BANNER_HEIGHT, BLACK)
    rectangle(mock, 36, 10, 223, 33, LIGHT_GREY, 11)
    # tab buttons; the first one is the open page
    for n, (x, y, w, h) in enumerate(((305, 50, 130, 35), (759, 57, 130, 25), (532, 50, 130, 35),
                                      (78, 50, 130, 35), (986, 50, 130, 35))):
        rectangle(mock, x, y, x + w, min(y + h, BANNER_HEIGHT), GREEN if n == 0 else DARK_GREEN)
        rectangle(mock, x + 20, y + 10, x + w - 20, y + 16, LIGHT_GREY)
    # sliders: light-grey captions, dark-green bodies, green thumbs
    for column in (60, 600):
        for row in range(4):
            y = 130 + row * 55
            rectangle(mock, column, y, column + 170, y + 22, LIGHT_GREY)
            rectangle(mock, column + 190, y - 4, column + 480, y + 26, DARK_GREEN)
            t = column + 200 + (row * 67 + column) % 250
            rectangle(mock, t, y - 2, t + 10, y + 24, GREEN)
        for row in range(3):
            y = 420 + row * 50
            rectangle(mock, column, y, column + 170, y + 22, LIGHT_GREY)
            rectangle(mock, column + 190, y - 4, column + 480, y + 26, DARK_GREEN)
            t = column + 220 + (row * 91) % 240
            rectangle(mock, t, y - 2, t + 10, y + 24, GREEN)
    # the two switches, one on (green) one off (coral)
    rectangle(mock, 74, 600, 284, 640, GREEN, 20)
    rectangle(mock, 460, 600, 670, 640, CORAL, 20)
    rectangle(mock, 560, 520, 740, 560, GREEN, 20)
    rectangle(mock, *PRESET_PANEL, GREY, 20)
    rectangle(mock, 900, 620, 1040, 642, LIGHT_GREY)
    rectangle(mock, 1022, 620, 1040, 642, DARK_GREEN)
    rectangle(mock, 783, 667, 922, 690, GREEN, 11)
    rectangle(mock, 933, 667, 1072, 690, CORAL, 11)
    rectangle(mock, 365, 680, 505, 702, LIGHT_GREY)
    # headings: light-grey bold text straight on the background
    for x, y, w in ((190, 380, 210), (680, 380, 220), (920, 590, 75), (158, 683, 190)):
        for k in range(0, w, 14):
            rectangle(mock, x + k, y + 3, x + k + 11, y + 15, LIGHT_GREY)
    for icon, image in icons:
        if icon.shown:
            x, y, side = icon.shown
            paste(mock, scaled(image, side, side), x, y, icon.key)
        elif icon.resource == 146:
            paste(mock, scaled(image, 40, 40), 565, 520, icon.key)
    write_png(os.path.join(folder, "window-mockup.png"), mock)
    # the window at twice its size, around the tabs and switches
    w, h, rows = scaled(mock, 2320, 1548)
    write_png(os.path.join(folder, "window-2x-crop.png"),
              (1000, 700, [r[300 * 3:1300 * 3] for r in rows[0:700]]))
    write_png(os.path.join(folder, "window-2x-crop-bottom.png"), (1100, 548, [r[0:1100 * 3] for r in rows[1000:]]))
    progress("previews in %s" % folder)


DARK_CHECKS = ((34, 40, 37), (52, 60, 56))
LIGHT_CHECKS = ((222, 222, 222), (250, 250, 250))


def over_checks(frame, checks, square=16):
    """An RGBA image flattened over a checkerboard."""
    w, h, rows = frame
    out = []
    for y, row in enumerate(rows):
        line = bytearray(w * 3)
        for x in range(w):
            r, g, b, a = row[x * 4:x * 4 + 4]
            under = checks[((x // square) + (y // square)) % 2]
            t = a / 255.0
            line[x * 3:x * 3 + 3] = bytes((int(under[0] + (r - under[0]) * t + 0.5),
                                           int(under[1] + (g - under[1]) * t + 0.5),
                                           int(under[2] + (b - under[2]) * t + 0.5)))
        out.append(bytes(line))
    return (w, h, out)


def halved(image):
    """Half size, each pixel the mean of four."""
    w, h, rows = image
    out = []
    for y in range(0, h - 1, 2):
        a, b = rows[y], rows[y + 1]
        line = bytearray()
        for x in range(0, (w - 1) * 3, 6):
            for c in range(3):
                line.append((a[x + c] + a[x + 3 + c] + b[x + c] + b[x + 3 + c] + 2) // 4)
        out.append(bytes(line))
    return (w // 2, h // 2, out)


def stretched(image, x0, y0, x1, y1, zoom):
    """The part (x0, y0)-(x1, y1) of an RGB image enlarged with bilinear
    filtering, as a window stretching the frame would show it."""
    _, _, rows = image
    nw, nh = int((x1 - x0) * zoom), int((y1 - y0) * zoom)
    out = []
    for y in range(nh):
        fy = y0 + (y + 0.5) / zoom - 0.5
        iy = int(math.floor(fy))
        ty = fy - iy
        ra, rb = rows[iy], rows[iy + 1]
        line = bytearray()
        for x in range(nw):
            fx = x0 + (x + 0.5) / zoom - 0.5
            ix = int(math.floor(fx))
            tx = fx - ix
            i = ix * 3
            for c in range(3):
                top = ra[i + c] + (ra[i + 3 + c] - ra[i + c]) * tx
                bottom = rb[i + c] + (rb[i + 3 + c] - rb[i + c]) * tx
                line.append(int(top + (bottom - top) * ty + 0.5))
        out.append(bytes(line))
    return (nw, nh, out)


def write_animation_previews(folder, frames, progress):
    """Every frame over a dark and a light checkerboard, a contact sheet of
    the five at half size (dark row, light row) and a piece of the full
    recoil frame at the window's scale."""
    os.makedirs(folder, exist_ok=True)
    w, h = ANIMATION_SIZE
    gap = 8
    sheet = solid(ANIMATION_FRAMES * (w // 2 + gap) - gap, 2 * (h // 2) + gap, (90, 90, 90))
    for n, frame in enumerate(frames):
        for row, (name, checks) in enumerate((("dark", DARK_CHECKS), ("light", LIGHT_CHECKS))):
            flat = over_checks(frame, checks)
            write_png(os.path.join(folder, "Talonix-Anim%d-%s.png" % (n, name)), flat)
            paste(sheet, halved(flat), n * (w // 2 + gap), row * (h // 2 + gap))
    write_png(os.path.join(folder, "contact-sheet.png"), sheet)
    full = over_checks(frames[-1], ((30, 47, 40), (30, 47, 40)))
    write_png(os.path.join(folder, "Talonix-Anim4-window-scale.png"), stretched(full, 60, 120, 480, 340, 1920 / w))
    progress("animation previews in %s" % folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=OUT, help="where the artwork goes (default: %(default)s)")
    parser.add_argument("--animation-out", default=ANIMATION_OUT, metavar="DIR",
                        help="where the kick animation's frames go (default: %(default)s)")
    parser.add_argument("--preview", metavar="DIR", help="also write PNG previews into DIR")
    parser.add_argument("--animation-preview", metavar="DIR",
                        help="also write previews of the kick animation into DIR")
    parser.add_argument("--only", choices=("artwork", "animation"),
                        help="draw only the window's artwork or only the kick animation")
    args = parser.parse_args()
    started = time.time()

    def progress(text):
        print("%5.1fs  %s" % (time.time() - started, text))
        sys.stdout.flush()

    if args.only != "animation":
        draw_artwork(args, progress)
    if args.only != "artwork":
        os.makedirs(args.animation_out, exist_ok=True)
        frames = []
        for n in range(ANIMATION_FRAMES):
            rows = draw_kick_frame(n).rgba_rows()
            frame = ANIMATION_SIZE + (rows,)
            name = "Talonix-Anim%d.png" % n
            write_png(os.path.join(args.animation_out, name), frame, alpha=True)
            frames.append(frame)
            progress("%s (%d x %d, RGBA)" % ((name,) + ANIMATION_SIZE))
        if args.animation_preview:
            write_animation_previews(args.animation_preview, frames, progress)
    progress("done")


def draw_artwork(args, progress):
    os.makedirs(args.out, exist_ok=True)
    canvases = [program_icon(s) for s in (16, 32, 48)]
    write_ico(os.path.join(args.out, "Vivezevad.ico"), canvases)
    progress("Vivezevad.ico (16, 32, 48 px)")
    bg = draw_background()
    background = (bg.w, bg.h, bg.flatten((0, 0, 0), (0, 0, 0)))
    write_bmp(os.path.join(args.out, "Background.bmp"), background)
    progress("Background.bmp (143, %d x %d)" % WINDOW_SIZE)
    icons = []
    for icon in ICONS:
        image = render_icon(icon, background)
        write_bmp(os.path.join(args.out, icon.name), image)
        icons.append((icon, image))
        progress("%s (%d, %d x %d)" % ((icon.name, icon.resource) + icon.size))
    if args.preview:
        write_previews(args.preview, background, icons, canvases, progress)


if __name__ == "__main__":
    main()
