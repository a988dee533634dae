#!/usr/bin/env python3
"""caption_icon_check.py WORK_DIR NAME LEFT TOP RIGHT BOTTOM COLOUR [FROM]: waits
(at most 30 s) until the window icon in the box (screen pixels: the top-left
corner of a window's frame, where the system draws its small icon) is drawn
in COLOUR ("white" or "black"), and keeps that screen as NAME.png and
NAME.ppm. With FROM (an earlier NAME), the icon must have turned: at least
20 pixels of the box that were the other colour in FROM are COLOUR now, so
the frame's own lines (the same in both) count for nothing."""
import os
import subprocess
import sys
import time

from viewer_screen_check import Picture

WHITE = lambda p: min(p) >= 235
BLACK = lambda p: max(p) <= 30


def pixels(shot, box, test):
    left, top, right, bottom = box
    return {(x, y) for y in range(top, bottom) for x in range(left, right) if test(shot.px(x, y))}


def main():
    work, name = sys.argv[1], sys.argv[2]
    box = tuple(int(v) for v in sys.argv[3:7])
    colour = sys.argv[7]
    now_test, was_test = (WHITE, BLACK) if colour == 'white' else (BLACK, WHITE)
    before = pixels(Picture(f'{work}/{sys.argv[8]}.ppm'), box, was_test) if len(sys.argv) > 8 else None
    deadline = time.monotonic() + 30
    found = 0
    while time.monotonic() < deadline:
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/{name}.ppm'], check=True)
        drawn = pixels(Picture(f'{work}/{name}.ppm'), box, now_test)
        found = len(drawn & before) if before is not None else len(drawn)
        if found >= 20:
            subprocess.run(['convert', f'{work}/{name}.ppm', f'{work}/{name}.png'], check=False)
            return 0
        time.sleep(0.2)
    subprocess.run(['convert', f'{work}/{name}.ppm', f'{work}/fail-{name}.png'], check=False)
    print(f'{name}: {found} icon pixels {colour} in {box} (screen in {work}/fail-{name}.png)')
    return 1


if __name__ == '__main__':
    sys.exit(main())
