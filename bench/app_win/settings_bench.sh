#!/usr/bin/env bash
# settings_bench.sh BUILD_DIR [RUNS]: the settings window and the settings it
# applies, timed under Wine on a private X server from the frame-timing log
# (VELKKIT_FRAMES) of one viewer run driven by real keys. Each run times:
#   open     the settings window's first logged message (its first WM_SIZE,
#            from creation) to its first frame drawn (goal 250 ms)
#   turn     a plain page turn: the key's handling to the next viewer frame
#   scale    the settings window's Enter that chose another interface size
#            (the code-3 record sent) to the viewer's next frame, and over
#            the turn (goal: within two frames, 33 ms)
#   fade     the Enter that chose another theme to the last frame of the
#            viewer's cross-fade, and over its 250 ms
# VELK_BENCH_SMOKE=1: one run. Times only, never a verdict.
set -euo pipefail
source "$(dirname "$0")/wine_bench_session.sh"

convert -size 1600x1200 xc:'#2080c0' p1.png
convert -size 1600x1200 xc:'#c04020' p2.png
zip -q -0 -X book.zip p1.png p2.png

bench_display
export WINEPREFIX=$prefix WINEDEBUG=-all
rm -f "$config/state.json" "$config/history.tsv"
printf '{ "language": "en", "theme": "dark", "ui_scale": 100, "book_end": "wrap" }\n' >"$config/settings.json"
probe() { bash "$root/cmake/wine-run.sh" "$prefix" "$probe" "$@" | tr -d '\r'; }

frames=$work/frames.log
VELKKIT_FRAMES=$frames bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/book.zip" >viewer.out 2>&1 &
viewer_pid=$!
for _ in $(seq 1 600); do [ "$(frame_count)" -gt 0 ] && break; sleep 0.1; done
settle

open_settings() {
  xdotool key ctrl+comma
  for _ in $(seq 1 100); do [[ $(probe settings) == *" 1" ]] && return 0; sleep 0.05; done
  echo "no settings window"; exit 1
}
choose() {  # choose QUERY KEY: the row's list opened from the search, KEY, Enter
  xdotool key ctrl+f
  xdotool type --delay 10 "$1"
  xdotool key Tab Tab Tab Return "$2" Return
}

marks=$work/marks.txt
: >"$marks"
mark() { echo "$1 $(wc -l <"$frames")" >>"$marks"; }  # mark NAME: the log's length before NAME
for run in $(seq 1 "$runs"); do
  mark turn
  xdotool key Right
  settle
  mark open
  open_settings
  settle
  mark scale
  choose "interface size" "$([ $(( run % 2 )) = 1 ] && echo Down || echo Up)"  # 100% <-> 125%
  settle
  xdotool key Escape
  settle
  mark open
  open_settings
  settle
  mark fade
  choose theme "$([ $(( run % 2 )) = 1 ] && echo Down || echo Up)"  # dark <-> light
  settle
  xdotool key Escape
  settle
done
probe close >/dev/null
wait "$viewer_pid" || true
viewer_pid=

python3 - "$frames" "$marks" <<'EOF'
import re
import sys

lines = open(sys.argv[1]).read().splitlines()
marks = [(m.split()[0], int(m.split()[1])) for m in open(sys.argv[2]).read().splitlines()]
entry = re.compile(r'\s*([\d.]+) (\S+) (\S+) (.*)')


def parsed(i):
    m = entry.match(lines[i])
    if not m:
        return None
    start, what, cls, rest = m.groups()
    nums = [float(v) for v in re.findall(r'[\d.]+', rest)]
    end = float(start) + (sum(nums[1:]) if what == 'frame' else nums[0])
    return float(start), what, cls, end


rows = {'open': [], 'turn': [], 'scale': [], 'fade': []}
ends = [m[1] for m in marks[1:]] + [len(lines)]
for (name, first), last in zip(marks, ends):
    span = [p for p in (parsed(i) for i in range(first, last)) if p]
    later = [p for p in (parsed(i) for i in range(first, len(lines))) if p]
    if name == 'open':
        # From the window's first message (its WM_SIZE at creation) to its first frame.
        made = [p for p in span if p[2] == 'VelkView.SettingsWindow' and p[1] != 'frame']
        drawn = [p for p in span if p[2] == 'VelkView.SettingsWindow' and p[1] == 'frame']
        if made and drawn:
            rows[name].append(drawn[0][3] - made[0][0])
        continue
    # The key that turned the page, or the settings window's last key (the Enter that chose).
    cls = 'VelkView.Viewer' if name == 'turn' else 'VelkView.SettingsWindow'
    keys = [p for p in span if p[1] == 'msg0100' and p[2] == cls]
    if not keys:
        continue
    key = keys[0] if name == 'turn' else keys[-1]
    shown = [p for p in later if p[1] == 'frame' and p[2] == 'VelkView.Viewer' and p[0] >= key[0]]
    if not shown:
        continue
    if name == 'fade':
        # The cross-fade's frames follow each other; the first pause ends it.
        run = [shown[0]]
        for f in shown[1:]:
            if f[0] - run[-1][3] > 200:
                break
            run.append(f)
        rows[name].append(run[-1][3] - key[0])
    else:
        rows[name].append(shown[0][3] - key[0])


def median(v):
    v = sorted(v)
    return v[len(v) // 2] if v else float('nan')


turn = median(rows['turn'])
for name, v in rows.items():
    print(name, ' '.join(f'{t:.1f}' for t in v))
print('what\truns\tmedian ms\tratio')
print(f"open\t{len(rows['open'])}\t{median(rows['open']):.1f}\t{median(rows['open']) / 250:.2f} of 250 ms")
print(f"turn\t{len(rows['turn'])}\t{turn:.1f}\t1.00")
print(f"scale\t{len(rows['scale'])}\t{median(rows['scale']):.1f}\t{median(rows['scale']) / turn:.2f} of the turn, "
      f"{median(rows['scale']) / 33.3:.2f} of two frames")
print(f"fade\t{len(rows['fade'])}\t{median(rows['fade']):.1f}\t{median(rows['fade']) / 250:.2f} of 250 ms")
EOF
