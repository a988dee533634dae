#!/usr/bin/env bash
# dist_screen_test.sh PREFIX DIST_DIR PROBE.exe.so DIST_PROBE.exe.so ICON_DIR WORK_DIR DPI
# The viewer as a user gets it, started from dist/ on a private X server:
# - the title bar shows icon resource 1 as the probe (which carries the same
#   resources) loads it at the bar's icon size, and the X window's icons (what
#   the desktop's task bar shows) are the icon's drawings at their sizes;
# - a HEIC page decodes through the FFmpeg DLLs beside the program (Wine's
#   Media Foundation has no HEVC decoder);
# - text in the palette's query and the settings window's search, English and
#   Korean, advances as the Pretendard file's design metrics say (ten more
#   characters move the text's end by ten advances), and, from a copy of dist/
#   without its fonts folder, as the fallback family's metrics say;
# - screenshots of the bar, the palette and the settings window in English and
#   Korean, with and without the fonts, stay in WORK_DIR for a person to see.
set -euo pipefail
prefix=$1 dist=$2 probe=$3 dist_probe=$4 icon_dir=$5 work=$6
dpi=$7
viewer=$dist/velkview.exe.so
source "$(dirname "$0")/viewer_session.sh"
session_on_failure() { import -window root "$work/failed.png" || true; }
check_py() { python3 "$here/dist_check.py" "$@"; }
dprobe() { bash "$root/cmake/wine-run.sh" "$prefix" "$dist_probe" "$@" | tr -d '\r'; }
px() { echo $(( ($1 * dpi + 48) / 96 )); }  # DIP to pixels, rounded

[ -f "$dist/fonts/Pretendard-Regular.otf" ] || { echo "$dist has no fonts folder: run scripts/setup.sh"; exit 1; }
# dist/ without its fonts folder, the same files by hard link.
bare=$work/dist-bare
mkdir -p "$bare"
for f in "$dist"/*; do [ ! -f "$f" ] || ln "$f" "$bare/"; done

for n in 1 2 3; do convert -size 300x400 xc:"#$((n * 3))0$((n * 2))080" "p$n.png"; done
zip -q -0 -X book.cbz p1.png p2.png p3.png
mkdir heic
convert -size 300x400 xc:'#3080c0' heic/page.heic
session_begin
printf '{ "window": { "frame": [100, 60, 900, 640], "maximized": false } }\n' >"$config/state.json"

units() { local n=$1 u=$2; for _ in $(seq 1 "$n"); do printf '%s ' "$u"; done; }  # units N HEX
pretendard=file:$dist/fonts/Pretendard-Regular.otf
fallback="family:Segoe UI Variable Text"  # what the toolkit asks for without its fonts
# advance FONT SIZE UNIT: ten UNITs' advance in pixels at this dpi, by the font's metrics.
advance() { dprobe advance "$1" "$2" "$dpi" $(units 10 "$3"); }

# The text's right end in a box, on a fresh screenshot; the caret (TALL
# pixels or more, taller than any glyph) does not count.
text_right() {  # text_right X0 Y0 X1 Y1 BG_X BG_Y TALL
  import -window root "$work/text.png"
  local end
  end=$(check_py ink "$work/text.png" "$@" 2>/dev/null) && echo "$end" || echo none
}
palette_box() {
  read -r left top width _ <<<"$(probe palette)"
  echo "$((left + $(px 44))) $((top + $(px 6))) $((left + width - $(px 90))) $((top + $(px 46))) $((left + $(px 44))) $((top + $(px 4))) $(px 20)"
}
settings_box() {
  read -r sx sy _ _ _ <<<"$(probe settings)"
  echo "$((sx + $(px 38))) $((sy + $(px 19))) $((sx + $(px 188))) $((sy + $(px 49))) $((sx + $(px 38))) $((sy + $(px 20))) $(px 15)"
}
# settled_right BOX_FN N ADVANCE_MIN ADVANCE_MAX: the text's end once it shows
# N characters: between N - 1/2 and N + 1 advances past the box's left.
settled_right() {
  local box_fn=$1 n=$2 least=$3 most=$4 box
  box=$($box_fn)
  read -r x0 _ <<<"$box"
  local low high got last= same=0
  read -r low high <<<"$(python3 -c "print(round($x0 + ($n - 0.5) * $least / 10), round($x0 + ($n + 1) * $most / 10))")"
  for _ in $(seq 1 150); do
    got=$(text_right $box)
    if [ "$got" != none ] && [ "$got" -ge "$low" ] && [ "$got" -le "$high" ] && [ "$got" = "$last" ]; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && { echo "$got"; return 0; }
    else
      same=0
    fi
    last=$got
  done
  session_failed "the text's end never settled between $low and $high for $n characters (last $last)" >&2
}
# which_face NAME MOVED PRETENDARD FALLBACK: the face whose ten advances the
# text's end moved by; each lies within 4 pixels and 3 % of its own.
which_face() {
  python3 - "$@" <<'EOF'
import sys
name, moved, pre, fb = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
face = "pretendard" if abs(moved - pre) < abs(moved - fb) else "fallback"
want = pre if face == "pretendard" else fb
if abs(moved - want) > max(4, 0.03 * want):
    print(f"{name}: the text moved {moved:.0f} px, Pretendard's metrics say {pre:.1f}, the fallback's {fb:.1f}")
    sys.exit(1)
print(face)
EOF
}

# palette_drawn: the palette's query row shows its text (its first frame
# reaches the screen some time after the window is shown).
palette_drawn() {
  open_palette >/dev/null || session_failed "the palette never opened on Shift twice"
  for _ in $(seq 1 100); do
    [ "$(text_right $(palette_box))" != none ] && return 0
    sleep 0.1
  done
  session_failed "the palette never drew its query row"
}
# settings_drawn: Ctrl+, until the settings window has the foreground and
# its sidebar shows text.
settings_drawn() {
  local sx sy
  open_settings
  for _ in $(seq 1 100); do
    read -r sx sy _ _ _ <<<"$(probe settings)"
    [ "$(text_right $((sx + $(px 12))) $((sy + $(px 60))) $((sx + $(px 224))) $((sy + $(px 400))) \
        $((sx + $(px 4))) $((sy + $(px 400))) 100000)" != none ] && return 0
    sleep 0.1
  done
  session_failed "the settings window never drew its sidebar"
}

# faces WANT NAME: the palette and the settings search, English and Korean,
# drawn in WANT (pretendard or fallback); screenshots NAME-*.png.
faces() {
  local want=$1 name=$2 r1 r2 font
  start book.cbz
  title_shows "(1/3)"
  for size in 18 14; do
    for unit in 6d ac00; do
      eval "pre_${size}_$unit=\$(advance \"\$pretendard\" $size $unit)"
      eval "fb_${size}_$unit=\$(advance \"\$fallback\" $size $unit)"
    done
  done
  check_face() {  # check_face WHAT MOVED SIZE UNIT
    local pre fb got
    eval "pre=\$pre_$3_$4 fb=\$fb_$3_$4"
    got=$(which_face "$1" "$2" "$pre" "$fb") || { session_failed "$got"; return 1; }
    [ "$got" = "$want" ] || session_failed "$1 is drawn in the $got face's widths (moved $2 px; Pretendard $pre, fallback $fb), not $want's"
    echo "$1: ten characters moved its end $2 px (Pretendard $pre, the fallback $fb): $got"
  }
  least() { python3 -c "print(min($1, $2))"; }
  most() { python3 -c "print(max($1, $2))"; }

  # The palette: ten characters, then ten more.
  palette_drawn
  import -window root "$work/$name-palette.png"
  for unit in 6d ac00; do
    local pre fb
    eval "pre=\$pre_18_$unit fb=\$fb_18_$unit"
    # An "m" typed first (real keys keep their order after the taps that
    # opened the palette); the rest go to a query that has shown it.
    xdotool type m
    settled_right palette_box 1 "$(least "$pre" "$fb")" "$(most "$pre" "$fb")" >/dev/null
    dprobe chars VelkView.Palette $(units 9 $unit)
    r1=$(settled_right palette_box 10 "$(least "$pre" "$fb")" "$(most "$pre" "$fb")")
    [ "$unit" = ac00 ] && import -window root "$work/$name-palette-korean.png"
    dprobe chars VelkView.Palette $(units 10 $unit)
    r2=$(settled_right palette_box 20 "$(least "$pre" "$fb")" "$(most "$pre" "$fb")")
    check_face "the palette's query ($unit)" $((r2 - r1)) 18 "$unit"
    press Escape
    palette_shows no
    open_palette >/dev/null || session_failed "the palette never opened on Shift twice"
  done
  press Escape
  palette_shows no

  # The settings window's search: one character, then ten more.
  settings_drawn
  import -window root "$work/$name-settings.png"
  # A click in the search field gives it the focus.
  read -r sx sy _ _ _ <<<"$(probe settings)"
  xdotool mousemove $((sx + $(px 120))) $((sy + $(px 34))) click 1
  for unit in 6d ac00; do
    local pre fb
    eval "pre=\$pre_14_$unit fb=\$fb_14_$unit"
    # The field emptied by real keys, then an "m" (after the click and the
    # keys, in their order); the rest go to a field that has shown it.
    xdotool key --repeat 12 BackSpace 2>/dev/null || true
    xdotool type m
    r1=$(settled_right settings_box 1 "$(least "$pre" "$fb")" "$(most "$pre" "$fb")")
    dprobe chars VelkView.SettingsWindow $(units 10 $unit)
    r2=$(settled_right settings_box 11 "$(least "$pre" "$fb")" "$(most "$pre" "$fb")")
    [ "$unit" = ac00 ] && import -window root "$work/$name-settings-search.png"
    check_face "the settings search ($unit)" $((r2 - r1)) 14 "$unit"
  done
  press Escape
  stop
}

# korean NAME: the palette and the settings window of the Korean interface.
korean() {
  printf '{ "language": "ko" }\n' >"$config/settings.json"
  start book.cbz
  title_shows "(1/3)"
  palette_drawn
  import -window root "$work/$1-palette-ko.png"
  press Escape
  palette_shows no
  settings_drawn
  wait_until xdotool search --name "설정 - VelkView" >/dev/null 2>&1 \
    || session_failed "the settings window's title is not Korean"
  import -window root "$work/$1-settings-ko.png"
  press Escape
  stop
  rm -f "$config/settings.json"
}

# --- the icon -------------------------------------------------------------------
start book.cbz
title_shows "(1/3)"
read -r ox oy _ _ <<<"$(probe origin)"
side=$(px 20) pad=$(px 8) bar=$(px 40)
dprobe icon "$side" >"$work/icon.dump"
ix=$((ox + pad)) iy=$((oy + (bar - side) / 2))
icon_matches() {
  import -window root "$work/title.png"
  check_py icon "$work/title.png" "$ix" "$iy" $((ox + pad / 2)) $((oy + bar / 2)) "$work/icon.dump" >/dev/null
}
for _ in $(seq 1 100); do icon_matches && break; sleep 0.1; done
check_py icon "$work/title.png" "$ix" "$iy" $((ox + pad / 2)) $((oy + bar / 2)) "$work/icon.dump" \
  || session_failed "the title bar's icon"
convert "$work/title.png" -crop "$(px 320)x${bar}+${ox}+${oy}" +repage "$work/title-bar.png"
# The X window's icons, as the desktop shows them. Wine makes and drops X
# windows of its own meanwhile, and a search that meets one going away ends
# with BadWindow and lists nothing: search again until the icons are read.
wm_icon_sizes() {
  sizes=
  local w
  for w in $(xdotool search --class velkview 2>/dev/null); do
    xprop -id "$w" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$work/wm-icon.txt" 2>/dev/null || continue
    grep -q = "$work/wm-icon.txt" || continue
    sizes=$(check_py wmicon "$work/wm-icon.txt" "$icon_dir") || session_failed "$sizes"
  done
  [[ " $sizes " == *" $(px 32) "* ]]
}
wait_until wm_icon_sizes >/dev/null || session_failed "the X window's icons are '$sizes', without $(px 32) pixels"
stop

# --- the codec libraries ------------------------------------------------------
start heic/page.heic
title_shows "page.heic"
read -r ox oy cw _ <<<"$(probe origin)"
read -r _ ch <<<"$(probe client)"
cx=$((ox + cw / 2)) cy=$((oy + bar + (ch - bar) / 2))
for _ in $(seq 1 100); do
  import -window root "$work/heic.png"
  check_py pixel "$work/heic.png" "$cx" "$cy" 48 128 192 12 >/dev/null && break
  sleep 0.1
done
check_py pixel "$work/heic.png" "$cx" "$cy" 48 128 192 12 || session_failed "the HEIC page did not decode"
stop

# --- the fonts ------------------------------------------------------------------
faces pretendard fonts
korean fonts
viewer=$bare/velkview.exe.so
faces fallback no-fonts
korean no-fonts
