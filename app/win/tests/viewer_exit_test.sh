#!/usr/bin/env bash
# viewer_exit_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so PANIC_PROBE.exe.so WORK_DIR [RUNS]
# How the viewer ends, on a private X server: bare starts closed with
# WM_CLOSE, in a loop beside busy processors, each exiting 0 (never killed
# after its end) with its log lines in velkview.log and no run marker left;
# a viewer killed with SIGKILL and a program that failed with fatal are
# reported by the next start; a missing path without dialogs exits 1.
set -euo pipefail
prefix=$(realpath "$1") viewer=$(realpath "$2") probe=$(realpath "$3") panic=$(realpath "$4")
work=$(realpath -m "$5") runs=${6:-8}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"

fifo=$work/displayfd
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
pid=
burners=()
cleanup() {
  set +e
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  for b in "${burners[@]}"; do kill "$b" 2>/dev/null; done
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
}
trap cleanup EXIT
read -r -t 30 display <"$fifo"
export DISPLAY=:$display VELK_USE_DISPLAY=1 VELKVIEW_NO_DIALOG=1
export WINEPREFIX=$prefix WINEDEBUG=-all
user=$(whoami)
config="$prefix/drive_c/users/$user/AppData/Roaming/VelkView"
config_win="C:\\users\\$user\\AppData\\Roaming\\VelkView"
mkdir -p "$config"
rm -f "$config"/velkview*.log "$config"/velkview-*.running "$config/state.json"
# A broken settings file: every start logs its warning before the log has a
# path, so the line shows that those early lines reach the file too.
printf '{ broken' >"$config/settings.json"

fail() { echo "FAIL: $*"; [ -f "$config/velkview.log" ] && tail -n 20 "$config/velkview.log"; exit 1; }
window_of() { xdotool search --class velkview 2>/dev/null | head -n 1; }
start() {  # start ARGS...: the viewer in the background, its window found
  bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$@" >"$work/viewer.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    [ -n "$(window_of)" ] && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$work/viewer.out"; fail "the viewer ended before its window"; }
    sleep 0.1
  done
  fail "no viewer window"
}
stop() {  # closes the viewer with WM_CLOSE; it must end with code 0
  bash "$root/cmake/wine-run.sh" "$prefix" "$probe" close >/dev/null
  local code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" = 0 ] || { cat "$work/viewer.out"; fail "the viewer ended with $code"; }
}
count() { grep -c -- "$1" "$config/velkview.log" 2>/dev/null || true; }
markers() { find "$config" -maxdepth 1 -name 'velkview-*.running' | wc -l; }

# --- bare starts, closed, beside busy processors ----------------------------
for _ in $(seq 1 "$(nproc)"); do
  (while :; do :; done) &
  burners+=($!)
done
for i in $(seq 1 "$runs"); do
  start
  stop
  [ "$(count 'warning	settings	settings.json')" = "$i" ] || fail "run $i: the settings warning is not in the log"
  [ "$(markers)" = 0 ] || fail "run $i left its marker"
done
for b in "${burners[@]}"; do kill "$b" 2>/dev/null; done
burners=()
echo "bare starts: $runs clean exits"
[ "$(count 'notice	notice')" = 0 ] || fail "a clean run was reported as dead"
# A save queued by the close (the window placement of a never-fit viewer)
# is on the disk once the process has ended.
printf '{ "fit_window": "never" }' >"$config/settings.json"
start
stop
grep -q '"window"' "$config/state.json" 2>/dev/null || fail "the state saved at the close is not on disk"
echo "state saved at close: ok"

# --- a killed viewer --------------------------------------------------------
start
unix_pid=$(xdotool getwindowpid "$(window_of)")
kill -9 "$unix_pid"
wait "$pid" || true
pid=
[ "$(markers)" = 1 ] || fail "the killed run left no marker"
start
for _ in $(seq 1 600); do
  [ "$(count "VelkView didn't close properly last time.")" = 1 ] && break
  sleep 0.1
done
[ "$(count "VelkView didn't close properly last time.")" = 1 ] || fail "the dead run was not reported"
stop
[ "$(markers)" = 0 ] || fail "the killed run's marker is still there"
echo "killed run: reported"

# --- a failed program -------------------------------------------------------
code=0
bash "$root/cmake/wine-run.sh" "$prefix" "$panic" "$config_win" >"$work/panic.out" 2>&1 || code=$?
[ "$code" != 0 ] || fail "the panic probe did not fail"
grep -q "	error	app	panic on thread 'panicker': panicked at .*panic_log\|	error	app	panic on thread 'panicker': panicked at " \
  "$config/velkview.log" || fail "no panic line"
grep "panic on thread 'panicker'" "$config/velkview.log" | grep -q "the probe's broken invariant\\\\nopen: \\\\n0: " ||
  fail "the panic line lacks its message, open note or backtrace"
start
for _ in $(seq 1 600); do
  grep -q "didn't close properly last time. panic on thread 'panicker'" "$config/velkview.log" && break
  sleep 0.1
done
grep -q "didn't close properly last time. panic on thread 'panicker'" "$config/velkview.log" ||
  fail "the notice does not quote the panic"
stop
echo "failed program: reported with its panic"

# --- a missing path without dialogs -----------------------------------------
code=0
bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$work/missing.cbz" >"$work/missing.out" 2>&1 || code=$?
[ "$code" = 1 ] || fail "a missing path ended with $code"
[ -z "$(window_of)" ] || fail "a window is left"
[ "$(markers)" = 0 ] || fail "the failed start left its marker"
echo "missing path: exit 1"
echo "PASS"
