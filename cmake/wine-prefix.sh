#!/usr/bin/env bash
# wine-prefix.sh PREFIX [DPI]
# Makes the build's throw-away Wine prefix once; later calls find it ready
# (a prefix made by another version of this script is made again).
# With DPI, the prefix's screen reports that many dots per inch.
set -eu
prefix=$1
dpi=${2:-}
ready="$(md5sum "$0" | cut -c1-32) ${dpi:-96}"
[ "$(cat "$prefix/.velk-ready" 2>/dev/null)" = "$ready" ] && exit 0
rm -rf "$prefix"
# With VELK_WINE_TEMPLATES naming a folder, the prefix is a copy of a pristine
# one made there once per dpi: a copy takes a second, a new prefix far longer
# on a small machine. No program ever runs in the templates.
templates=${VELK_WINE_TEMPLATES:-}
if [ -n "$templates" ]; then
  mkdir -p "$templates" "$(dirname "$prefix")"
  template=$templates/dpi-${dpi:-96}
  (
    flock 9
    VELK_WINE_TEMPLATES= bash "$0" "$template" $dpi
  ) 9>"$templates/.lock-${dpi:-96}"
  # The system's programs and libraries are shared with the template through
  # hard links (Wine never writes them in place; a test prefix adds its own
  # files beside them); every other file, the registry and .ini files among
  # them, is a copy of its own.
  work=$prefix.new.$$
  cp -al "$template" "$work"
  find "$work" -type f ! \( -path '*/drive_c/windows/*' \( -name '*.dll' -o -name '*.exe' -o -name '*.nls' \
      -o -name '*.sys' -o -name '*.drv' -o -name '*.ocx' -o -name '*.cpl' -o -name '*.acm' -o -name '*.tlb' \) \) \
      -print0 | while IFS= read -r -d '' f; do cp -p "$f" "$f.velk-copy" && mv -f "$f.velk-copy" "$f"; done
  mv -T "$work" "$prefix"
  exit 0
fi
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
# Wine's own symbol fonts (Debian's fonts-wine), Marlett for the caption
# buttons Wine draws among them: wineboot leaves the prefix's font folder
# empty here. Not its Tahoma: that one has no Hangul (mapped below).
wine_fonts=/usr/share/wine/fonts
if [ -e "$wine_fonts/marlett.ttf" ]; then
  mkdir -p "$prefix/drive_c/windows/Fonts"
  for f in marlett symbol webdings wingding; do
    [ ! -e "$wine_fonts/$f.ttf" ] || cp "$wine_fonts/$f.ttf" "$prefix/drive_c/windows/Fonts/"
  done
else
  echo "wine-prefix: Wine's own fonts are missing (Debian's fonts-wine): its caption buttons show letters" >&2
fi
# One registry value; a start that fails while the prefix's server is still
# coming up is tried again once it has settled.
reg_add() {
  local try
  for try in 1 2 3; do
    wine reg add "$@" >/dev/null 2>&1 && return 0
    wineserver -w
  done
  echo "wine-prefix: could not set $1 $3" >&2
  return 1
}
# Test set-up only: Wine has none of the Windows families; map them to installed fonts.
# Wine draws captions, menus and its dialogs in Tahoma and MS Shell Dlg: a
# Hangul font there keeps Korean titles legible.
reg=HKCU\\Software\\Wine\\Fonts\\Replacements
for pair in "Segoe UI=Noto Sans CJK KR" "Segoe UI Variable=Noto Sans CJK KR" \
            "Segoe UI Variable Text=Noto Sans CJK KR" "Segoe Fluent Icons=DejaVu Sans" \
            "Segoe MDL2 Assets=DejaVu Sans" "Tahoma=Noto Sans CJK KR" \
            "Arial=DejaVu Sans" "MS Shell Dlg=Noto Sans CJK KR" "MS Shell Dlg 2=Noto Sans CJK KR" \
            "Consolas=DejaVu Sans Mono" "Malgun Gothic=Noto Sans CJK KR"; do
  reg_add "$reg" /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f
done
# No window manager runs on the test X servers: unmanaged windows spare the
# wait for a manager's answer each time a window is hidden or destroyed.
reg_add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /t REG_SZ /d N /f
if [ -n "$dpi" ]; then
  for key in "HKCU\\Control Panel\\Desktop" \
             "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"; do
    reg_add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f
  done
fi
wineserver -w
echo "$ready" >"$prefix/.velk-ready"
