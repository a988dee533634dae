#!/usr/bin/env python3
"""overlay_check.py WORK_DIR MODE ARGS...: waits (at most 60 s, or OVERLAY_WAIT) for what the
viewer's overlay shows, reading the screen with ImageMagick's import.

  plate X Y R G B     the pixel (X, Y) shows a plate over the colour R G B:
                      0x141414 at 0.86 over it (within 6 per channel)
  bright X0 Y0 X1 Y1  some pixel of the box [X0, X1) x [Y0, Y1) is light
                      (every channel above 200): a scroll bar's thumb
  pixel X Y           prints the pixel's R G B (one screenshot)
  centred X0 Y0 X1 Y1 the pixels of the box that differ from its top-left
                      corner lie centred in it (within 3 px on each axis)
  dark X0 Y0 X1 Y1    no pixel of the box is light (no thumb shown)
  fill X Y R G B      the pixel (X, Y) is R G B (within 6 per channel)
  unlike X Y R G B    the pixel (X, Y) is no longer R G B
  content X0 Y0 X1 Y1 prints the box of the pixels that differ from its
                      top-left corner (one screenshot)
  thumb X0 Y0 X1 Y1   prints the first and last x of the light pixels in
                      the box (a horizontal thumb; one screenshot)
OUT.png beside the work folder keeps the last screenshot (MODE.png)."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_screen_check import Picture, bbox, close, light, unlike  # noqa: E402


def plate_over(under):
    return tuple(round(0x14 * 0.86 + c * 0.14) for c in under)


def test(shot, mode, a):
    if mode == 'plate':
        x, y, r, g, b = a
        want = plate_over((r, g, b))
        got = shot.px(x, y)
        return close(got, want, 6), f'pixel {got} at ({x}, {y}), expected {want}'
    if mode in ('fill', 'unlike'):
        x, y, r, g, b = a
        got = shot.px(x, y)
        same = close(got, (r, g, b), 6)
        return same == (mode == 'fill'), f'pixel {got} at ({x}, {y}), {mode} {(r, g, b)}'
    x0, y0, x1, y1 = a
    if mode in ('bright', 'dark'):
        box = bbox(shot, light(), (x0, y0, x1, y1))
        if box is not None:
            return mode == 'bright', f'a light pixel at ({box[0]}, {box[1]})'
        return mode == 'dark', f'no light pixel in {a}'
    corner = shot.px(x0, y0)
    box = bbox(shot, unlike(corner, 16), (x0, y0, x1, y1))
    if box is None:
        return False, f'nothing drawn in {a}'
    dx = (box[0] + box[2]) / 2 - (x0 + x1) / 2
    dy = (box[1] + box[3]) / 2 - (y0 + y1) / 2
    return abs(dx) <= 3 and abs(dy) <= 3, f'content {box} off the centre of {a} by ({dx}, {dy})'


def main():
    work, mode = sys.argv[1:3]
    args = [int(v) for v in sys.argv[3:]]
    if mode in ('pixel', 'content', 'thumb'):
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/overlay.ppm'], check=True)
        shot = Picture(f'{work}/overlay.ppm')
        if mode == 'pixel':
            print(*shot.px(*args))
            return
        x0, y0, x1, y1 = args
        if mode == 'content':
            box = bbox(shot, unlike(shot.px(x0, y0), 16), (x0, y0, x1, y1))
        else:
            box = bbox(shot, light(), (x0, y0, x1, y1))
        if box is None:
            sys.exit(f'{mode}: nothing in {args}')
        print(*(box if mode == 'content' else (box[0], box[2])))
        return
    deadline = time.monotonic() + float(os.environ.get('OVERLAY_WAIT', '60'))
    while True:
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/overlay.ppm'], check=True)
        shot = Picture(f'{work}/overlay.ppm')
        ok, why = test(shot, mode, args)
        if ok:
            break
        if time.monotonic() > deadline:
            subprocess.run(['convert', f'{work}/overlay.ppm', f'{work}/{mode}-failed.png'], check=True)
            print(f'{mode}: {why}')
            sys.exit(1)
        time.sleep(0.2)
    subprocess.run(['convert', f'{work}/overlay.ppm', f'{work}/{mode}.png'], check=True)


if __name__ == '__main__':
    main()
