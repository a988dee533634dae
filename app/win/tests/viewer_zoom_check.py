#!/usr/bin/env python3
"""viewer_zoom_check.py WORK_DIR RGB WIDTH HEIGHT [LEFT [OUT.png]]: waits (at
most 60 s) until the screen shows a block of colour RGB (hex) WIDTH x HEIGHT
pixels with its left edge at LEFT (each may be '*'), reading the screen with
ImageMagick's import. Prints the block's width, height and left edge; OUT.png
keeps the last screenshot."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_screen_check import Picture, bbox, near  # noqa: E402


def main():
    work, rgb, want_w, want_h = sys.argv[1:5]
    want_left = sys.argv[5] if len(sys.argv) > 5 else '*'
    out = sys.argv[6] if len(sys.argv) > 6 else None
    colour = tuple(int(rgb[i:i + 2], 16) for i in (0, 2, 4))
    deadline = time.monotonic() + 60
    got = None
    while True:
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/zoom.ppm'], check=True)
        shot = Picture(f'{work}/zoom.ppm')
        box = bbox(shot, near(colour, 12))
        if box is not None:
            got = (box[2] - box[0], box[3] - box[1], box[0])
            if all(w == '*' or int(w) == g for w, g in zip((want_w, want_h, want_left), got)):
                break
        if time.monotonic() > deadline:
            print(f'block of {rgb}: {got}, expected {want_w} x {want_h} at {want_left}')
            sys.exit(1)
        time.sleep(0.2)
    if out:
        subprocess.run(['convert', f'{work}/zoom.ppm', out], check=True)
    print(f'{got[0]} {got[1]} {got[2]}')


if __name__ == '__main__':
    main()
