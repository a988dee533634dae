#!/usr/bin/env bash
# stored_files_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Stored files the viewer cannot read in full are never written over: a
# settings.json on one line with a Latin-1 byte stays byte for byte while the
# viewer runs, and the first setting changed with a real key (Ctrl+=, the
# interface size) keeps it as settings.json.bad beside the new file, named in
# the log. A settings.json saved as UTF-16 with its mark is read as the text
# it is (its light theme on the screen), and a state.json with a Latin-1 byte
# is kept aside when the moved window's state is saved at its close; a stale
# settings.tmp is gone after a start.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4 dpi=$5
source "$(dirname "$0")/viewer_session.sh"

convert -size 300x200 xc:'#c02020' a.png
session_begin
rm -f "$config"/velkview*.log "$config"/settings.json.bad "$config"/state.json.bad "$config"/*.tmp

fail() { echo "FAIL: $*"; tail -n 20 "$config/velkview.log" 2>/dev/null; exit 1; }
wait_for() {  # wait_for WHAT COMMAND...: until the command succeeds (bounded only as a hang guard)
  local what=$1; shift
  for _ in $(seq 1 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "never: $what"
}
# Ctrl+= until the viewer has saved: it takes keys once its window has the focus.
change_ui_scale_until() { for _ in $(seq 1 100); do "$@" && return 0; press ctrl+equal; sleep 0.2; done; fail "no save after Ctrl+="; }
# The brightness of the viewer's title bar, read from the screen.
title_bar_light() {
  import -window root "$work/$1.png"
  read -r left top _ < <(probe rect)
  local px; px=$(convert "$work/$1.png" -crop "1x1+$((left + 60))+$((top + 4))" -depth 8 txt:- | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p')
  [ $((16#${px:0:2} + 16#${px:2:2} + 16#${px:4:2})) -gt 384 ]
}

# --- one line with a Latin-1 byte: left alone, then kept aside -----------------
printf '{ "theme": "light", "title": "caf\351 {file}" }' >"$config/settings.json"
cp "$config/settings.json" settings.orig
printf '{ "half": ' >"$config/settings.tmp"
start a.png
title_shows a.png
[ ! -e "$config/settings.tmp" ] || fail "the stale settings.tmp is still there"
grep -q "settings.json: left out 1 lines that weren't UTF-8" "$config/velkview.log" || fail "no left-out line logged"
cmp "$config/settings.json" settings.orig || fail "settings.json changed before any setting did"
change_ui_scale_until test -e "$config/settings.json.bad"
# Presses queued before the window had the focus all count: any size above 100 %.
wait_for "the new settings.json" grep -Eq '"ui_scale": (1[2-9][05]|200)' "$config/settings.json"
cmp "$config/settings.json.bad" settings.orig || fail "settings.json.bad is not the user's file"
grep -q "settings.json wasn't read in full: kept as .*settings.json.bad, and saved anew" "$config/velkview.log" ||
  fail "the kept file is not named in the log"
import -window root "$work/latin1-changed.png"
stop

# --- UTF-16 with its mark: read as its text; state.json kept aside -------------
rm -f "$config"/*.bad "$config/state.json"
printf '{ "theme": "light", "fit_window": "never" }' | iconv -f UTF-8 -t UTF-16 >"$config/settings.json"
printf '{ "info_width": 300,\n  "note": "\351",\n  "lock_position": true }\n' >"$config/state.json"
cp "$config/settings.json" settings.orig
cp "$config/state.json" state.orig
start a.png
title_shows a.png
wait_for "the light theme on the screen" title_bar_light utf16-light
cmp "$config/settings.json" settings.orig || fail "the UTF-16 settings.json changed before any setting did"
change_ui_scale_until grep -q '"ui_scale"' "$config/settings.json"
wait_for "the theme kept in the new file" grep -q '"theme": "light"' "$config/settings.json"
[ ! -e "$config/settings.json.bad" ] || fail "a file read in full was kept aside"
cmp "$config/state.json" state.orig || fail "state.json changed before the close"
# With "fit_window": "never" the moved window is saved into state.json at the close.
probe moveby 30 20 >/dev/null
stop
cmp "$config/state.json.bad" state.orig || fail "state.json was not kept aside at the close"
grep -q '"info_width": 300' "$config/state.json" || fail "the lines that were read are not in the new state.json"
grep -q '"note"' "$config/state.json" && fail "the line left out came back"

rm -f "$config/settings.json" "$config/state.json"
echo "stored files: all cases held"
