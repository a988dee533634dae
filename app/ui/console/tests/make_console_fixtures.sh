#!/usr/bin/env bash
# Log folders in the log writer's line format, for the console's history load.
# Usage: make_console_fixtures.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/logs"
cd "$out/logs"

line() { printf '%s\t%s\t%s\t%s\n' "$@"; }

# The previous generation: an earlier day, a panic line with escaped line feeds.
{
  line "2025-03-06 21:05:09.042" info app "VelkView started"
  line "2025-03-06 21:05:10.100" error panic "panic on thread 'main': panicked at src/x.rs:1:2\\nopen: a.cbz"
  line "2025-03-06 21:05:11.000" warning archive "Couldn't read entry 3 of \\\"b.zip\\\""
} > velkview.1.log

# The current file: invalid UTF-8, a short line, a line with three fields,
# an unknown level, a CRLF line, and lines of this run after the start stamp.
{
  line "2025-03-07 08:00:00.000" notice book $'Opened \xC3\xA9t\xC3\xA9 \xFF\xFE.cbz'
  printf '2025-03-07 08:00\n'
  printf '2025-03-07 08:00:01.000\tinfo\tpage\n'
  line "2025-03-07 08:00:02.000" verbose page "unknown level"
  printf '2025-03-07 08:00:03.000\tinfo\tsettings\tsaved settings.json\r\n'
  line "2025-03-07 09:00:00.000" info app "started this run"
  line "2025-03-07 09:00:01.000" info app "after the start"
} > velkview.log
