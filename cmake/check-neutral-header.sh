#!/usr/bin/env bash
# check-neutral-header.sh WINEGXX ROOT STAMP HEADER...
# A portable library's public headers must compile the same under g++ and
# wineg++: no <filesystem>, no wchar_t or std::wstring, no platform headers.
# Each header is read for them on its own; then one wineg++ compile takes
# them all (each twice, for its guard), which finds what they pull in.
set -u
winegxx=$1 root=$2 stamp=$3
shift 3
fail() {
  echo "error: $1 is a public header of a portable library and must stay neutral: $2" >&2
  echo "       (no <filesystem>, wchar_t, std::wstring or platform headers; see ARCHITECTURE.md)" >&2
  exit 1
}
for rel in "$@"; do
  src=$(sed -e 's://.*$::' "$root/$rel")
  if grep -Eq '#[[:space:]]*include[[:space:]]*<filesystem>' <<<"$src"; then fail "$rel" "it includes <filesystem>"; fi
  if grep -Eq '\bwchar_t\b|\bwstring\b|\bwstring_view\b' <<<"$src"; then fail "$rel" "it uses wchar_t or std::wstring"; fi
  if grep -Eq '#[[:space:]]*include[[:space:]]*<(windows|winbase|winnt|unistd|pthread|dlfcn|objbase|d2d1|dwrite|d3d11)\.h>|#[[:space:]]*include[[:space:]]*<sys/' <<<"$src"; then
    fail "$rel" "it includes a platform header"
  fi
done
tmp=$(mktemp --suffix=.cpp)
trap 'rm -f "$tmp" "$tmp.err" "$tmp.o"' EXIT
for rel in "$@"; do printf '#include "%s"\n#include "%s"\n' "$rel" "$rel"; done >"$tmp"
if ! "$winegxx" -std=c++20 -c -o "$tmp.o" -I"$root" "$tmp" 2>"$tmp.err"; then
  head -30 "$tmp.err" >&2
  bad=$(grep -oE '^(In file included from )?[^ :]+\.h' "$tmp.err" | sed 's/^In file included from //' | head -1)
  fail "${bad:-one of $*}" "wineg++ cannot compile it"
fi
mkdir -p "$(dirname "$stamp")" && touch "$stamp"
