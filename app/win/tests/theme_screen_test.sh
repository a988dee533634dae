#!/usr/bin/env bash
# theme_screen_test.sh PREFIX VELKVIEW.exe.so PROBE.exe.so WORK_DIR DPI
# The app theme followed on a private X server: with "theme": "system", the
# Windows app theme switched to light in the registry and WM_SETTINGCHANGE
# broadcast turns the viewer's title band light, and back to dark; with
# "theme": "dark" the same switch leaves it dark. The theme chosen in the
# settings window with the keys recolours that window's caption icon: black
# in the light theme, white again in the dark.
set -euo pipefail
prefix=$1 viewer=$2 probe=$3 work=$4
dpi=$5
source "$(dirname "$0")/viewer_session.sh"

apps_light() {  # apps_light 0|1: the Windows app theme in the registry
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg add \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
    /v AppsUseLightTheme /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
session_on_cleanup() { apps_light 0; }

convert -size 400x300 xc:'#2080c0' page.png
session_begin

# The band's top rows between the title and the caption buttons hold only
# the band's own colour.
band_box() {
  read -r ox oy cw _ <<<"$(probe origin)"
  echo "$(( ox + cw / 3 )) $(( oy + 1 )) $(( ox + cw / 2 )) $(( oy + 3 ))"
}
band() { python3 "$here/theme_check.py" "$work" "$@"; }
# shown NAME: the page is drawn in the middle of the client area (the
# window's first frame is behind us).
shown() {
  read -r ox oy cw _ <<<"$(probe origin)"
  read -r _ ch <<<"$(probe client)"
  local x=$(( ox + cw / 2 )) y=$(( oy + ch / 2 ))
  python3 "$here/theme_check.py" "$work" "$1" page $(( x - 4 )) $(( y - 4 )) $(( x + 4 )) $(( y + 4 ))
}

# --- "system": follows the switch both ways --------------------------------
apps_light 0
printf '{ "theme": "system" }\n' >"$config/settings.json"
start page.png
shown system-page
box=$(band_box)
band system-dark-before dark $box
apps_light 1
probe settingchange >/dev/null
band system-light light $box
apps_light 0
probe settingchange >/dev/null
band system-dark-again dark $box
stop

# --- "dark": the switch changes nothing -------------------------------------
printf '{ "theme": "dark" }\n' >"$config/settings.json"
start page.png
shown fixed-page
box=$(band_box)
band fixed-dark-before dark $box
apps_light 1
probe settingchange >/dev/null
band fixed-dark-after dark $box 10
stop
# --- the settings window's caption icon follows a theme chosen there ----------
# The system draws the small icon at the top-left corner of the window's
# frame, above the client area.
printf '{ "theme": "dark" }\n' >"$config/settings.json"
start page.png
shown settings-page
open_settings
read -r fl ft _ _ <<<"$(probe settingsframe)"
read -r _ sy _ _ _ <<<"$(probe settings)"
box="$fl $ft $(( fl + sy - ft + 4 )) $sy"
icon() { python3 "$here/caption_icon_check.py" "$work" "$@"; }
icon "icon-dark-$dpi" $box white
choose theme Down  # Dark -> Light
wait_stored '"theme": "light"'
icon "icon-light-$dpi" $box black "icon-dark-$dpi"
choose theme Up  # Light -> Dark
wait_stored '"theme": "dark"'
icon "icon-dark-again-$dpi" $box white "icon-light-$dpi"
rm -f "$work"/icon-*.ppm
close_settings
stop
echo "theme screen test passed at $dpi dpi"
