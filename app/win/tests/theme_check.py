#!/usr/bin/env python3
"""theme_check.py WORK_DIR NAME light|dark|page X0 Y0 X1 Y1 [SHOTS]: reads the
screen with ImageMagick's import until every pixel of the box [X0, X1) x
[Y0, Y1) is light (each channel above 200), dark (each channel below 80) or
the test page's 0x2080C0 (within 8 per channel), at most 60 s;
with SHOTS, every one of that many screenshots must match instead. The last
screenshot is kept as NAME.png in the work folder."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402
from viewer_screen_check import Picture, near  # noqa: E402


def matches(shot, want, box):
    x0, y0, x1, y1 = box
    rgb = shot.area(box)
    if want == 'light':
        good = rgb.min(axis=-1) > 200
    elif want == 'dark':
        good = rgb.max(axis=-1) < 80
    else:
        good = near((0x20, 0x80, 0xC0), 8)(rgb)
    wrong = np.argwhere(~good)
    if wrong.size:
        y, x = (int(v) for v in wrong[0])
        return False, f'pixel {shot.px(x0 + x, y0 + y)} at ({x0 + x}, {y0 + y}) is not {want}'
    return True, ''


def main():
    work, name, want = sys.argv[1:4]
    box = [int(v) for v in sys.argv[4:8]]
    shots = int(sys.argv[8]) if len(sys.argv) > 8 else None
    deadline = time.monotonic() + 60
    taken = 0
    while True:
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/{name}.ppm'], check=True)
        ok, why = matches(Picture(f'{work}/{name}.ppm'), want, box)
        taken += 1
        if shots is not None and not ok:
            break
        if (shots is None and ok) or (shots is not None and taken >= shots) or time.monotonic() > deadline:
            break
    subprocess.run(['convert', f'{work}/{name}.ppm', f'{work}/{name}.png'], check=True)
    os.remove(f'{work}/{name}.ppm')
    if not ok:
        print(f'{name}: {why}')
        sys.exit(1)


main()
