#!/usr/bin/env python3
"""render_screen_check.py NAME WORK_DIR: waits (at most 60 s) until the screen
shows what NAME expects of the page renderer, read with ImageMagick's import.
The page area is where the background colour 0x1E1E1E lies. The page is 200 x
200 pixels, its left half opaque magenta and its right half transparent: the
GPU draws the right half over the white fill, GDI over the background.
  gpu_fill   magenta beside white: the GPU drew the page
  gdi_fill   magenta beside the background: GDI painted it
  empty      no page at all, the background only
  opaque     a page without transparency (page 1 of the book) is shown
  no_caption the GPU drew the page, and the page area left of it holds no
             text: the file-name caption is not drawn
  caption    the same with the caption's text there; both also need text in
             the title bar above the page area
  ramp       the 20000 x 5000 ramp below is drawn, at any zoom
  join       the ramp at 100 %: along the middle row, column
             after column, the image's own columns in order, across its
             column 10000 where the two textures meet (red = x % 32 x 8,
             green = x / 32 % 256, blue 128)"""
import subprocess
import sys
import time

BACKGROUND = (0x1E, 0x1E, 0x1E)
MAGENTA = (0xFF, 0x00, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)


def shot(work):
    path = f'{work}/shot.ppm'
    subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{path}'], check=True)
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]


def close(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def ramp_problem(name, w, h, px):
    # The ramp's pixels: blue 128 and red a multiple of 8.
    ramp = lambda p: abs(p[2] - 128) <= 2 and min(p[0] % 8, 8 - p[0] % 8) <= 1
    y = h // 2
    xs = [x for x in range(w) if ramp(px(x, y))]
    if len(xs) < 200:
        return 'no ramp on the middle row'
    if name == 'ramp':
        return None
    # 200 columns each side of the middle, clear of the scroll bars.
    first = (xs[0] + xs[-1]) // 2 - 200
    columns = [px(x, y)[1] * 32 + (px(x, y)[0] + 1) // 8 for x in range(first, first + 400)]
    mixed = [x for x in range(first, first + 400) if not ramp(px(x, y))]
    if mixed:
        return f'screen x {mixed[0]} is {px(mixed[0], y)}, no column of the ramp'
    join = 10000 % 8192
    if join not in columns[1:-1]:
        return f'the join is not on the screen (columns {columns[0]} to {columns[-1]})'
    for i in range(1, len(columns)):
        if (columns[i] - columns[i - 1]) % 8192 != 1:
            return f'columns {columns[i - 1]} then {columns[i]} at screen x {first + i}'
    return None


def expect(name, w, h, data):
    px = lambda x, y: tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3])
    if name in ('ramp', 'join'):
        return ramp_problem(name, w, h, px)
    rows = range(0, h, 4)
    background = [(x, y) for y in rows for x in range(0, w, 4) if px(x, y) == BACKGROUND]
    if not background:
        return 'no page area'
    magenta = [(x, y) for y in rows for x in range(0, w, 4) if close(px(x, y), MAGENTA)]
    other = [(x, y) for y in rows for x in range(0, w, 4)
             if px(x, y) != BACKGROUND and not close(px(x, y), MAGENTA) and not close(px(x, y), WHITE)]
    if name == 'empty':
        return None if not magenta else f'{len(magenta)} magenta samples'
    if name == 'opaque':
        return None if len(other) > 100 and not magenta else 'no opaque page'
    if not magenta:
        return 'no magenta half'
    if name in ('no_caption', 'caption'):
        return caption_problem(name, px, background, magenta)
    x0 = min(x for x, _ in magenta)
    x1 = max(x for x, _ in magenta)
    ys = sorted(y for _, y in magenta)
    y = ys[len(ys) // 2]
    # The right half of the page begins where magenta ends.
    right = [px(x, y) for x in range(x1 + 6, x1 + 6 + (x1 - x0) - 8)]
    want = WHITE if name == 'gpu_fill' else BACKGROUND
    bad = [p for p in right if not close(p, want)]
    return None if right and not bad else f'right half {bad[:3]} is not {want}'


def text_pixels(px, xs, ys):
    return sum(1 for y in ys for x in xs if sum(px(x, y)) > 3 * 0x70)


def caption_problem(name, px, background, magenta):
    # The page area is the window's band of background colour; the caption
    # lies at its top left, before the page's left edge.
    left = min(x for x, _ in background)
    top = min(y for _, y in background)
    page_left = min(x for x, _ in magenta)
    page_top = min(y for _, y in magenta)
    title = text_pixels(px, range(left, page_left), range(max(top - 40, 0), top - 4))
    if title < 10:
        return f'{title} text pixels in the title bar'
    caption = text_pixels(px, range(left + 2, page_left), range(top + 2, page_top + 60))
    if name == 'no_caption':
        return None if caption == 0 else f'{caption} caption pixels before the warm-up'
    return None if caption >= 10 else f'{caption} caption pixels'


def main():
    name, work = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + 60
    while True:
        w, h, data = shot(work)
        problem = expect(name, w, h, data)
        if problem is None:
            return 0
        if time.monotonic() > deadline:
            print(f'{name}: {problem}')
            return 1
        time.sleep(0.2)


if __name__ == '__main__':
    sys.exit(main())
