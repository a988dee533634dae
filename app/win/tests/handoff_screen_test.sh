#!/usr/bin/env bash
# handoff_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Two real viewer processes on a private X server: a second start hands its
# path (and bench file, which only a first run for benchmarking writes, and
# only as a new file: a user's file named there stays as it was) to the
# first and ends; --new and "single_window" off
# open their own window; a process holding only the mutex makes a start give
# up after its search with code 1; once the first is gone the next start is
# the first, as is a start at once after the last viewer's close (which
# refuses hand-offs from then on). Paste opens a DIB, a file URL and copied
# files. The start-up
# password prompt, typed with real keys: its size at ui_scale 150, its
# field's menu keeping its own Escape, a wrong password bringing it back
# with the error line, the right one opening the book, a second start
# replacing the archive, and Escape (in Korean) ending the start with code 0.
# The running viewer's own prompt for a locked archive handed over to it;
# a password remembered with "remember_passwords" opens the archive again
# without a prompt.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4 dpi=$5
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
convert -size 300x200 xc:'#c02020' a.png
convert -size 200x300 xc:'#2040c0' b.png
convert -size 240x160 xc:'#20a040' c.png
cp a.png "a b.png"
convert -size 64x48 xc:'#e0c000' bmp3:clip.bmp
mkdir -p locked && cp a.png locked/p1.png && cp b.png locked/p2.png
(cd locked && 7z a -bd -bso0 -tzip -pOpenSesame42 -mem=AES256 ../locked.zip p1.png p2.png)
winpath() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }

pids=()
session_on_cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
session_begin
rm -f "$config"/*.running "$config"/velkview.log "$config"/velkview.1.log

wr=$root/cmake/wine-run.sh  # started directly in the background, so that $! is the viewer itself
# Viewer windows: a process has several X windows (IME, device); the viewer's
# own is the one titled "... VelkView".
windows() { xdotool search --name 'VelkView$' 2>/dev/null | wc -l; }
windows_at_least() { [ "$(windows)" -ge "$1" ]; }
windows_at_most() { [ "$(windows)" -le "$1" ]; }
wait_for() {  # wait_for WHAT COMMAND...: until the command succeeds (bounded only as a hang guard)
  local what=$1; shift
  for _ in $(seq 1 900); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "never: $what"; exit 1
}
title_has() { probe title | grep -qF -- "$1"; }
start_a() {  # the first instance, its window found
  bash "$wr" "$prefix" "$viewer" "$@" >"$work/a.out" 2>&1 &
  a=$!
  pids+=("$a")
  wait_for "the first viewer's window" title_has "VelkView"
}
second() {  # second ARGS...: runs a later start to its end; its code in $code
  code=0
  timeout 120 bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$@" >"$work/b.out" 2>&1 || code=$?
}
shot() { import -window root "$work/$1.png"; }

# --- a second start hands its path over and ends -----------------------------
# Run for benchmarking: it takes the bench file paths of hand-offs.
VELKVIEW_BENCH=1 start_a a.png
wait_for "a.png in the title" title_has "a.png"
second b.png
[ "$code" = 0 ] || { echo "the second start ended with $code"; cat "$work/b.out"; exit 1; }
wait_for "b.png in the first viewer's title" title_has "b.png"
# The X window's name follows the window's own title a moment later.
wait_for "the viewer's X window titled" windows_at_least 1
shot handoff-b

# --- without a path the first comes forward with its book --------------------
second
[ "$code" = 0 ] || { echo "a second start without a path ended with $code"; exit 1; }
title_has "b.png" || { echo "the book changed: $(probe title)"; exit 1; }

# --- --bench-out: the first writes the hand-off marks ------------------------
# Only as a new file: a file of the user's named there stays as it was.
printf 'my own notes\n' >notes.txt
cp notes.txt notes.orig
second a.png --bench-out "$(winpath notes.txt)"
wait_for "a.png in the title" title_has "a.png"
wait_for "the refused bench file in the log" grep -q "Couldn't write the bench results to .*notes.txt" "$config/velkview.log"
cmp notes.txt notes.orig || { echo "a hand-off wrote into the user's file"; exit 1; }
bench=$work/handoff-bench.tsv
second c.png --bench-out "$(winpath "$bench")"
[ "$code" = 0 ] || { echo "the bench hand-off ended with $code"; exit 1; }
wait_for "the hand-off bench file" grep -q '^present' "$bench"
for mark in received front present; do
  grep -qP "^$mark\t[0-9]+\.[0-9]{3}$" "$bench" || { echo "no mark $mark:"; cat "$bench"; exit 1; }
done
wait_for "c.png in the title" title_has "c.png"

# --- paste: a DIB, a file URL, copied files ----------------------------------
probe paste-dib clip.bmp | grep -q pasted
wait_for "the clipboard image" title_has "Clipboard image"
shot paste-dib
url="file:///$(realpath "a b.png" | sed 's| |%20|g; s|^/|Z:/|')"
probe paste-text "$url" | grep -q pasted
wait_for "the pasted URL's file" title_has "a b.png"
probe paste-text "file://server/share/x.png" | grep -q pasted
title_has "a b.png" || { echo "a server URL opened something"; exit 1; }
probe paste-files "$(winpath b.png)" | grep -q pasted
wait_for "the pasted file" title_has "b.png"

# --- --new and "single_window" off open their own window ---------------------
bash "$wr" "$prefix" "$viewer" --new c.png >"$work/new.out" 2>&1 &
n=$!; pids+=("$n")
wait_for "a second window with --new" windows_at_least 2
kill "$n"; wait "$n" 2>/dev/null || true
wait_for "the --new window gone" windows_at_most 1
printf '{ "single_window": false }\n' >"$config/settings.json"
bash "$wr" "$prefix" "$viewer" c.png >"$work/off.out" 2>&1 &
n=$!; pids+=("$n")
wait_for "a second window with single_window off" windows_at_least 2
kill "$n"; wait "$n" 2>/dev/null || true
wait_for "that window gone" windows_at_most 1
rm -f "$config/settings.json"
title_has "b.png" || { echo "the first viewer changed: $(probe title)"; exit 1; }
kill "$a"; wait "$a" 2>/dev/null || true
wait_for "the first viewer gone" windows_at_most 0

# A cold start of the same file, for the ratio of the two (printed, never gating).
cold=$work/cold-bench.tsv
second c.png --bench-out "$(winpath "$cold")"
[ "$code" = 0 ] || { echo "the cold bench run ended with $code"; exit 1; }
python3 - "$bench" "$cold" <<'PY'
import sys
marks = lambda f: dict(l.split('\t') for l in open(f).read().split('\n') if '\t' in l)
h, c = marks(sys.argv[1]), marks(sys.argv[2])
end = 'gpu-present' if 'gpu-present' in c else max(c, key=lambda k: float(c[k]))
ho, co = float(h['present']), float(c[end]) - float(c.get('main', 0))
print(f"bench: hand-off to present {ho:.1f} ms, cold main to {end} {co:.1f} ms, ratio {ho / co:.2f}")
PY

# --- a mutex without a window: code 1 after the search -----------------------
bash "$root/cmake/wine-run.sh" "$prefix" "$probe" hold >"$work/hold.out" 2>&1 &
h=$!; pids+=("$h")
wait_for "the mutex held" grep -q held "$work/hold.out"
second b.png
[ "$code" = 1 ] || { echo "a start beside a stuck instance ended with $code"; cat "$work/b.out"; exit 1; }
grep -q "VelkView is already running but isn't responding" "$config/velkview.log" ||
  { echo "no not-responding line in the log"; tail "$config/velkview.log"; exit 1; }
[ "$(windows)" = 0 ] || { echo "a window was opened"; exit 1; }
kill "$h"; wait "$h" 2>/dev/null || true
# Once the holder is gone the next start is the first instance. Not run for
# benchmarking, it takes no bench file from a hand-off at all.
start_a b.png
second c.png --bench-out "$(winpath fresh-bench.tsv)"
wait_for "c.png in the title" title_has "c.png"
second b.png
wait_for "b.png in the title" title_has "b.png"
[ ! -e fresh-bench.tsv ] || { echo "a viewer not run for benchmarking wrote a hand-off's bench file"; exit 1; }

# --- a start while the last process is ending opens its own window ----------
# From its WM_CLOSE on the viewer takes no hand-off and lets the mutex go: a
# hand-off sent right after the close is refused (its sender starts anew),
# and a start at once is the first instance, showing its own file. With the
# file dialog open the close waits for the dialog, whose loop would take the
# hand-off.
dialog_up() { xdotool search --name '^Open File$' >/dev/null 2>&1; }
open_dialog() {
  press ctrl+o
  for _ in $(seq 1 50); do dialog_up && return 0; sleep 0.1; done
  return 1
}
wait_for "the file dialog" open_dialog
closing=$a
hand=$(probe close-and-hand "$(winpath a.png)")
[ "$hand" = refused ] || { echo "the closing viewer answered a hand-off: $hand"; exit 1; }
start_a a.png
wait_for "a.png in the new viewer's title" title_has "a.png"
code=0
wait "$closing" || code=$?
[ "$code" = 0 ] || { echo "the closed viewer ended with $code"; exit 1; }
probe close | grep -q closed
wait "$a" 2>/dev/null || true
wait_for "the viewer gone" windows_at_most 0

# --- the start-up password prompt --------------------------------------------
# Typed with real keys into the prompt's X window once it has the focus.
printf '{ "ui_scale": 150 }\n' >"$config/settings.json"
prompt_up() { probe prompt | grep -qv "no prompt"; }
prompt_window() { xdotool search --name "^$1\$" 2>/dev/null | head -n 1; }
# Keys typed reach the prompt once it is the foreground window and the X
# focus is on its process: the prompt itself, or for an owned prompt (which
# Wine leaves unmanaged) possibly its owner, the viewer.
focused() {  # focused TITLE: the prompt so titled is shown, drawn and takes the keys
  local w; w=$(prompt_window "$1")
  [ -n "$w" ] && probe foreground && xdotool getwindowfocus getwindowname | grep -q 'VelkView$' || return 1
  local x y; read -r x y < <(xdotool getwindowgeometry "$w" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  # The dark panel near its top left corner: the tree has been drawn.
  [ "$(import -window root -crop "1x1+$((x + 12))+$((y + 12))" -depth 8 txt:- | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p')" = 202025 ]
}
# The pixels of the prompt's rectangle (from the probe) in a screenshot that
# are the dark theme's error pink: the "wrong password" line.
error_pixels() {  # error_pixels SHOT LEFT TOP WIDTH HEIGHT
  convert "$work/$1.png" -crop "$4x$5+$2+$3" -depth 8 rgb:- | python3 -c '
import sys
b = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(b) - 2, 3) if b[i] > 200 and b[i] - b[i + 1] > 70 and b[i] - b[i + 2] > 50))'
}
# The left edge of the field's accent border: the leftmost blue pixel in the
# band of rows between the badge and the error line, relative to the prompt.
field_left() {  # field_left SHOT LEFT TOP WIDTH HEIGHT
  convert "$work/$1.png" -crop "$4x$(($5 * 30 / 100))+$2+$(($3 + $5 * 40 / 100))" -depth 8 rgb:- | python3 -c '
import sys
b, w = sys.stdin.buffer.read(), int(sys.argv[1])
xs = [(i // 3) % w for i in range(0, len(b) - 2, 3) if b[i + 2] > 140 and b[i + 2] - b[i] > 50]
print(min(xs) if xs else -1)' "$4"
}
en_title='Enter Password - VelkView'
bash "$wr" "$prefix" "$viewer" locked.zip >"$work/p.out" 2>&1 &
a=$!; pids+=("$a")
wait_for "the password prompt" prompt_up
read -r px py pw ph first flags < <(probe prompt)
want=$(python3 -c "print(round(420 * max(96, $dpi * 150 // 100) / 96))")
[ "$pw" = "$want" ] || { echo "the prompt is $pw px wide, expected $want"; exit 1; }
# Without an owner: on top of everything, with a taskbar button.
[ "$flags" = "topmost appwindow" ] || { echo "the start-up prompt's styles: '$flags'"; exit 1; }
wait_for "the prompt drawn with the focus" focused "$en_title"
# The field's accent border can follow the panel by a frame.
field_drawn() { shot prompt && rest=$(field_left prompt "$px" "$py" "$pw" "$ph") && [ "$rest" -gt 0 ]; }
wait_for "the prompt's field drawn" field_drawn
[ "$(error_pixels prompt "$px" "$py" "$pw" "$ph")" -lt 5 ] || { echo "a first prompt shows the error line"; exit 1; }
# The field's menu takes its own Escape: the prompt stays.
press shift+F10
wait_for "the field's menu" probe menu
shot prompt-menu
press Escape
menu_gone() { ! probe menu; }
wait_for "the field's menu closed" menu_gone
prompt_up || { echo "Escape in the field's menu closed the prompt"; cat "$work/p.out"; exit 1; }
wait_for "the prompt focused again" focused "$en_title"
xdotool type --delay 40 wrong
press Return
# The prompt comes back as a new window (the retry) with the error line.
retry_shown() { local r; r=$(probe prompt) || return 1; [ "$(echo "$r" | cut -d' ' -f5)" != "$first" ]; }
wait_for "the prompt marked as a retry" retry_shown
read -r px py pw ph _ _ < <(probe prompt)
wait_for "the retry drawn with the focus" focused "$en_title"
# The field shakes once, then rests where it stood in the first prompt.
field_at_rest() { shot prompt-retry && [ "$(field_left prompt-retry "$px" "$py" "$pw" "$ph")" = "$rest" ]; }
wait_for "the retry's field at rest" field_at_rest
[ "$(error_pixels prompt-retry "$px" "$py" "$pw" "$ph")" -ge 20 ] || { echo "the retry shows no error line"; exit 1; }
# The right password, masked while typed, opens the book in the viewer.
xdotool type --delay 40 OpenSesame42
shot prompt-typed
press Return
wait_for "the locked book in the viewer" title_has "locked.zip"
shot prompt-opened
if grep -aqF OpenSesame42 "$config/velkview.log" "$work/p.out"; then echo "the password was logged"; exit 1; fi
probe close | grep -q closed
code=0
wait "$a" || code=$?
[ "$code" = 0 ] || { echo "the viewer opened after the prompt ended with $code"; cat "$work/p.out"; exit 1; }

# A second start while the prompt is shown: its file replaces the archive and
# opens without asking.
bash "$wr" "$prefix" "$viewer" locked.zip >"$work/h.out" 2>&1 &
a=$!; pids+=("$a")
wait_for "the password prompt" prompt_up
second b.png
[ "$code" = 0 ] || { echo "the hand-off over the prompt ended with $code"; cat "$work/b.out"; exit 1; }
wait_for "the handed-over file in the viewer" title_has "b.png"
! prompt_up || { echo "the prompt is still shown"; exit 1; }
probe close | grep -q closed
code=0
wait "$a" || code=$?
[ "$code" = 0 ] || { echo "the viewer opened by the hand-off ended with $code"; cat "$work/h.out"; exit 1; }

# In Korean; Escape cancels: the start ends with code 0 and leaves no run marker.
printf '{ "ui_scale": 150, "language": "ko" }\n' >"$config/settings.json"
ko_title='암호 입력 - VelkView'
bash "$wr" "$prefix" "$viewer" locked.zip >"$work/c.out" 2>&1 &
a=$!; pids+=("$a")
wait_for "the Korean password prompt" focused "$ko_title"
shot prompt-ko
press Escape
code=0
wait "$a" || code=$?
[ "$code" = 0 ] || { echo "a cancelled prompt ended with $code"; cat "$work/c.out"; exit 1; }
[ -z "$(find "$config" -maxdepth 1 -name '*.running')" ] || { echo "a cancelled prompt left its run marker"; exit 1; }

# The running viewer's prompt: a locked archive handed over asks over the
# viewer (owned: neither topmost nor in the taskbar); a wrong password asks
# again with the error line, Escape keeps the book that was open, and the
# right password opens the archive.
printf '{ "ui_scale": 150 }\n' >"$config/settings.json"
start_a a.png
wait_for "a.png in the title" title_has "a.png"
second locked.zip
[ "$code" = 0 ] || { echo "handing over the locked archive ended with $code"; cat "$work/b.out"; exit 1; }
wait_for "the viewer's password prompt" prompt_up
read -r px py pw ph first flags < <(probe prompt)
[ -z "$flags" ] || { echo "the viewer's prompt has the styles '$flags'"; exit 1; }
[ "$pw" = "$want" ] || { echo "the viewer's prompt is $pw px wide, expected $want"; exit 1; }
wait_for "the viewer's prompt drawn with the focus" focused "$en_title"
shot viewer-prompt
xdotool type --delay 40 wrong
press Return
wait_for "the viewer's prompt marked as a retry" retry_shown
read -r px py pw ph _ _ < <(probe prompt)
wait_for "the viewer's retry drawn with the focus" focused "$en_title"
viewer_error_shown() { shot viewer-prompt-retry && [ "$(error_pixels viewer-prompt-retry "$px" "$py" "$pw" "$ph")" -ge 20 ]; }
wait_for "the error line in the viewer's retry" viewer_error_shown
press Escape
prompt_gone() { ! prompt_up; }
wait_for "the viewer's prompt closed" prompt_gone
title_has "a.png" || { echo "Escape changed the book: $(probe title)"; exit 1; }
second locked.zip
[ "$code" = 0 ] || { echo "handing over the locked archive again ended with $code"; exit 1; }
wait_for "the viewer's password prompt again" prompt_up
wait_for "the viewer's prompt focused" focused "$en_title"
xdotool type --delay 40 OpenSesame42
press Return
wait_for "the locked book in the running viewer" title_has "locked.zip"
if grep -aqF OpenSesame42 "$config/velkview.log" "$work/a.out"; then echo "the password was logged"; exit 1; fi
probe close | grep -q closed
code=0
wait "$a" || code=$?
[ "$code" = 0 ] || { echo "the viewer ended with $code"; exit 1; }

# Remembered passwords: with "remember_passwords" on, the typed password is
# sealed into passwords.dat (never in the clear) and the next start of the
# archive opens it without asking.
rm -f "$config/passwords.dat"
printf '{ "ui_scale": 150, "remember_passwords": true }\n' >"$config/settings.json"
bash "$wr" "$prefix" "$viewer" locked.zip >"$work/r.out" 2>&1 &
a=$!; pids+=("$a")
wait_for "the password prompt" prompt_up
wait_for "the prompt drawn with the focus" focused "$en_title"
xdotool type --delay 40 OpenSesame42
press Return
wait_for "the locked book in the viewer" title_has "locked.zip"
wait_for "passwords.dat written" test -s "$config/passwords.dat"
if grep -aqF OpenSesame42 "$config/passwords.dat"; then echo "passwords.dat holds the password in the clear"; exit 1; fi
probe close | grep -q closed
wait "$a" || true
bash "$wr" "$prefix" "$viewer" locked.zip >"$work/r2.out" 2>&1 &
a=$!; pids+=("$a")
wait_for "the remembered archive opened" title_has "locked.zip"
! prompt_up || { echo "a remembered password was asked for again"; exit 1; }
shot remembered
probe close | grep -q closed
code=0
wait "$a" || code=$?
[ "$code" = 0 ] || { echo "the viewer of the remembered archive ended with $code"; exit 1; }
rm -f "$config/settings.json" "$config/passwords.dat"
echo "hand-off screen: all cases passed"
