#!/usr/bin/env bash
# A large archive stored inside a zip opens with a small peak of memory: the
# nested bytes go through a temporary file, not through a copy in memory.
# usage: nested_peak_memory.sh VELK_DEV WORK_DIR INNER_MIB MAX_RSS_MIB
# Exits 77 (skipped) when the disk has no room for the files.
set -euo pipefail
velk_dev=$1 work=$2 mib=$3 max_mib=$4
need_kib=$((mib * 1024 * 3))
tmp_kib=$(df -Pk "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $4 }')
if [ "$tmp_kib" -lt $((mib * 1024 * 2)) ]; then
  echo "skipped: not enough free disk"
  exit 77
fi
source "$(dirname "$0")/peak_work.sh"
peak_work_begin "$work" "$need_kib"
truncate -s "${mib}M" pages.bin
zip -q -0 inner.zip pages.bin
rm pages.bin
zip -q -0 outer.zip inner.zip
rm inner.zip
/usr/bin/time -f '%M' -o rss.txt "$velk_dev" list outer.zip --nested inner.zip > listing.txt
grep -q "^$((mib * 1048576))	file	pages.bin$" listing.txt
rss_kib=$(tail -1 rss.txt)
echo "inner archive of $mib MiB: peak resident $((rss_kib / 1024)) MiB (limit $max_mib MiB)"
[ "$rss_kib" -le $((max_mib * 1024)) ]
