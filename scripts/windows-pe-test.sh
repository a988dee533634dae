#!/usr/bin/env bash
# windows-pe-test.sh DIST: the PE build in DIST (dist/windows) under Wine, as
# a PE program: `scripts/build-windows.sh --test` runs it.
#   - the viewer's screen test (page 1 of a cbz read back from the screen, the
#     arrows and the wheel turning, spreads, damaged and empty books) and the
#     settings window's, each at 96 and 144 dpi, with the winelib tree's probe;
#   - the thumbnail DLL in the winelib test host through DllGetClassObject:
#     its pictures (JPEG, PNG, cbz covers with their badge) against the
#     portable core's, as the winelib DLL's are.
# Screenshots stay in build/pe-test/<test>-<dpi>/. VELK_PE_JOBS jobs build
# the winelib tree's helpers.
set -euo pipefail
dist=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build}
jobs=${VELK_PE_JOBS:-3}
work=$build/pe-test
mkdir -p "$work"

# The winelib tree's helpers: the viewer's probe, velk-dev, the DLL's test host.
bash "$root/scripts/setup.sh"
[ -f "$build/build.ninja" ] || cmake -G Ninja -S "$root" -B "$build" -DVELK_WIN=ON >"$work/configure.log"
ninja -C "$build" -j "$jobs" win_tree-configure >"$work/helpers.log"
mapfile -t libs <"$build/win/velk-program-libs.txt"
ninja -C "$build" -j "$jobs" velk-dev "${libs[@]}" fixtures_thumbs_images >>"$work/helpers.log"
ninja -C "$build/win" -j "$jobs" viewer_probe thumbs_dll velkview_thumbs fixtures_thumbs_dll >>"$work/helpers.log"
probe=$build/win/app/win/viewer_probe.exe.so

export VELK_WINE_TEMPLATES=$build/win/wine-templates
failed=0
run() {  # run NAME COMMAND...: one test, its output in $work/NAME.log
  local name=$1
  shift
  if "$@" >"$work/$name.log" 2>&1; then
    echo "pe-test: $name passed"
  else
    echo "pe-test: $name FAILED (see $work/$name.log)"
    tail -15 "$work/$name.log"
    failed=$((failed + 1))
  fi
}

for dpi in 96 144; do
  prefix=$work/prefix-$dpi
  bash "$root/cmake/wine-prefix.sh" "$prefix" $([ $dpi = 144 ] && echo 144)
  run "viewer-$dpi" bash "$root/app/win/tests/viewer_screen_test.sh" "$prefix" "$dist/velkview.exe" "$probe" \
    "$build/velk-dev" "$work/viewer-$dpi" $dpi
  run "settings-$dpi" bash "$root/app/win/tests/settings_screen_test.sh" "$prefix" "$dist/velkview.exe" "$probe" \
    "$work/settings-$dpi" $dpi
done

# The DLL's pictures, each compared with the portable core's by the host.
prefix=$work/prefix-96
fixtures="VELK_FIXTURES_THUMBS_DLL=$build/win/fixtures/thumbs_dll VELK_FIXTURES_THUMBS_IMAGES=$build/fixtures/thumbs_images"
pictures='ThumbsDll.FileAndMemoryStreamsGiveTheCoresPicture:ThumbsDll.PathRouteNeedsAnAbsoluteNameOfTheSameSize:BadgeTest.*:ThumbsDll.EncryptedCoversWithRememberedPasswords'
for which in winelib pe; do
  if [ $which = pe ]; then dll=$dist/velkview_thumbs.dll; else dll=$build/win/thumbs/velkview_thumbs.dll.so; fi
  run "thumbs-$which" env VELK_SOURCE_DIR="$root" VELK_THUMBS_DLL="$dll" $fixtures \
    bash "$root/cmake/wine-run.sh" "$prefix" "$build/win/thumbs/thumbs_dll.exe.so" "--gtest_filter=$pictures"
done

echo "pe-test: $(( 6 - failed )) passed, $failed failed"
[ $failed -eq 0 ]
