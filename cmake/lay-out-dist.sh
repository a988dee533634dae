#!/usr/bin/env bash
# lay-out-dist.sh DIR --program FILE... --dll FILE --fonts FILE... --notices FILE [--library FILE]...
# Lays out the folder a user gets, the one rule every Windows build follows:
#   DIR/<program files>          the program (a winelib build: its .so and the launcher beside it)
#   DIR/velkview_thumbs.dll      the thumbnail DLL, registered from beside the program
#   DIR/<libraries>              the codec libraries the program opens from its own folder
#   DIR/fonts/<font files>       the interface fonts and their licence
#   DIR/THIRD-PARTY-NOTICES.txt  the licence notices
# A file is copied when it is newer than its copy; anything else in DIR goes.
set -euo pipefail
usage() { echo "usage: lay-out-dist.sh DIR --program FILE... --dll FILE --fonts FILE... --notices FILE [--library FILE]..." >&2; exit 2; }
[ $# -ge 1 ] || usage
dir=$1; shift
declare -A place=()  # path below DIR -> source file
while [ $# -ge 2 ]; do
  case $1 in
    --program) place[$(basename "$2")]=$2 ;;
    --library)
      name=$(basename "$2")
      case $name in *.dll.so) name=${name%.so} ;; esac  # a winelib NAME.dll.so is NAME.dll
      place[$name]=$2 ;;
    --dll) place[velkview_thumbs.dll]=$2 ;;
    --fonts) place[fonts/$(basename "$2")]=$2 ;;
    --notices) place[THIRD-PARTY-NOTICES.txt]=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ $# -eq 0 ] || usage
for required in velkview_thumbs.dll THIRD-PARTY-NOTICES.txt; do
  [ -n "${place[$required]:-}" ] || { echo "lay-out-dist: nothing given for $required" >&2; exit 2; }
done

mkdir -p "$dir"
for name in "${!place[@]}"; do
  source=${place[$name]}
  [ -f "$source" ] || { echo "lay-out-dist: $source is missing" >&2; exit 1; }
  mkdir -p "$dir/$(dirname "$name")"
  if [ ! -f "$dir/$name" ] || [ "$source" -nt "$dir/$name" ]; then
    cp -p "$source" "$dir/$name.tmp"
    mv -f "$dir/$name.tmp" "$dir/$name"
  fi
done
# What an earlier layout had and this one does not.
while IFS= read -r -d '' found; do
  name=${found#"$dir"/}
  [ -n "${place[$name]:-}" ] || rm -f "$found"
done < <(find "$dir" -type f -print0)
find "$dir" -mindepth 1 -type d -empty -delete
