#!/usr/bin/env bash
# peer_bench.sh BUILD_DIR [RUNS [VIEWER...]]: the viewer beside the viewers a user would
# pick instead (qimgv, nsxiv, feh, mcomix, each when installed), on one X
# server of 1920 x 1080, every one started and driven the same way and its
# screen read by the same poller (pixel_poll at the window's centre, every
# 2 ms). The book is a folder of 2 MP JPEGs (1200 x 1700), each page of one
# colour; ours also opens it as a cbz. Per viewer and run:
#   start      launch to the first page on the screen; ours with the prefix's
#              wineserver already running (velkview, velkview-cbz) and without
#              (velkview-cold: the server ended first), beside Wine's own start
#              (a trivial winelib program launched the same way, to its exit)
#   first turn the first next-page key after the first page showed
#   turn       key to the next page on the screen, a second between keys
#              (the next pages decoded ahead), median of TURNS
#   burst      ten keys 20 ms apart: the last key to the tenth page
#   rss        peak resident memory after the turns (VmHWM)
# Runs interleave the viewers; the figures are medians over the runs, each
# beside its ratio to qimgv's in the same runs. The load average is printed
# at the start and the end: only the ratios mean anything on a shared machine.
# VIEWER... picks among velkview, velkview-cbz, velkview-cold and the peers
# (default: ours three ways and every installed peer).
# VELK_BENCH_SMOKE=1: one run, three turns, 40 pages. Never gates on a time.
set -euo pipefail
source "$(dirname "$0")/wine_bench_session.sh"
pages=500 turns=20
[ -n "${VELK_BENCH_SMOKE:-}" ] && { pages=40; turns=3; }

# Sixteen colours: no page of a burst of ten shares the colour of its last.
colours=(c02020 20c020 2020c0 c0c020 20c0c0 c020c0 808080 e08040 40e080 8040e0 e04080 80e040 4080e0 a0a020 20a0a0 a020a0)
colour_of() { echo "${colours[$(( ($1 - 1) % 16 ))]}"; }
mkdir pages
for i in $(seq 0 15); do convert -size 1200x1700 "xc:#${colours[$i]}" -quality 90 "c$i.jpg"; done
for n in $(seq 1 "$pages"); do ln "c$(( (n - 1) % 16 )).jpg" "pages/$(printf '%03d' "$n").jpg"; done
(cd pages && zip -q -0 -X ../book.cbz ./*.jpg)

# One X server for every viewer.
bench_display 1920x1080
printf '{ "layout": "single", "fit_window": "never", "page_sound": false }\n' >"$config/settings.json"
poll=$build/bench/pixel_poll
win_path() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }

# The largest visible window of the viewer (ours by its class, a peer by its
# process): its centre cx, cy; its process wpid.
find_window() {
  local best=0 w found
  if [[ $1 == velkview* ]]; then found=$(xdotool search --onlyvisible --class velkview 2>/dev/null)
  else found=$(xdotool search --onlyvisible --pid "$viewer_pid" 2>/dev/null); fi
  for w in $found; do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    if [ $((WIDTH * HEIGHT)) -gt "$best" ] && [ "$WIDTH" -gt 100 ]; then
      best=$((WIDTH * HEIGHT)) cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2)) win=$w
    fi
  done
  [ "$best" -gt 0 ] || return 1
  wpid=$(xdotool getwindowpid "$win" 2>/dev/null || true)
}
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b - a) / 10000}'; }

# launch NAME: starts the viewer, prints nothing; sets key (its next-page key).
launch() {
  case $1 in
    velkview) key=Right
      rm -f "$config/history.tsv" "$config/state.json"
      bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$(win_path pages/001.jpg)" >/dev/null 2>&1 & ;;
    velkview-cbz) key=Right
      rm -f "$config/history.tsv" "$config/state.json"
      bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$(win_path book.cbz)" >/dev/null 2>&1 & ;;
    velkview-cold) key=Right
      rm -f "$config/history.tsv" "$config/state.json"
      bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$(win_path pages/001.jpg)" >/dev/null 2>&1 & ;;
    qimgv) key=Right; qimgv pages/001.jpg >/dev/null 2>&1 & ;;
    nsxiv) key=n; nsxiv pages/*.jpg >/dev/null 2>&1 & ;;
    feh) key=Right; feh -S filename pages >/dev/null 2>&1 & ;;
    mcomix) key=Page_Down; HOME=$work/home mcomix pages/001.jpg >/dev/null 2>&1 & ;;
  esac
  viewer_pid=$!
}
stop() {
  if [[ $1 == velkview* ]]; then
    bash "$root/cmake/wine-run.sh" "$prefix" "$probe" close >/dev/null 2>&1 || true
  fi
  [ -n "${wpid:-}" ] && kill "$wpid" 2>/dev/null
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
  sleep 0.5
}
# press_until PAGE KEYS...: presses the keys (20 ms apart) and prints the
# milliseconds from the last press to PAGE's colour at the centre.
press_until() {
  local page=$1; shift
  "$poll" "$cx" "$cy" 20000 "$(colour_of "$page")" >poll.txt &
  local poller=$!
  sleep 0.05
  local pressed k
  for k in "$@"; do
    pressed=$(now_units)
    xdotool key "$k"
    [ $# -gt 1 ] && sleep 0.02
  done
  if wait "$poller"; then ms_between "$pressed" "$(cat poll.txt)"; else echo NA; fi
}

# One run of one viewer: "start first-turn turn burst rss" into results/NAME.
run_one() {
  local name=$1 launched seen
  # The cold start: no wineserver of the prefix running.
  if [ "$name" = velkview-cold ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
  fi
  launched=$(now_units)
  launch "$name"
  wpid=
  for _ in $(seq 1 600); do find_window "$name" && break; sleep 0.05; done
  "$poll" "$cx" "$cy" 120000 "$(colour_of 1)" >poll.txt || { stop "$name"; return; }
  seen=$(cat poll.txt)
  local start first all=() page=1 burst
  start=$(ms_between "$launched" "$seen")
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus "$win" >/dev/null 2>&1 || true
  sleep 1
  page=2
  first=$(press_until $page "$key")
  for _ in $(seq 1 "$turns"); do
    sleep 1
    page=$((page + 1))
    all+=("$(press_until $page "$key")")
  done
  sleep 1
  page=$((page + 10))
  burst=$(press_until $page $(for _ in $(seq 1 10); do echo "$key"; done))
  local rss=NA
  [ -n "${wpid:-}" ] && rss=$(awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$wpid/status" 2>/dev/null || echo NA)
  printf '%s %s %s %s %s\n' "$start" "$first" "$(printf '%s\n' "${all[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
    "$burst" "$rss" >>"results/$name"
  stop "$name"
}

viewers=(velkview velkview-cbz velkview-cold)
for peer in qimgv nsxiv feh mcomix; do command -v "$peer" >/dev/null && viewers+=("$peer"); done
[ $# -gt 2 ] && viewers=("${@:3}")
mkdir -p results home
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg); ${pages} pages, ${turns} turns a run, ${runs} runs"
wine_start=()
for run in $(seq 1 "$runs"); do
  # Wine's own start: a trivial winelib program, launch to exit.
  t0=$(now_units)
  bash "$root/cmake/wine-run.sh" "$prefix" "$build/win/app/win/arg_echo.exe.so" x >/dev/null 2>&1 || true
  wine_start+=("$(ms_between "$t0" "$(now_units)")")
  for name in "${viewers[@]}"; do run_one "$name"; done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Wine's own start (trivial winelib program): $(printf '%s\n' "${wine_start[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms"

median_col() { awk -v c="$2" '$c != "NA" {print $c}' "results/$1" 2>/dev/null | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "NA"}'; }
printf '%-13s %10s %10s %10s %10s %8s   ratios to qimgv (start, turn, burst)\n' viewer start_ms first_ms turn_ms burst_ms rss_MB
for name in "${viewers[@]}"; do
  [ -f "results/$name" ] || { echo "$name: never showed its first page"; continue; }
  s=$(median_col "$name" 1) f=$(median_col "$name" 2) t=$(median_col "$name" 3) b=$(median_col "$name" 4) r=$(median_col "$name" 5)
  ratios=
  if [ -f results/qimgv ]; then
    ratios=$(awk -v s="$s" -v t="$t" -v b="$b" -v qs="$(median_col qimgv 1)" -v qt="$(median_col qimgv 3)" \
      -v qb="$(median_col qimgv 4)" 'function r(a, q) {return (a == "NA" || q == "NA" || q == 0) ? "NA" : sprintf("%.2f", a / q)}
      BEGIN {print r(s, qs), r(t, qt), r(b, qb)}')
  fi
  printf '%-13s %10s %10s %10s %10s %8s   %s\n' "$name" "$s" "$f" "$t" "$b" "$r" "$ratios"
done
