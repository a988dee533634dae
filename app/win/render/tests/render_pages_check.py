#!/usr/bin/env python3
"""render_pages_check.py NAME WORK_DIR: waits (at most 60 s) until the screen
shows what NAME expects, read with ImageMagick's import; the page area is
where the background colour 0x1E1E1E lies and a 300 x 400 page is fitted
into it.
  REF          the page as REF.ppm shows it (upright-6, inverted, ...)
  REF_for_2s   REF on every reading for two seconds, from now"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests'))
from viewer_screen_check import Picture, compare_page, content, fitted, near_box, page_area  # noqa: E402


def shot(work):
    subprocess.run(['import', '-window', 'root', '-depth', '8', f'ppm:{work}/shot.ppm'], check=True)
    return Picture(f'{work}/shot.ppm')


def expect(reference, screen, work):
    area = page_area(screen)
    if area is None:
        return 'no page area on the screen'
    found = content(screen, area)
    if found is None:
        return 'nothing is drawn in the page area'
    ref = Picture(f'{work}/{reference}.ppm')
    want = fitted(area, ref.w, ref.h)
    if not near_box(found, want):
        return f'page at {found}, expected {want}'
    return compare_page(screen, found, ref, tolerance=6)


def main():
    name, work = sys.argv[1], sys.argv[2]
    save = name
    if name.endswith('_for_2s'):
        reference = name[:-len('_for_2s')]
        end = time.monotonic() + 2
        readings = 0
        while time.monotonic() < end or readings < 3:
            screen = shot(work)
            problem = expect(reference, screen, work)
            readings += 1
            if problem:
                subprocess.run(['convert', f'{work}/shot.ppm', f'{work}/fail-{save}.png'], check=False)
                print(f'{name}: reading {readings}: {problem}')
                return 1
        subprocess.run(['convert', f'{work}/shot.ppm', f'{work}/{save}.png'], check=False)
        return 0
    deadline = time.monotonic() + 60
    while True:
        screen = shot(work)
        problem = expect(name, screen, work)
        if problem is None:
            subprocess.run(['convert', f'{work}/shot.ppm', f'{work}/{save}.png'], check=False)
            return 0
        if time.monotonic() > deadline:
            subprocess.run(['convert', f'{work}/shot.ppm', f'{work}/fail-{save}.png'], check=False)
            print(f'{name}: {problem} (screen in {work}/fail-{save}.png)')
            return 1
        time.sleep(0.2)


if __name__ == '__main__':
    sys.exit(main())
