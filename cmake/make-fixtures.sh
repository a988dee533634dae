#!/usr/bin/env bash
# make-fixtures.sh SCRIPT DIR STAMP
# Makes one fixture folder afresh with SCRIPT; its output goes to DIR.log and
# is shown only when the script fails. STAMP marks the folder complete.
set -u
script=$1 dir=$2 stamp=$3
rm -f "$stamp"
rm -rf "$dir"
mkdir -p "$dir"
if ! bash "$script" "$dir" >"$dir.log" 2>&1; then
  echo "error: fixture script $script failed; its output ($dir.log):" >&2
  tail -40 "$dir.log" >&2
  exit 1
fi
touch "$stamp"
