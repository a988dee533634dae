#!/usr/bin/env bash
# assoc_rules_screen_test.sh TEST.exe.so WORK_DIR DPI
# The chooser and the rules page on screen in a prefix of their own at DPI,
# with the try-out's files made here; then the keys the program's backend
# wrote are read back with "wine reg query".
set -euo pipefail
program=$(realpath "$1") work=$(realpath -m "$2") dpi=$3
root=$(cd "$(dirname "$0")/../../.." && pwd)
rm -rf "$work" && mkdir -p "$work/files" "$work/shots" && cd "$work/files"
prefix=$work/prefix
bash "$root/cmake/wine-prefix.sh" "$prefix" "$dpi"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "My Manga" inner
convert -size 8x8 xc:red "My Manga/page 01.jpg"
cp "My Manga/page 01.jpg" cover.png
zip -q plain.zip cover.png
7z a -bd -y solid.7z cover.png >/dev/null
7z a -bd -y -psecret -mhe=on locked.7z cover.png >/dev/null
convert -size 8x8 xc:red xc:blue scan.tif
python3 - <<'PY'
import zipfile
with zipfile.ZipFile('many.zip', 'w') as z:
    for i in range(10000):
        z.writestr('p%05d.png' % i, b'')
    z.writestr('deep/deep.manga', b'')
PY

files="Z:${work//\//\\}\\files"
VELK_TRY_DIR="$files" VELK_SETTINGS_SHOTS="$work/shots" VELK_EXPECT_DPI=$dpi \
  bash "$root/cmake/wine-run.sh" "$prefix" "$program" || fail "the screen test ended with $?"
wineserver -w
query() { wine reg query "$@" 2>/dev/null | tr -d '\r'; }
query 'HKCU\Software\Classes\.jpg\OpenWithProgids' | grep -q 'VelkView.Image' || fail ".jpg lists no VelkView.Image"
query 'HKCU\Software\Classes\.cbz\OpenWithProgids' | grep -q 'VelkView.Book' || fail ".cbz lists no VelkView.Book"
[ "$(query 'HKCU\Software\VelkView\Capabilities\FileAssociations' | grep -c REG_SZ)" = 48 ] ||
  fail "FileAssociations does not hold 48 extensions"
query 'HKCU\Software\Classes\.zip\OpenWithProgids' | grep -q VelkView && fail ".zip was registered"
for shot in chooser-associations chooser-thumbnails chooser-added rules-wide rules-narrow rules-locked \
            chooser-korean rules-korean chooser-applied; do
  [ -s "$work/shots/$shot-$dpi.bmp" ] || fail "no screenshot $shot-$dpi"
done
echo "assoc and rules screens at $dpi dpi: ok"
