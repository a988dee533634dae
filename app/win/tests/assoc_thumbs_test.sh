#!/usr/bin/env bash
# assoc_thumbs_test.sh TEST.exe.so WORK_DIR
# The thumbnail apply in a prefix of its own, with a book made here.
set -euo pipefail
program=$(realpath "$1") work=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/../../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"
bash "$root/cmake/wine-prefix.sh" "$work/prefix"
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true' EXIT
convert -size 40x80 gradient:red-blue page1.png
convert -size 80x40 xc:green page2.png
zip -q book.cbz page1.png page2.png
VELK_ASSOC_CBZ="Z:${work//\//\\}\\book.cbz" bash "$root/cmake/wine-run.sh" "$work/prefix" "$program"
