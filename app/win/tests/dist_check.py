#!/usr/bin/env python3
"""dist_check.py MODE ARGS...: what dist_screen_test.sh reads off its screenshots.

  icon SHOT.png X Y BG_X BG_Y DUMP   the icon at X, Y is the probe's dump (premultiplied
                                     BGRA, `dist_probe icon SIDE`) laid over the bar's
                                     colour at BG_X, BG_Y; prints the largest difference
  ink SHOT.png X0 Y0 X1 Y1 BG_X BG_Y TALL
                                     the rightmost column of text in the box (x0 y0 x1 y1,
                                     end exclusive), ink being what differs from the colour
                                     at BG_X, BG_Y; a column whose ink spans TALL rows or
                                     more is the caret and does not count
  pixel SHOT.png X Y R G B TOL       the pixel at X, Y is within TOL of R G B
  wmicon XPROP_OUT ICON_DIR          every icon of an X window's _NET_WM_ICON (xprop -notype
                                     -f _NET_WM_ICON 32c) is the drawing icon-SIDE.rgba of
                                     its size; prints the sizes
Exits 1, saying why, when a check fails."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_screen_check import read_pnm  # noqa: E402


class Shot:
    def __init__(self, path):
        pnm = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
        tmp = path + ".ppm"
        with open(tmp, "wb") as f:
            f.write(pnm)
        self.w, self.h, self.depth, self.data = read_pnm(tmp)
        os.remove(tmp)

    def px(self, x, y):
        i = (y * self.w + x) * self.depth
        return tuple(self.data[i:i + 3])


def fail(message):
    print(message)
    sys.exit(1)


def check_icon(shot_path, x, y, bg_x, bg_y, dump):
    shot = Shot(shot_path)
    lines = open(dump).read().split()
    side = int(lines[0])
    rows = lines[1:]
    if len(rows) != side:
        fail(f"the probe's dump has {len(rows)} rows, not {side}")
    bg = shot.px(bg_x, bg_y)
    worst, total = 0, 0
    for j, row in enumerate(rows):
        for i in range(side):
            b, g, r, a = (int(row[8 * i + k:8 * i + k + 2], 16) for k in (0, 2, 4, 6))
            want = tuple(min(255, s + (d * (255 - a) + 127) // 255) for s, d in zip((r, g, b), bg))
            got = shot.px(x + i, y + j)
            diff = max(abs(p - q) for p, q in zip(got, want))
            worst = max(worst, diff)
            total += diff
    mean = total / (side * side)
    print(f"{worst} {mean:.2f}")
    if worst > 24 or mean > 3:
        fail(f"the title bar's icon differs from the resource: largest {worst}, mean {mean:.2f}")


def rightmost_ink(shot_path, x0, y0, x1, y1, bg_x, bg_y, tall):
    shot = Shot(shot_path)
    bg = shot.px(bg_x, bg_y)
    right = None
    for x in range(x0, x1):
        rows = [y for y in range(y0, y1) if max(abs(p - q) for p, q in zip(shot.px(x, y), bg)) > 48]
        if rows and rows[-1] - rows[0] + 1 < tall:
            right = x
    if right is None:
        fail(f"no text in {x0},{y0} to {x1},{y1}")
    print(right)


def check_wmicon(xprop_out, icon_dir):
    text = open(xprop_out).read()
    if "=" not in text:
        fail(f"no _NET_WM_ICON: {text.strip()}")
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
    sizes = []
    while values:
        w, h = values[0], values[1]
        argb = values[2:2 + w * h]
        values = values[2 + w * h:]
        if w != h or len(argb) != w * h:
            fail(f"an icon of {w} x {h} with {len(argb)} pixels")
        path = os.path.join(icon_dir, f"icon-{w}.rgba")
        if not os.path.exists(path):
            fail(f"an icon of {w} pixels, a size the program's icon does not hold")
        want = open(path, "rb").read()
        off = 0
        for i, p in enumerate(argb):
            a, r, g, b = p >> 24 & 255, p >> 16 & 255, p >> 8 & 255, p & 255
            wr, wg, wb, wa = want[4 * i:4 * i + 4]
            if abs(a - wa) > 1 or (wa and max(abs(r - wr), abs(g - wg), abs(b - wb)) > 2):
                off += 1
        if off:
            fail(f"{off} pixels of the {w}-pixel icon differ from the drawing")
        sizes.append(w)
    print(" ".join(str(s) for s in sizes))


def check_pixel(shot_path, x, y, r, g, b, tolerance):
    got = Shot(shot_path).px(x, y)
    if max(abs(p - q) for p, q in zip(got, (r, g, b))) > tolerance:
        fail(f"the pixel at {x},{y} is {got}, not {(r, g, b)}")
    print(*got)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "icon" and len(args) == 6:
        check_icon(args[0], *(int(a) for a in args[1:5]), args[5])
    elif mode == "ink" and len(args) == 8:
        rightmost_ink(args[0], *(int(a) for a in args[1:]))
    elif mode == "pixel" and len(args) == 7:
        check_pixel(args[0], *(int(a) for a in args[1:]))
    elif mode == "wmicon" and len(args) == 2:
        check_wmicon(*args)
    else:
        fail(__doc__)


main()
