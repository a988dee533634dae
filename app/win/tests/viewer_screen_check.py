#!/usr/bin/env python3
"""viewer_screen_check.py NAME WORK_DIR: waits (at most 60 s) until the screen
shows what NAME expects of the viewer, reading the screen with ImageMagick's
import. The page area is where the background colour 0x1E1E1E lies; pages are
compared with the program's own decode of the same files (velk-dev decode).
A NAME beginning with "first-" holds from the first frame: a page area that
shows anything else on the way fails at once. VIEWER_AREA ("left top right
bottom" on the screen) names the page area where pages may fill it;
VIEWER_SHOTS names a folder of screens recorded from before the window
appeared (PPM files in name order), read instead of the live screen.
Also the screen readers the other checkers share: pictures are numpy arrays,
so that a whole screen is searched in milliseconds, not seconds."""
import os
import subprocess
import sys
import time

try:
    import numpy as np
except ImportError:  # the Python first on PATH may lack numpy; the system's has it
    if os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3') and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

BACKGROUND = (0x1E, 0x1E, 0x1E)


def read_pnm(path):
    data = open(path, 'rb').read()
    if data.startswith(b'P7'):
        header, _, body = data.partition(b'ENDHDR\n')
        fields = dict(line.split(b' ', 1) for line in header.split(b'\n')[1:] if b' ' in line)
        w, h, depth = int(fields[b'WIDTH']), int(fields[b'HEIGHT']), int(fields[b'DEPTH'])
        return w, h, depth, body
    parts = data.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), 3, parts[4]


class Picture:
    def __init__(self, path):
        self.w, self.h, self.depth, self.data = read_pnm(path)
        # Rows of RGB as signed integers, so that differences do not wrap.
        self.rgb = np.frombuffer(self.data, np.uint8, self.w * self.h * self.depth) \
            .reshape(self.h, self.w, self.depth)[:, :, :3].astype(np.int16)

    def px(self, x, y):
        i = (y * self.w + x) * self.depth
        return tuple(self.data[i:i + 3])

    def area(self, area=None):
        x0, y0, x1, y1 = area or (0, 0, self.w, self.h)
        return self.rgb[y0:y1, x0:x1]


def close(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


# Pixel tests over a whole area at once: each takes an (h, w, 3) array and
# gives the mask of the pixels that pass.
def near(colour, tolerance):
    return lambda rgb: (np.abs(rgb - np.array(colour, np.int16)) <= tolerance).all(axis=-1)


def unlike(colour, tolerance):
    return lambda rgb: ~near(colour, tolerance)(rgb)


def none_of(*colours):
    """Pixels of none of the colours exactly."""
    return lambda rgb: ~np.logical_or.reduce([near(c, 0)(rgb) for c in colours])


def light(level=200):
    return lambda rgb: (rgb > level).all(axis=-1)


def mask_box(mask, x0=0, y0=0):
    """The bounding box (left, top, right, bottom) of a mask's true pixels."""
    rows, cols = np.flatnonzero(mask.any(axis=1)), np.flatnonzero(mask.any(axis=0))
    if rows.size == 0:
        return None
    return (x0 + int(cols[0]), y0 + int(rows[0]), x0 + int(cols[-1]) + 1, y0 + int(rows[-1]) + 1)


def bbox(shot, test, area=None):
    """The bounding box of the pixels of area (the whole screen by default)
    that pass test, one of the area tests above."""
    x0, y0, _, _ = area or (0, 0, shot.w, shot.h)
    return mask_box(test(shot.area(area)), x0, y0)


def count(shot, test, area=None, step=(1, 1)):
    """How many pixels of area (every step[0]-th column of every step[1]-th
    row) pass test."""
    sx, sy = step
    return int(test(shot.area(area)[::sy, ::sx]).sum())


def page_area(shot):
    if 'VIEWER_AREA' in os.environ:
        return tuple(int(v) for v in os.environ['VIEWER_AREA'].split())
    return bbox(shot, near(BACKGROUND, 0))


def content(shot, area):
    return bbox(shot, unlike(BACKGROUND, 0), area)


def fitted(area, iw, ih):
    """Fit to the window: a page larger than the area shrinks, a smaller one
    keeps its size; centred."""
    x0, y0, x1, y1 = area
    W, H = x1 - x0, y1 - y0
    s = min(1.0, W / iw, H / ih)
    w, h = round(iw * s), round(ih * s)
    left, top = x0 + round((W - w) / 2), y0 + round((H - h) / 2)
    return left, top, left + w, top + h


def neutral_plate(shot, area, found):
    rgb = shot.area(found)
    if (rgb.max(axis=-1) - rgb.min(axis=-1) > 6).any():
        return False
    cx, cy = (found[0] + found[2]) / 2, (found[1] + found[3]) / 2
    return abs(cx - (area[0] + area[2]) / 2) <= 3 and abs(cy - (area[1] + area[3]) / 2) <= 3


def compare_page(shot, box, ref, tolerance=2):
    """Samples a grid inside box; where the reference is uniform around the
    mapped point the screen must match it."""
    left, top, right, bottom = box
    checked = 0
    for gy in range(1, 10):
        for gx in range(1, 10):
            sx = left + (right - left) * gx // 10
            sy = top + (bottom - top) * gy // 10
            rx = min(ref.w - 1, int((sx - left + 0.5) * ref.w / (right - left)))
            ry = min(ref.h - 1, int((sy - top + 0.5) * ref.h / (bottom - top)))
            want = ref.px(rx, ry)
            around = [ref.px(min(max(rx + dx, 0), ref.w - 1), min(max(ry + dy, 0), ref.h - 1))
                      for dx in (-4, 0, 4) for dy in (-4, 0, 4)]
            if not all(close(n, want, 3) for n in around):
                continue
            got = shot.px(sx, sy)
            if not close(got, want, tolerance):
                return f'pixel {sx},{sy}: {got} against {want} of the decode at {rx},{ry}'
            checked += 1
    return None if checked >= 20 else f'only {checked} samples could be compared'


def near_box(a, b, slack=2):
    return all(abs(p - q) <= slack for p, q in zip(a, b))


def expect(name, shot, work):
    area = page_area(shot)
    if area is None:
        return 'no page area on the screen'
    if area[2] - area[0] < 200 or area[3] - area[1] < 150:
        return f'page area too small: {area}'
    found = content(shot, area)
    if name == 'background':
        # A page that failed shows only its problem plate: neutral greys
        # (the dark plate and its light text), centred in the page area.
        if found is None or neutral_plate(shot, area, found):
            return None
        return f'something is drawn over the background: {found}'
    if found is None:
        return 'nothing is drawn in the page area'
    if name == 'error_plate':
        # The page's problem plate alone: neutral greys, centred.
        return None if neutral_plate(shot, area, found) else f'no problem plate alone in the page area: {found}'
    if name in ('page1', 'page2', 'page1cw'):
        ref = Picture(f'{work}/' + {'page1': 'ref1', 'page2': 'ref2', 'page1cw': 'ref1cw'}[name] + '.pam')
        want = fitted(area, ref.w, ref.h)
        if not near_box(found, want):
            return f'page at {found}, expected {want}'
        return compare_page(shot, found, ref)
    if name == 'black_page':
        # A page of opaque black over all of VIEWER_AREA (a part of the page).
        if count(shot, unlike((0, 0, 0), 2), area) > 0:
            return f'the page area {area} is not all black'
        return None
    if name == 'page3':
        want = fitted(area, 200, 200)
        left, top, right, bottom = want
        if not near_box(found, (left, top, left + (right - left) // 2, bottom)):
            return f'opaque half at {found}, expected the left half of {want}'
        for gy in range(1, 5):
            y = top + (bottom - top) * gy // 5
            for x in (left + (right - left) // 5, right - (right - left) // 5):
                got = shot.px(x, y)
                exp = (255, 0, 255) if x < (left + right) // 2 else BACKGROUND
                if not close(got, exp, 2):
                    return f'pixel {x},{y}: {got} against {exp}'
        return None
    if name == 'spread_rtl':
        # Page 2 (turned upright: 200 x 300) on the left, page 1 (300 x 400) on the right,
        # both at one height.
        left, top, right, bottom = found
        middle = (top + bottom) // 2
        row = [shot.px(x, middle) != BACKGROUND for x in range(left, right)]
        gaps = []
        x = 0
        while x < len(row):
            if not row[x]:
                start = x
                while x < len(row) and not row[x]:
                    x += 1
                gaps.append((left + start, left + x))
            x += 1
        if len(gaps) != 1:
            return f'expected one gap between two pages, found {gaps}'
        g0, g1 = gaps[0]
        gap = g1 - g0
        h = bottom - top
        want_left_w, want_right_w = round(h * 200 / 300), round(h * 300 / 400)
        if abs((g0 - left) - want_left_w) > 2 or abs((right - g1) - want_right_w) > 2:
            return f'pages {g0 - left} and {right - g1} wide, expected {want_left_w} and {want_right_w}'
        want_gap = round(16 * int(os.environ.get('VIEWER_DPI', '96')) / 96)
        if abs(gap - want_gap) > 1:
            return f'gap of {gap} px, expected {want_gap}'
        err = compare_page(shot, (left, top, g0, bottom), Picture(f'{work}/ref2.pam'))
        return err or compare_page(shot, (g1, top, right, bottom), Picture(f'{work}/ref1.pam'))
    if name == 'spread_ltr':
        # Page 1 (300 x 400) on the left, page 3 (300 x 400) on the right, no
        # gap: one 600 x 400 spread fitted into the page area.
        want = fitted(area, 600, 400)
        if not near_box(found, want):
            return f'spread at {found}, expected {want}'
        left, top, right, bottom = found
        middle = (left + right) // 2
        err = compare_page(shot, (left, top, middle, bottom), Picture(f'{work}/ref1.pam'))
        return err or compare_page(shot, (middle, top, right, bottom), Picture(f'{work}/ref3.pam'))
    return f'unknown expectation {name}'


def screens(work):
    """The recorded screens in order, else the live screen every 0.2 s for 60 s."""
    recorded = os.environ.get('VIEWER_SHOTS')
    if recorded:
        for f in sorted(os.listdir(recorded)):
            yield os.path.join(recorded, f)
        return
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/shot.ppm'], check=True)
        yield f'{work}/shot.ppm'
        time.sleep(0.2)


def main():
    name, work = sys.argv[1], sys.argv[2]
    first = name.startswith('first-')
    wanted = name[len('first-'):] if first else name
    last, path = 'no screen', None
    for path in screens(work):
        shot = Picture(path)
        last = expect(wanted, shot, work)
        if last is None:
            subprocess.run(['convert', path, f'{work}/{name}.png'], check=False)
            return 0
        # Until the window paints, its page area shows the screen's black or
        # the background fill.
        area = page_area(shot)
        if first and area is not None and bbox(shot, none_of(BACKGROUND, (0, 0, 0)), area):
            break
    if path:
        subprocess.run(['convert', path, f'{work}/fail-{name}.png'], check=False)
    print(f'{name}: {last} (screen in {work}/fail-{name}.png)')
    return 1


if __name__ == '__main__':
    sys.exit(main())
