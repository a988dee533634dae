# wine_bench_session.sh: sourced by the Wine benchmarks with BUILD_DIR [RUNS]
# as their arguments. Sets build, runs (1 with VELK_BENCH_SMOKE=1), root and a
# fresh work folder as the current one (removed at exit, with the X server
# and any `viewer_pid`). bench_display [WxH] then starts a private X server
# (1280x800 unless given) on the build's Windows-test prefix and sets prefix,
# viewer, probe and config (the program's settings folder). It also gives frame_count and settle (over the
# frame-timing log $frames), now_units and centre.
build=$(cd "$1" && pwd)
runs=${2:-5}
[ -n "${VELK_BENCH_SMOKE:-}" ] && runs=1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
bench_cleanup() {
  set +e
  [ -n "${viewer_pid:-}" ] && kill "$viewer_pid" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
  return 0
}
trap bench_cleanup EXIT
cd "$work"

bench_display() {
  prefix=$build/win/wineprefix
  bash "$root/cmake/wine-prefix.sh" "$prefix"
  mkfifo displayfd
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp 3>displayfd >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 30 display <displayfd
  export DISPLAY=:$display VELK_USE_DISPLAY=1 VELKVIEW_NO_DIALOG=1
  viewer=$build/win/app/win/velkview.exe.so
  probe=$build/win/app/win/viewer_probe.exe.so
  config="$prefix/drive_c/users/$(whoami)/AppData/Roaming/VelkView"
  mkdir -p "$config"
}

# frame_count: the viewer frames in the frame-timing log $frames so far.
frame_count() { awk '/ frame VelkView.Viewer / {n++} END {print n + 0}' "$frames" 2>/dev/null || echo 0; }
# settle: waits until the viewer has drawn no frame for half a second.
settle() {
  local before=-1 now
  for _ in $(seq 1 100); do
    now=$(frame_count)
    [ "$now" = "$before" ] && return 0
    before=$now
    sleep 0.5
  done
}

# now_units: the time now in FILETIME units (100 ns since 1601), as the
# frame-timing log and pixel_poll count it; centre: sets cx and cy.
now_units() { echo $(( $(date +%s%N) / 100 + 116444736000000000 )); }
centre() {  # the viewer window's centre on the screen: "X Y"
  local best=0 w
  for w in $(xdotool search --onlyvisible --class velkview 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ $((WIDTH * HEIGHT)) -gt "$best" ]; then best=$((WIDTH * HEIGHT)) cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2)); fi
  done
  [ "$best" -gt 0 ]
}
