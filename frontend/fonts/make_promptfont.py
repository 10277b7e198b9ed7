#!/usr/bin/env python3
"""Builds promptfont.ttf, the interface's button and key glyphs.

Usage: make_promptfont.py INTER_REGULAR.otf OUT.ttf

Every prompt character the menus write is one glyph: a key letter, arrow or
name inside a keycap, a face button inside a circle, a shoulder, trigger,
stick or system button inside an outline of its own, the d-pad with the
pressed arm filled, and the gamepad and keyboard icons. The letters and
arrows inside the outlines are Inter's, scaled and converted to TrueType
curves, so the glyphs read like the text beside them. No two glyphs are the
same drawing: the table below pairs each code point with its outline and its
label, and the build refuses a repeated pair.
"""

import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

UPM = 1000
ASCENT = 900
DESCENT = -250
# Every outline sits on this band: from just below the baseline to the
# height of a capital with room above.
BOTTOM = -110
TOP = 750
STROKE = 56
KAPPA = 0.5523

# Label sizes: the height of a capital letter inside an outline.
CAP_BIG = 380
CAP_MEDIUM = 300
CAP_SMALL = 250


# ---- the glyph table --------------------------------------------------------
#
# (code point, outline, label, extra): the outline names a drawing below, the
# label is text set in Inter inside it, extra picks a variant (the filled arm
# of the d-pad).

def glyph_table():
    rows = []
    # Keys: letters and digits in the fullwidth forms, F1 to F12 in the
    # circled-number block, and the named keys.
    for i in range(26):
        rows.append((0xFF21 + i, "key", chr(ord("A") + i), None))
    for i in range(10):
        rows.append((0xFF10 + i, "key", chr(ord("0") + i), None))
    for i in range(1, 13):
        rows.append((0x245F + i, "key", "F%d" % i, None))
    keys = [
        (0x23F4, "\u2190"), (0x23F6, "\u2191"), (0x23F5, "\u2192"), (0x23F7, "\u2193"),
        (0x242F, "Esc"), (0x2430, "PrtSc"), (0x2431, "ScrLk"), (0x2432, "Pause"),
        (0x2434, "Ins"), (0x2435, "Home"), (0x2436, "PgUp"), (0x2437, "Del"),
        (0x2438, "End"), (0x2439, "PgDn"), (0x243A, "Space"), (0x242D, "\u232B"),
        (0x242B, "Tab"), (0x242E, "\u21B5"), (0x242C, "Caps"), (0x2433, "Num"),
        (0x2429, "\u21E7"),
    ]
    rows += [(cp, "key", label, None) for cp, label in keys]
    # Gamepad buttons.
    rows += [
        (0x21A7, "face", "A", None), (0x21A6, "face", "B", None),
        (0x21A4, "face", "X", None), (0x21A5, "face", "Y", None),
        (0x21FA, "pill", "Back", None), (0x21F9, "pill", "Guide", None),
        (0x21FB, "pill", "Start", None), (0x21E5, "pill", "Misc", None),
        (0x21BA, "stick", "LS", None), (0x21BB, "stick", "RS", None),
        (0x2198, "shoulder", "LB", None), (0x2199, "shoulder", "RB", None),
        (0x219F, "dpad", "", "up"), (0x21A1, "dpad", "", "down"),
        (0x219E, "dpad", "", "left"), (0x21A0, "dpad", "", "right"),
        (0x2276, "paddle", "P1", None), (0x2277, "paddle", "P2", None),
        (0x2278, "paddle", "P3", None), (0x2279, "paddle", "P4", None),
        (0x21E7, "touchpad", "", None),
    ]
    # Axes: the stick's letter with the direction's arrow; triggers, pulled
    # (positive) or pushed the other way (negative, some pads report it).
    rows += [
        (0x21C0, "stick", "L\u2192", None), (0x21BC, "stick", "L\u2190", None),
        (0x21C2, "stick", "L\u2193", None), (0x21BE, "stick", "L\u2191", None),
        (0x21C1, "stick", "R\u2192", None), (0x21BD, "stick", "R\u2190", None),
        (0x21C3, "stick", "R\u2193", None), (0x21BF, "stick", "R\u2191", None),
        (0x2196, "trigger", "LT", None), (0x21DC, "trigger", "LT\u2212", None),
        (0x2197, "trigger", "RT", None), (0x21DD, "trigger", "RT\u2212", None),
    ]
    # Device icons and the clear mark.
    rows += [
        (0x243C, "gamepad", "", None),
        (0x243D, "keyboard", "", None),
        (0x2717, "cross", "", None),
    ]
    return rows


# ---- drawing ----------------------------------------------------------------
#
# Shapes are drawn with cubic curves into a Cu2QuPen, which hands TrueType's
# quadratic ones to the glyph pen. Filled areas run clockwise, holes counter-
# clockwise (TrueType's convention; the fill is by non-zero winding).

def rounded_rect(pen, x0, y0, x1, y1, r, clockwise=True):
    r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
    k = r * (1 - KAPPA)
    # Corners in clockwise order from the bottom-left, y up.
    if clockwise:
        pen.moveTo((x0, y0 + r))
        pen.lineTo((x0, y1 - r))
        pen.curveTo((x0, y1 - k), (x0 + k, y1), (x0 + r, y1))
        pen.lineTo((x1 - r, y1))
        pen.curveTo((x1 - k, y1), (x1, y1 - k), (x1, y1 - r))
        pen.lineTo((x1, y0 + r))
        pen.curveTo((x1, y0 + k), (x1 - k, y0), (x1 - r, y0))
        pen.lineTo((x0 + r, y0))
        pen.curveTo((x0 + k, y0), (x0, y0 + k), (x0, y0 + r))
    else:
        pen.moveTo((x0, y0 + r))
        pen.curveTo((x0, y0 + k), (x0 + k, y0), (x0 + r, y0))
        pen.lineTo((x1 - r, y0))
        pen.curveTo((x1 - k, y0), (x1, y0 + k), (x1, y0 + r))
        pen.lineTo((x1, y1 - r))
        pen.curveTo((x1, y1 - k), (x1 - k, y1), (x1 - r, y1))
        pen.lineTo((x0 + r, y1))
        pen.curveTo((x0 + k, y1), (x0, y1 - k), (x0, y1 - r))
    pen.closePath()


def rounded_ring(pen, x0, y0, x1, y1, r, width=STROKE):
    rounded_rect(pen, x0, y0, x1, y1, r, True)
    rounded_rect(pen, x0 + width, y0 + width, x1 - width, y1 - width, max(0, r - width), False)


def ellipse(pen, cx, cy, rx, ry, clockwise=True):
    kx, ky = rx * KAPPA, ry * KAPPA
    pen.moveTo((cx - rx, cy))
    if clockwise:
        pen.curveTo((cx - rx, cy + ky), (cx - kx, cy + ry), (cx, cy + ry))
        pen.curveTo((cx + kx, cy + ry), (cx + rx, cy + ky), (cx + rx, cy))
        pen.curveTo((cx + rx, cy - ky), (cx + kx, cy - ry), (cx, cy - ry))
        pen.curveTo((cx - kx, cy - ry), (cx - rx, cy - ky), (cx - rx, cy))
    else:
        pen.curveTo((cx - rx, cy - ky), (cx - kx, cy - ry), (cx, cy - ry))
        pen.curveTo((cx + kx, cy - ry), (cx + rx, cy - ky), (cx + rx, cy))
        pen.curveTo((cx + rx, cy + ky), (cx + kx, cy + ry), (cx, cy + ry))
        pen.curveTo((cx - kx, cy + ry), (cx - rx, cy + ky), (cx - rx, cy))
    pen.closePath()


def ring(pen, cx, cy, r, width=STROKE):
    ellipse(pen, cx, cy, r, r, True)
    ellipse(pen, cx, cy, r - width, r - width, False)


def polygon(pen, points, clockwise=True):
    pts = list(points)
    if signed_area(pts) > 0 and clockwise or signed_area(pts) < 0 and not clockwise:
        pts.reverse()
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def signed_area(pts):
    # Positive for counter-clockwise with y up.
    a = 0
    for i, (x0, y0) in enumerate(pts):
        x1, y1 = pts[(i + 1) % len(pts)]
        a += x0 * y1 - x1 * y0
    return a / 2


def plus_points(cx, cy, arm, half):
    """The outline of a plus sign: arms reach `arm` from the centre, `half` wide each side."""
    return [
        (cx - half, cy + arm), (cx + half, cy + arm), (cx + half, cy + half), (cx + arm, cy + half),
        (cx + arm, cy - half), (cx + half, cy - half), (cx + half, cy - arm), (cx - half, cy - arm),
        (cx - half, cy - half), (cx - arm, cy - half), (cx - arm, cy + half), (cx - half, cy + half),
    ]


class Labeller:
    """Sets text in Inter into a glyph: scaled to a capital height, centred on a point."""

    def __init__(self, inter):
        self.font = inter
        self.glyphs = inter.getGlyphSet()
        self.cmap = inter.getBestCmap()
        self.cap = inter["OS/2"].sCapHeight

    def names(self, text):
        out = []
        for ch in text:
            name = self.cmap.get(ord(ch))
            if name is None:
                raise SystemExit("make_promptfont: Inter has no glyph for U+%04X" % ord(ch))
            out.append(name)
        return out

    def bounds(self, text, cap):
        """(width, ymin, ymax) of the text set at capital height `cap`."""
        s = cap / self.cap
        x = 0
        pen = BoundsPen(self.glyphs)
        for name in self.names(text):
            self.glyphs[name].draw(TransformPen(pen, (s, 0, 0, s, x, 0)))
            x += self.glyphs[name].width * s
        if pen.bounds is None:
            return 0, 0, 0
        xmin, ymin, xmax, ymax = pen.bounds
        return xmax - xmin, ymin, ymax, xmin

    def width(self, text, cap):
        return self.bounds(text, cap)[0]

    def draw(self, ttpen, text, cap, cx, cy):
        s = cap / self.cap
        w, ymin, ymax, xmin = self.bounds(text, cap)
        x = cx - w / 2 - xmin
        y = cy - (ymin + ymax) / 2
        # Inter's outlines are PostScript ones (outer contours counter-
        # clockwise): reversed into TrueType's direction.
        quad = Cu2QuPen(ttpen, max_err=1.0, reverse_direction=True)
        for name in self.names(text):
            self.glyphs[name].draw(TransformPen(quad, (s, 0, 0, s, x, y)))
            x += self.glyphs[name].width * s


def label_cap(text):
    return CAP_BIG if len(text) <= 2 else CAP_MEDIUM if len(text) == 3 else CAP_SMALL


def draw_glyph(ttpen, labeller, outline, label, extra):
    """Draws one glyph; returns its advance width."""
    pen = Cu2QuPen(ttpen, max_err=1.0)
    mid = (BOTTOM + TOP) / 2
    height = TOP - BOTTOM
    side = 40  # space between the outline and the glyph's edges

    def boxed(min_width, pad):
        cap = label_cap(label)
        w = max(min_width, labeller.width(label, cap) + 2 * pad) if label else min_width
        return w, cap

    if outline == "key":
        w, cap = boxed(height, 150)
        cap = min(cap, CAP_MEDIUM)  # the rounded top leaves less room beside the label
        rounded_ring(pen, side, BOTTOM, side + w, TOP, 150)
        # The keycap's lower lip: a second line near the bottom edge.
        rounded_rect(pen, side + 90, BOTTOM + STROKE + 40, side + w - 90, BOTTOM + STROKE + 40 + 28, 14)
        labeller.draw(ttpen, label, cap, side + w / 2, mid + 30)
        return w + 2 * side
    if outline == "face":
        r = height / 2
        ring(pen, side + r, mid, r)
        labeller.draw(ttpen, label, CAP_BIG, side + r, mid)
        return 2 * r + 2 * side
    if outline == "stick":
        # A stick seen from above: a ring around a smaller filled-edge cap.
        r = height / 2
        ring(pen, side + r, mid, r, 40)
        ring(pen, side + r, mid, r - 80, 30)
        cap = 230 if len(label) > 1 else CAP_BIG
        labeller.draw(ttpen, label, cap, side + r, mid)
        return 2 * r + 2 * side
    if outline == "pill":
        w, cap = boxed(height * 1.2, 170)
        rounded_ring(pen, side, BOTTOM + 120, side + w, TOP - 120, (height - 240) / 2)
        labeller.draw(ttpen, label, cap, side + w / 2, mid)
        return w + 2 * side
    if outline == "paddle":
        # A paddle: a tall capsule.
        w, cap = boxed(height * 0.8, 150)
        rounded_ring(pen, side, BOTTOM, side + w, TOP, w / 2)
        labeller.draw(ttpen, label, cap, side + w / 2, mid)
        return w + 2 * side
    if outline == "shoulder":
        # A bumper: flat below, rounded at the top corners.
        w, cap = boxed(height * 1.3, 130)
        x0, x1, y0, y1 = side, side + w, BOTTOM + 100, TOP - 60
        r = 200
        k = r * (1 - KAPPA)
        pen.moveTo((x0, y0))
        pen.lineTo((x0, y1 - r))
        pen.curveTo((x0, y1 - k), (x0 + k, y1), (x0 + r, y1))
        pen.lineTo((x1 - r, y1))
        pen.curveTo((x1 - k, y1), (x1, y1 - k), (x1, y1 - r))
        pen.lineTo((x1, y0))
        pen.closePath()
        s = STROKE
        ri = r - s
        ki = ri * (1 - KAPPA)
        pen.moveTo((x0 + s, y0 + s))
        pen.lineTo((x1 - s, y0 + s))
        pen.lineTo((x1 - s, y1 - r))
        pen.curveTo((x1 - s, y1 - s - ki), (x1 - s - ki, y1 - s), (x1 - r, y1 - s))
        pen.lineTo((x0 + r, y1 - s))
        pen.curveTo((x0 + s + ki, y1 - s), (x0 + s, y1 - s - ki), (x0 + s, y1 - r))
        pen.closePath()
        labeller.draw(ttpen, label, cap, side + w / 2, (y0 + y1) / 2)
        return w + 2 * side
    if outline == "trigger":
        # A trigger: a tall shape rounded at the top, square below.
        w, cap = boxed(height, 150)
        cap = min(cap, CAP_MEDIUM)  # the rounded top leaves less room beside the label
        x0, x1, y0, y1 = side, side + w, BOTTOM, TOP
        r = w / 2
        k = r * (1 - KAPPA)
        pen.moveTo((x0, y0))
        pen.lineTo((x0, y1 - r))
        pen.curveTo((x0, y1 - k), (x0 + k, y1), (x0 + r, y1))
        pen.curveTo((x1 - k, y1), (x1, y1 - k), (x1, y1 - r))
        pen.lineTo((x1, y0))
        pen.closePath()
        s = STROKE
        ri = r - s
        ki = ri * (1 - KAPPA)
        pen.moveTo((x0 + s, y0 + s))
        pen.lineTo((x1 - s, y0 + s))
        pen.lineTo((x1 - s, y1 - r))
        pen.curveTo((x1 - s, y1 - s - ki), (x0 + r + ki, y1 - s), (x0 + r, y1 - s))
        pen.curveTo((x0 + r - ki, y1 - s), (x0 + s, y1 - s - ki), (x0 + s, y1 - r))
        pen.closePath()
        labeller.draw(ttpen, label, cap, side + w / 2, mid - 60)
        return w + 2 * side
    if outline == "dpad":
        cx = side + height / 2
        arm, half = height / 2, height / 6
        polygon(pen, plus_points(cx, mid, arm, half), True)
        polygon(pen, plus_points(cx, mid, arm - STROKE, half - STROKE), False)
        # The pressed arm, filled inside the hole.
        g = STROKE + 30
        inner = half - g
        lo, hi = half + 20, arm - g
        arms = {
            "up": (cx - inner, mid + lo, cx + inner, mid + hi),
            "down": (cx - inner, mid - hi, cx + inner, mid - lo),
            "left": (cx - hi, mid - inner, cx - lo, mid + inner),
            "right": (cx + lo, mid - inner, cx + hi, mid + inner),
        }
        x0, y0, x1, y1 = arms[extra]
        polygon(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)], True)
        return height + 2 * side
    if outline == "touchpad":
        # A wide flat pad with a finger's dot on it.
        w = height * 1.5
        rounded_ring(pen, side, BOTTOM + 140, side + w, TOP - 140, 60)
        ellipse(pen, side + w * 0.62, mid + 20, 60, 60, True)
        return w + 2 * side
    if outline == "gamepad":
        w = height * 1.6
        x0, x1 = side, side + w
        y0, y1 = BOTTOM + 120, TOP - 100
        rounded_ring(pen, x0, y0, x1, y1, (y1 - y0) / 2)
        cy = (y0 + y1) / 2
        polygon(pen, plus_points(x0 + w * 0.27, cy, 110, 36), True)
        for dx, dy in ((0.70, 50), (0.80, -30)):
            ellipse(pen, x0 + w * dx, cy + dy, 44, 44, True)
        return w + 2 * side
    if outline == "keyboard":
        w = height * 1.6
        x0, x1 = side, side + w
        y0, y1 = BOTTOM + 100, TOP - 100
        rounded_ring(pen, x0, y0, x1, y1, 70)
        # Three rows of keys and a space bar.
        key, gap = 70, 38
        inner_x0 = x0 + STROKE + 50
        row_y = y1 - STROKE - 50 - key
        for row in range(3):
            x = inner_x0 + row * 25
            while x + key <= x1 - STROKE - 50:
                polygon(pen, [(x, row_y), (x, row_y + key), (x + key, row_y + key), (x + key, row_y)], True)
                x += key + gap
            row_y -= key + gap
        bar_y = row_y
        if bar_y < y0 + STROKE + 20:
            raise SystemExit("make_promptfont: the keyboard's space bar does not fit")
        polygon(pen, [(x0 + w * 0.3, bar_y), (x0 + w * 0.3, bar_y + key * 0.8),
                      (x0 + w * 0.7, bar_y + key * 0.8), (x0 + w * 0.7, bar_y)], True)
        return w + 2 * side
    if outline == "cross":
        # The clear mark: two crossed bars, one outline.
        c = side + height / 2
        a = height / 2 - 60
        t = 62
        pts = [
            (c - a, mid + a - t), (c - a + t, mid + a), (c, mid + t), (c + a - t, mid + a),
            (c + a, mid + a - t), (c + t, mid), (c + a, mid - a + t), (c + a - t, mid - a),
            (c, mid - t), (c - a + t, mid - a), (c - a, mid - a + t), (c - t, mid),
        ]
        polygon(pen, pts, True)
        return height + 2 * side
    raise SystemExit("make_promptfont: no outline " + outline)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_promptfont.py INTER_REGULAR.otf OUT.ttf")
    inter = TTFont(sys.argv[1])
    labeller = Labeller(inter)

    rows = glyph_table()
    seen_cp, seen_drawing = set(), set()
    for cp, outline, label, extra in rows:
        if cp in seen_cp:
            raise SystemExit("make_promptfont: U+%04X twice" % cp)
        if (outline, label, extra) in seen_drawing:
            raise SystemExit("make_promptfont: U+%04X looks like another glyph" % cp)
        seen_cp.add(cp)
        seen_drawing.add((outline, label, extra))

    order = [".notdef", "space"]
    glyphs, advances, cmap = {}, {}, {0x20: "space"}

    pen = TTGlyphPen(None)
    rounded_ring(Cu2QuPen(pen, 1.0), 60, 0, 540, 700, 0, 50)
    glyphs[".notdef"], advances[".notdef"] = pen.glyph(), 600
    glyphs["space"], advances["space"] = TTGlyphPen(None).glyph(), 300

    # The plain letters that stand beside a glyph: "L" and "R" before the
    # shift key's glyph make the left and right shift keys.
    for ch in "LR":
        name = ch
        pen = TTGlyphPen(None)
        s = UPM / inter["head"].unitsPerEm
        quad = Cu2QuPen(pen, max_err=1.0, reverse_direction=True)
        src = labeller.cmap[ord(ch)]
        labeller.glyphs[src].draw(TransformPen(quad, (s, 0, 0, s, 0, 0)))
        glyphs[name] = pen.glyph()
        advances[name] = round(labeller.glyphs[src].width * s)
        order.append(name)
        cmap[ord(ch)] = name

    for cp, outline, label, extra in sorted(rows):
        name = "uni%04X" % cp
        pen = TTGlyphPen(None)
        advance = draw_glyph(pen, labeller, outline, label, extra)
        glyphs[name] = pen.glyph()
        advances[name] = round(advance)
        order.append(name)
        cmap[cp] = name

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    metrics = {}
    for name in order:
        g = glyf[name]
        g.recalcBounds(glyf)
        metrics[name] = (advances[name], getattr(g, "xMin", 0) if g.numberOfContours else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({
        "familyName": "promptfont",
        "styleName": "Regular",
        "uniqueFontIdentifier": "brisandle promptfont Regular",
        "fullName": "promptfont Regular",
        "psName": "promptfont-Regular",
        "version": "Version 1.000",
    })
    fb.setupOS2(usWeightClass=400, sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0,
                usWinAscent=ASCENT, usWinDescent=-DESCENT, sxHeight=500, sCapHeight=700, fsSelection=0x40,
                achVendID="NONE")
    fb.setupPost()
    fb.setupHead(unitsPerEm=UPM)
    # Fixed times, so that two builds give the same bytes.
    fb.font["head"].created = fb.font["head"].modified = 0x7C259DC0
    fb.font.recalcTimestamp = False
    fb.save(sys.argv[2])


if __name__ == "__main__":
    main()
