#!/usr/bin/env bash
# check-neutral-header.sh WINEGXX ROOT HEADER STAMP
# A portable library's public header must compile the same under g++ and
# wineg++: no <filesystem>, no wchar_t or std::wstring, no platform headers.
set -u
winegxx=$1 root=$2 rel=$3 stamp=$4
fail() {
  echo "error: $rel is a public header of a portable library and must stay neutral: $1" >&2
  echo "       (no <filesystem>, wchar_t, std::wstring or platform headers; see ARCHITECTURE.md)" >&2
  exit 1
}
src=$(sed -e 's://.*$::' "$root/$rel")
if grep -Eq '#[[:space:]]*include[[:space:]]*<filesystem>' <<<"$src"; then fail "it includes <filesystem>"; fi
if grep -Eq '\bwchar_t\b|\bwstring\b|\bwstring_view\b' <<<"$src"; then fail "it uses wchar_t or std::wstring"; fi
if grep -Eq '#[[:space:]]*include[[:space:]]*<(windows|winbase|winnt|unistd|pthread|dlfcn|objbase|d2d1|dwrite|d3d11)\.h>|#[[:space:]]*include[[:space:]]*<sys/' <<<"$src"; then
  fail "it includes a platform header"
fi
tmp=$(mktemp --suffix=.cpp)
trap 'rm -f "$tmp" "$tmp.err" "$tmp.o"' EXIT
printf '#include "%s"\n#include "%s"\n' "$rel" "$rel" >"$tmp"
if ! "$winegxx" -std=c++20 -c -o "$tmp.o" -I"$root" "$tmp" 2>"$tmp.err"; then
  head -20 "$tmp.err" >&2
  fail "wineg++ cannot compile it on its own"
fi
mkdir -p "$(dirname "$stamp")" && touch "$stamp"
