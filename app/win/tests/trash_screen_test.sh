#!/usr/bin/env bash
# trash_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# Delete on a folder page from real keys, in English and in Korean: the
# confirmation (its caption the dialog's own) moves the page's file to the
# Recycle Bin on Enter, the file is gone from the folder and the undo card
# shows; Ctrl+Z brings the file back byte for byte and the book has its three
# pages again. With the bottom bar shown, Delete hides the bars and the card
# shows alone where they were. Wine keeps its Recycle Bin in the XDG trash:
# the test's own.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"
export XDG_DATA_HOME=$work/xdg-data
mkdir -p "$XDG_DATA_HOME" pages originals
for i in 1 2 3; do convert -seed $i -size 300x400 plasma:fractal "pages/p$i.png"; done
cp pages/*.png originals/

session_begin


# The undo card: the dark theme's card fill at its left end, which rests
# 28 DIP above the window's bottom edge and holds 44 DIP of height.
card_shown() {
  local x y w h
  # Anything but four numbers (a probe that failed) reads as no card yet.
  read -r x y w h < <(probe window) || return 1
  [[ "$x $y $w $h" =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+$ ]] || return 1
  local row=$((y + h - (28 + 22) * dpi / 96))
  import -window root -crop "${w}x1+$x+$row" -depth 8 txt:- | grep -c '#202025' | awk '{ exit !($1 > 100) }'
}

confirm_delete() {  # confirm_delete CAPTION_PATTERN LABEL: Delete, then Enter in its confirmation
  local caption=$1 asking
  for _ in $(seq 1 20); do
    press Delete
    asking=
    for _ in $(seq 1 20); do
      asking=$(window_named "^$caption\$")
      [ -n "$asking" ] && break
      sleep 0.1
    done
    [ -n "$asking" ] && break
  done
  [ -n "$asking" ] || { import -window root "$work/no-confirm-$2-$dpi.png"; echo "no confirmation '$caption'"; return 1; }
  press Return
}

run_language() {  # run_language SETTING CAPTION_PATTERN
  local language=$1 caption=$2
  printf '{"language": "%s"}\n' "$language" >"$config/settings.json"
  start "$work/pages"
  title_shows "(1/3)"
  confirm_delete "$caption" "$language" || return 1
  wait_until not test -f pages/p1.png
  title_shows "(1/2)"
  wait_until card_shown || { import -window root "$work/no-card-$language-$dpi.png"; echo "no undo card"; return 1; }
  import -window root "$work/card-$language-$dpi.png"
  press ctrl+z
  wait_until test -f pages/p1.png
  cmp pages/p1.png originals/p1.png || { echo "p1.png came back changed"; return 1; }
  title_shows "/3)"
  wait_until not card_shown
  cmp pages/p2.png originals/p2.png && cmp pages/p3.png originals/p3.png
  stop
}

run_language en 'Move this file to the Recycle Bin\?'
run_language ko '이 파일을 휴지통으로 옮길까요\?'

# With the bottom bar shown: one-colour pages larger than the window lie
# under the bar; Delete hides the bars and the undo card shows alone where
# they were, legible (screenshot), until Ctrl+Z brings the page back.
mkdir -p plain plain-originals
for i in 1 2 3; do convert -size 1200x900 "xc:rgb($((60 * i)),150,60)" "plain/q$i.png"; done
cp plain/*.png plain-originals/
printf '{ "layout": "single", "fit_window": "never", "bar_opacity": 100 }\n' >"$config/settings.json"
start "$work/plain"
title_shows "(1/3)"
place_window 1000 700
at() { python3 -c "print(round($ox + $1 * $cdpi / 96), round($oy + $ch - $2 * $cdpi / 96))"; }
# The bar's panel 100 DIP above the page area's bottom (above the card's
# 28-72), in the middle; the bottom zone beside the panel.
read -r bx by < <(at "$(python3 -c "print($cw * 48 / $cdpi)")" 100)
read -r zx zy < <(at 6 60)
wait_pixel "$bx" "$by" "60 150 60" >/dev/null
xdotool mousemove "$zx" "$((zy - 200))"
xdotool mousemove "$zx" "$zy"
wait_pixel "$bx" "$by" "60 150 60" not >/dev/null || { import -window root "$work/no-bar-$dpi.png"; echo "the bar never showed"; exit 1; }
confirm_delete 'Move this file to the Recycle Bin\?' bar
wait_until not test -f plain/q1.png
title_shows "(1/2)"
wait_until card_shown || { import -window root "$work/no-card-bar-$dpi.png"; echo "no undo card beside the bar"; exit 1; }
# The bars are gone: the next page shows where the panel was.
wait_pixel "$bx" "$by" "120 150 60" >/dev/null || { import -window root "$work/bar-stays-$dpi.png"; echo "the bar stays over the card"; exit 1; }
card_shown || { echo "the undo card went with the bar"; exit 1; }
import -window root "$work/card-bar-$dpi.png"
press ctrl+z
wait_until test -f plain/q1.png
cmp plain/q1.png plain-originals/q1.png || { echo "q1.png came back changed"; exit 1; }
title_shows "/3)"
stop
rm -f "$config/settings.json"
echo "trash screen test passed at $dpi dpi"
