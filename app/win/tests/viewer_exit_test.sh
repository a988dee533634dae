#!/usr/bin/env bash
# viewer_exit_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so PANIC_PROBE.exe.so WORK_DIR [RUNS]
# How the viewer ends, on a private X server: bare starts closed with
# WM_CLOSE, in a loop beside busy processors, each exiting 0 (never killed
# after its end) with its log lines in velkview.log and no run marker left;
# a viewer killed with SIGKILL (the notice seen on the screen) and a program
# that failed with fatal are reported by the next start; a missing path without dialogs exits 1; a
# reading record still waiting for its timer is saved by the close; Restart
# starts the program again at the page shown, the page its argument and the
# first process named in its environment, as /proc shows them.
set -euo pipefail
prefix=$(realpath "$1") viewer=$(realpath "$2") probe=$(realpath "$3") panic=$(realpath "$4")
work=$(realpath -m "$5") runs=${6:-8}

source "$(dirname "$0")/viewer_session.sh"
burners=()
session_on_cleanup() {
  for b in "${burners[@]}"; do kill "$b" 2>/dev/null; done
  rm -f "$config/keys.json"
}
session_on_failure() { [ -f "$config/velkview.log" ] && tail -n 20 "$config/velkview.log"; }
session_begin
rm -f "$config"/velkview*.log "$config"/velkview-*.running
# A broken settings file: every start logs its warning before the log has a
# path, so the line shows that those early lines reach the file too.
printf '{ broken' >"$config/settings.json"

fail() { echo "FAIL: $*"; session_on_failure; exit 1; }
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

# --- a reading record and a restart ----------------------------------------
printf '{ "layout": "single" }' >"$config/settings.json"
# This test's own keys: Restart on F9.
printf '{ "platform": "windows", "keys": { "Restart": ["F9"] } }\n' >"$config/keys.json"
book="$work/book"
mkdir -p "$book"
for i in 1 2 3; do convert -size 64x64 xc:'#33aa55' "$book/p$i.png"; done
turn_to() { key_until_title Right "$1" || fail "the page never turned"; }  # turn_to NAME
start "$book"
title_shows p1.png
turn_to p2.png
# Closed at once, well inside the record's two-second save delay.
stop
grep -qF "p2.png" "$config/history.tsv" 2>/dev/null || { cat "$config/history.tsv" 2>&1; fail "the record waiting at the close was not saved"; }
echo "record saved at close: ok"

# The book reopens at the record; Restart from page 3 comes back there.
session_keep_history=1
start "$book"
title_shows p2.png
turn_to p3.png
first_unix=$(xdotool getwindowpid "$(window_of)")
# The first run's Windows process id, by its marker's name.
marker=$(find "$config" -maxdepth 1 -name 'velkview-*.running' -printf '%f\n')
first_id=${marker#velkview-}
first_id=${first_id%.running}
[ -n "$first_id" ] || fail "no marker names the running viewer"
press F9
code=0
wait "$pid" || code=$?
pid=
[ "$code" = 0 ] || fail "the restarting viewer ended with $code"
again=
for _ in $(seq 1 600); do
  w=$(window_of || true)
  if [ -n "$w" ]; then
    again=$(xdotool getwindowpid "$w" 2>/dev/null || true)
    [ -n "$again" ] && [ "$again" != "$first_unix" ] && break
  fi
  again=
  sleep 0.1
done
[ -n "$again" ] || fail "no viewer came back after Restart"
# Read from outside: the second process was given the page as its one
# argument, as a Windows path (/proc shows the Windows command line after the
# program's name), and its environment, read from its process parameters
# once it shows the page, no longer holds the restart variable: it waited
# for process $first_id by it and dropped it.
tr '\0' '\n' </proc/"$again"/cmdline | grep -v '^$' >"$work/restart-cmdline.txt" || true
page_arg=$(printf 'Z:%s' "$(printf '%s' "$book/p3.png" | tr '/' '\\')")
[ "$(wc -l <"$work/restart-cmdline.txt")" = 2 ] && [ "$(tail -n 1 "$work/restart-cmdline.txt")" = "$page_arg" ] ||
  { cat "$work/restart-cmdline.txt"; fail "the restarted viewer's one argument is not $page_arg"; }
title_shows p3.png
probe environ >"$work/restart-environ.txt" || fail "the restarted viewer's environment could not be read"
grep -q '^pid ' "$work/restart-environ.txt" && grep -q '^VELKVIEW_NO_DIALOG=1$' "$work/restart-environ.txt" ||
  { cat "$work/restart-environ.txt"; fail "the probe read no environment"; }
! grep -q '^pid '"$first_id"'$' "$work/restart-environ.txt" || fail "the first viewer answered, not the second"
! grep -q '^VELKVIEW_RESTART_AFTER=' "$work/restart-environ.txt" || fail "the restart variable is left in the environment"
probe close >/dev/null
for _ in $(seq 1 600); do
  kill -0 "$again" 2>/dev/null || break
  sleep 0.1
done
! kill -0 "$again" 2>/dev/null || fail "the restarted viewer did not end"
[ "$(markers)" = 0 ] || fail "the restart left a marker"
rm -f "$config/keys.json"
session_keep_history=
echo "restart: the same page in a new process"

# --- a killed viewer --------------------------------------------------------
start
unix_pid=$(xdotool getwindowpid "$(window_of)")
kill -9 "$unix_pid"
wait "$pid" || true
pid=
[ "$(markers)" = 1 ] || fail "the killed run left no marker"
# The next start opens a page that fills its window: the notice's plate
# (0x141414 at 0.86), shown for a short while, is seen over the page's blue
# at its bottom padding, 24 DIP above the client's bottom (this prefix is at
# 96 dpi); the screen is watched from the window's first moment and kept.
convert -size 800x600 xc:'#2080c0' "$work/big.png"
start "$work/big.png"
read -r ox oy cw _ <<<"$(probe origin)"
read -r _ ch <<<"$(probe client)"
python3 "$here/overlay_check.py" "$work" plate $(( ox + cw / 2 )) $(( oy + ch - 24 - 3 )) 32 128 192 ||
  fail "no notice plate over the page"
mv "$work/plate.png" "$work/dead-run-notice.png"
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
grep -q "	error	app	panic on thread 'panicker': panicked at [^	]*panic_probe.cpp:[0-9]*:[0-9]*:" \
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
