#!/usr/bin/env bash
# viewer_flow_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so VELK_DEV WORK_DIR DPI
# The page flow on a private X server: page 1 of a folder, a cbz and a cb7,
# Space turning, the two-page layout with a cover ([0,1) then [1,3)), a
# landscape page re-paired by its probed size alone, the folder watch
# re-listing after two files were copied in (its notice on screen), and forged
# WM_APP+12 messages from another process ignored.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 velkdev=$4 work=$5
dpi=$6
source "$(dirname "$0")/viewer_session.sh"

# --- fixtures ---------------------------------------------------------------
# The same pages as the viewer screen test: a portrait page with a white mark,
# an EXIF-6 page shown 200 x 300, a half transparent page.
quadrant_page p1.png
exif6_page p2.jpg
half_transparent_page p3.png
mkdir folder spreads watched
cp p1.png folder/a1.png && cp p2.jpg folder/a2.jpg && cp p3.png folder/a3.png
cp p1.png spreads/s1.png && cp p2.jpg spreads/s2.jpg && cp p1.png spreads/s3.png
cp p1.png watched/w1.png && cp p2.jpg watched/w2.jpg && cp p3.png watched/w3.png
(cd folder && zip -q -0 -X ../book.cbz a1.png a2.jpg a3.png && 7z a -bd -t7z ../book.cb7 a1.png a2.jpg a3.png >/dev/null)
"$velkdev" decode p1.png --out ref1.pam >/dev/null
"$velkdev" decode p2.jpg --out ref2.pam >/dev/null

overlay() { python3 "$here/overlay_check.py" "$work" "$@"; }
px() { echo $(( ($1 * VIEWER_DPI + 48) / 96 )); }  # DIP to pixels, rounded
# notice_point: sets nx ny, a pixel inside a notice plate's bottom padding
# (the plate ends 24 DIP above the page area's bottom), right of the centre.
notice_point() {
  local ox oy cw ch
  read -r ox oy cw _ <<<"$(probe origin)"
  read -r _ ch <<<"$(probe client)"
  nx=$(( ox + cw / 2 + $(px 16) )) ny=$(( oy + ch - $(px 24) - 3 ))
}

session_begin


# --- page 1 of a folder, a cbz and a cb7; Space turns ------------------------
start "$work/folder"
check page1 folder-page1
press space
check page2 folder-page2
stop
start "$work/book.cbz"
check page1 cbz-page1
stop
start "$work/book.cb7"
check page1 cb7-page1
press space
check page2 cb7-page2
stop

# --- two pages with a cover: [0,1) alone, then [1,3) ----------------------------
printf '{ %s, "layout": "double", "direction": "ltr", "cover": true, "page_gap": 16, "fit_window": "never" }\n' \
  "$(book_view double ltr on)" \
  >"$config/settings.json"
start "$work/spreads"
check page1 cover
press space
# Page 2 (200 x 300 upright) on the left, page 3 (300 x 400) on the right.
check spread_rtl spread-1-3
stop
rm -f "$config/settings.json" "$config/state.json" "$config/books.tsv"

# --- a landscape third page known only by the size probe ------------------------
# Its data ends just after the header, so no decode ever gives its size: page
# 2 standing alone after the cover shows the probe's answer re-paired it.
mkdir probed
cp p1.png probed/q1.png && cp p2.jpg probed/q2.jpg
convert -size 400x300 xc:'#ff8000' q3-whole.png && head -c 100 q3-whole.png >probed/q3.png
printf '{ %s, "layout": "double", "direction": "ltr", "cover": true, "page_gap": 16, "fit_window": "never" }\n' \
  "$(book_view double ltr on)" \
  >"$config/settings.json"
start "$work/probed"
check page1 probed-cover
press space
check page2 probed-page2-alone
stop
rm -f "$config/settings.json" "$config/state.json" "$config/books.tsv"

# --- the folder watch re-lists ------------------------------------------------
printf '{ "watch": true }\n' >"$config/settings.json"
xdotool mousemove 0 0 || true  # off the window: no bar rises over the notice's place
start "$work/watched"
title_shows "(1/3)"
check page1 watched-page1
notice_point
# The bottom-right quadrant (yellow) under the notice's place, once the bars
# shown at the opening have gone.
for _ in $(seq 1 300); do
  under=$(overlay pixel "$nx" "$ny")
  [ "$under" = "255 255 0" ] && break
  sleep 0.1
done
[ "$under" = "255 255 0" ] || { echo "the page is not under the notice's place ($under)"; exit 1; }
cp p1.png watched/w4.png
cp p3.png watched/w5.png
title_shows "(1/5)"
# The re-listing's notice is logged and drawn over the page.
for _ in $(seq 1 100); do
  grep -q "2 new images" "$config/velkview.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "2 new images" "$config/velkview.log" || { echo "no '2 new images' in the log"; exit 1; }
overlay plate "$nx" "$ny" $under
mv "$work/plate.png" "$work/relist-notice.png"
stop
rm -f "$config/settings.json" "$config/state.json"

# --- forged payload ids from another process ------------------------------------
start "$work/folder"
check page1 forged-before
answer=$(probe forge)
[ "$answer" = "0" ] || { echo "after forged WM_APP+12 the viewer answered: $answer"; exit 1; }
stop
echo "viewer flow screen: all cases passed"
