#!/usr/bin/env python3
"""viewer_info_check.py WORK_DIR LEFT TOP RIGHT BOTTOM DPI LINE OUT.png: waits
(at most 60 s) until the screen shows the info panel drawn in the rectangle
LEFT,TOP - RIGHT,BOTTOM (screen pixels): one background colour over most of
it, unlike the page area's beside it; a line along its left edge; the title
inked in the header and rows inked below it; a line along its top edge when
LINE is 1, none when 0. OUT.png keeps the last screenshot."""
import os
import subprocess
import sys
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_screen_check import Picture, close, count, unlike  # noqa: E402


def ink(shot, bg, x0, y0, x1, y1):
    """Pixels far from the background in the area."""
    return count(shot, unlike(bg, 40), (x0, y0, x1, y1))


def verdict(shot, left, top, right, bottom, dpi, line):
    s = dpi / 96
    inner = [tuple(p) for p in shot.area((left + 3, top + 3, right - 3, bottom - 3))[::3, ::3].reshape(-1, 3).tolist()]
    bg, most = Counter(inner).most_common(1)[0]
    if most < len(inner) * 0.6:
        return f'no panel background: the commonest colour {bg} covers {most} of {len(inner)}'
    page = shot.px(left - 4, bottom - 4)
    if close(page, bg, 6):
        return f'the panel background {bg} is the page area\'s'
    rows = range(top + int(60 * s), bottom - int(60 * s))
    edge = sum(1 for y in rows if not close(shot.px(left, y), bg, 4) or not close(shot.px(left + 1, y), bg, 4))
    if edge < len(rows) * 0.9:
        return f'no line along the left edge: {edge} of {len(rows)} rows'
    title = ink(shot, bg, left + int(16 * s), top + int(8 * s), left + int(240 * s), top + int(50 * s))
    if title < 40 * s * s:
        return f'no title in the header: {title} inked pixels'
    body = ink(shot, bg, left + int(16 * s), top + int(60 * s), right - int(16 * s), top + int(260 * s))
    if body < 300 * s * s:
        return f'no rows below the header: {body} inked pixels'
    span = range(left + 4, right - 4)
    top_line = sum(1 for x in span if not close(shot.px(x, top), bg, 4))
    if line and top_line < len(span) * 0.9:
        return f'no line along the top edge: {top_line} of {len(span)}'
    if not line and top_line > len(span) * 0.1:
        return f'a line along the top edge where the band is hidden: {top_line} of {len(span)}'
    return None


def main():
    work = sys.argv[1]
    left, top, right, bottom, dpi, line = (int(v) for v in sys.argv[2:8])
    out = sys.argv[8]
    deadline = time.monotonic() + 60
    while True:
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/info.ppm'], check=True)
        wrong = verdict(Picture(f'{work}/info.ppm'), left, top, right, bottom, dpi, line)
        if wrong is None or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    subprocess.run(['convert', f'{work}/info.ppm', out], check=True)
    if wrong:
        print(f'info panel at {left},{top} - {right},{bottom}: {wrong}')
        sys.exit(1)


if __name__ == '__main__':
    main()
