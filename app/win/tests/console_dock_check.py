#!/usr/bin/env python3
"""console_dock_check.py WORK_DIR MODE ARGS...: waits (at most 60 s, or DOCK_WAIT) for what the
docked console shows, reading the screen with ImageMagick's import.

  panel X0 X1 TOP BOTTOM  the console's panel fills rows [TOP, BOTTOM) of columns [X0, X1):
                          the panel colour 0xFAFAFB beside its rows below TOP, none in the
                          band just above it (the page area ends there)
  none X0 X1 TOP BOTTOM   no panel colour in that box
  changed X0 Y0 X1 Y1 REF the box differs from the same box of REF.ppm (a line was added)
  fitted X0 X1 Y0 Y1      the 4:3 page (0x2080C0) fills the page area [Y0, Y1) in height: its
                          width on row Y1 - 3 is 4/3 of Y1 - Y0 (within 3 px)
  grab NAME               keeps a screenshot as NAME.ppm
OUT.png beside the work folder keeps the last screenshot (MODE.png)."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402
from viewer_screen_check import Picture, count, near  # noqa: E402

PANEL = (0xFA, 0xFA, 0xFB)


def panel_share(shot, x0, x1, y0, y1):
    total = len(range(y0, y1, 2)) * len(range(x0, x1, 4))
    return count(shot, near(PANEL, 3), (x0, y0, x1, y1), (4, 2)) / max(total, 1)


def test(shot, mode, a, work):
    if mode in ('panel', 'none'):
        x0, x1, top, bottom = a
        inside = panel_share(shot, x0, x1, top + 2, bottom - 2)
        above = panel_share(shot, x0, x1, max(top - 12, 0), top - 2)
        if mode == 'none':
            return inside == 0, f'panel colour in {inside:.0%} of the box'
        return inside > 0.3 and above == 0, f'panel colour: {inside:.0%} inside, {above:.0%} above row {top}'
    if mode == 'fitted':
        x0, x1, y0, y1 = a
        width = count(shot, near((0x20, 0x80, 0xC0), 6), (x0, y1 - 3, x1, y1 - 2))
        want = (y1 - y0) * 4 / 3
        return abs(width - want) <= 3, f'the page is {width} px wide on row {y1 - 3}, expected {want:.0f}'
    x0, y0, x1, y1, ref = a[0], a[1], a[2], a[3], a[4]
    before = Picture(f'{work}/{ref}.ppm')
    box = (x0, y0, x1, y1)
    if (np.abs(shot.area(box) - before.area(box)) > 8).any(axis=-1).any():
        return True, ''
    return False, f'box {a[:4]} as in {ref}'


def main():
    work, mode = sys.argv[1:3]
    if mode == 'grab':
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/{sys.argv[3]}.ppm'], check=True)
        return
    args = [int(v) for v in sys.argv[3:7]] + ([sys.argv[7]] if len(sys.argv) > 7 else [])
    deadline = time.monotonic() + float(os.environ.get('DOCK_WAIT', '60'))
    while True:
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/dock.ppm'], check=True)
        shot = Picture(f'{work}/dock.ppm')
        ok, why = test(shot, mode, args, work)
        if ok:
            subprocess.run(['convert', f'ppm:{work}/dock.ppm', f'{work}/{mode}.png'], check=False)
            return
        if time.monotonic() > deadline:
            subprocess.run(['convert', f'ppm:{work}/dock.ppm', f'{work}/{mode}.png'], check=False)
            print(why)
            sys.exit(1)
        time.sleep(0.1)


main()
