# wine_bench_session.sh: sourced by the Wine benchmarks with BUILD_DIR [RUNS]
# as their arguments. Sets build, runs (1 with VELK_BENCH_SMOKE=1), root and a
# fresh work folder as the current one (removed at exit, with the X server
# and any `viewer_pid`). bench_display then starts a private X server on the
# build's Windows-test prefix and sets prefix, viewer, probe and config (the
# program's settings folder).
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
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>displayfd >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 30 display <displayfd
  export DISPLAY=:$display VELK_USE_DISPLAY=1 VELKVIEW_NO_DIALOG=1
  viewer=$build/win/app/win/velkview.exe.so
  probe=$build/win/app/win/viewer_probe.exe.so
  config="$prefix/drive_c/users/$(whoami)/AppData/Roaming/VelkView"
  mkdir -p "$config"
}
