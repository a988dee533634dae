#!/usr/bin/env bash
# preupload_bench.sh BUILD_DIR [RUNS]: a page turn under Wine on a private X
# server, timed in the frame-timing log (VELKKIT_FRAMES) from the key's
# handling (WM_KEYDOWN) to the end of the first viewer frame after it (its
# present), in a book of 3000 x 4000 JPEGs whose next page is decoded before
# each Right. The same turns run twice in one run of this script: with the
# pre-upload (the next spread's textures made by the render thread while the
# reader looks at the page), then with it off (VELKVIEW_NO_PREUPLOAD, the
# painter uploads the page when it draws it). Prints both medians and their
# ratio (medians over the turns, a session's first turn left out); goal:
# the pre-uploaded turn presents within one 16 ms frame.
# VELK_BENCH_SMOKE=1: one turn each. Never gates on a time.
set -euo pipefail
source "$(dirname "$0")/wine_bench_session.sh"

colours=(c02020 20c020 2020c0 c0c020 20c0c0 c020c0 808080 e08040)
mkdir pages
for i in $(seq 0 7); do convert -size 3000x4000 "xc:#${colours[$i]}" -quality 90 "c$i.jpg"; done
turns=$((runs + 1))  # the first one is left out
for n in $(seq 1 $((turns + 1))); do ln "c$(( (n - 1) % 8 )).jpg" "pages/$(printf '%02d' "$n").jpg"; done
(cd pages && zip -q -0 -X ../book.cbz ./*.jpg)

bench_display
printf '{ "layout": "single", "fit_window": "never", "page_sound": false }\n' >"$config/settings.json"
frames=$work/frames.log
marks=$work/marks.txt
: >"$marks"

# session MODE [ENV...]: one viewer with its own frame log, `turns` turns of Right.
session() {
  local mode=$1
  shift
  rm -f "$config/history.tsv" "$config/state.json" "$frames"
  env "$@" VELKKIT_FRAMES="$frames" bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/book.cbz" \
    >/dev/null 2>&1 &
  viewer_pid=$!
  for _ in $(seq 1 1200); do [ "$(frame_count)" -gt 0 ] && break; sleep 0.1; done
  xdotool search --class velkview windowactivate --sync %@ >/dev/null 2>&1 || true
  settle
  for _ in $(seq 1 "$turns"); do
    sleep 2  # the cache plan decodes the next page, the render thread uploads it
    settle
    echo "$mode $(wc -l <"$frames")" >>"$marks"
    xdotool key Right 2>/dev/null || true
    settle
  done
  cp "$frames" "$work/frames-$mode.log"
  bash "$root/cmake/wine-run.sh" "$prefix" "$probe" close >/dev/null 2>&1 || kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
}
session preuploaded
session direct VELKVIEW_NO_PREUPLOAD=1

python3 - "$work" "$marks" <<'PY'
import re
import sys

work, marks = sys.argv[1], [m.split() for m in open(sys.argv[2]).read().splitlines()]
entry = re.compile(r'\s*([\d.]+) (\S+) (\S+) (.*)')


def parsed(line):
    m = entry.match(line)
    if not m:
        return None
    start, what, cls, rest = m.groups()
    nums = [float(v) for v in re.findall(r'[\d.]+', rest)]
    end = float(start) + (sum(nums[1:]) if what == 'frame' else nums[0])
    return float(start), what, cls, end, nums


modes = ('preuploaded', 'direct')
times, handled, draws = ({m: [] for m in modes} for _ in range(3))
lost = {m: 0 for m in modes}
logs = {}
for mode, first in marks:
    if mode not in logs:
        # A session's first turn is left out: its page was decoded while the
        # viewer started, not while the reader looked at the one before.
        logs[mode] = open(f'{work}/frames-{mode}.log').read().splitlines()
        continue
    lines = logs[mode]
    after = [p for p in (parsed(l) for l in lines[int(first):]) if p and p[2] == 'VelkView.Viewer']
    keys = [p for p in after if p[1] == 'msg0100']
    if not keys:
        lost[mode] += 1
        continue
    shown = [p for p in after if p[1] == 'frame' and p[0] >= keys[0][0]]
    if shown:
        times[mode].append(shown[0][3] - keys[0][0])
        handled[mode].append(keys[0][4][0])
        draws[mode].append(sum(shown[0][4][1:]))


def median(v):
    v = sorted(v)
    return v[len(v) // 2] if v else float('nan')


print('turn\tkey -> present\tWM_KEYDOWN handled in\tthe next frame\tturns\tkeys under 1 ms (not logged)')
for m in modes:
    print(f'{m}\t{median(times[m]):.2f} ms\t{median(handled[m]):.2f} ms\t{median(draws[m]):.2f} ms\t'
          f'{len(times[m])}\t{lost[m]}')
a, b = median(times['preuploaded']), median(times['direct'])
print(f'ratio preuploaded / direct: {a / b:.3f}' if b == b and b > 0 else 'ratio: no direct turn timed')
print(f'goal: the pre-uploaded turn within one 16 ms frame: {a:.2f} ms')
PY
