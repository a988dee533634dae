#!/usr/bin/env bash
# Makes the archive library's test files with real tools into $1:
#   stub.dll, payload.7z, sfx.exe       a DLL of Wine, a 7z archive, the two joined
#   split7z/Scan.7z.001 ...             a 7z archive split by 7z into 100 KiB volumes
#   splitzip/Book.z01 ... Book.zip      a zip archive split by zip into 64 KiB volumes
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/split7z" "$out/splitzip"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A real PE image: a small DLL of Wine's Windows-side build, without its
# symbol table, so that the file ends where its last section does.
dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
for name in version.dll lz32.dll sfc.dll icmp.dll; do
  if [ -f "$dlls/$name" ]; then strip --strip-all -o "$out/stub.dll" "$dlls/$name"; break; fi
done
[ -f "$out/stub.dll" ] || { echo "fixtures: no Wine DLL under $dlls" >&2; exit 1; }

printf 'page one\n' >"$work/page.txt"
(cd "$work" && 7z a -bd -y payload.7z page.txt >/dev/null)
cp "$work/payload.7z" "$out/payload.7z"
cat "$out/stub.dll" "$out/payload.7z" >"$out/sfx.exe"

# Incompressible data, so the volume counts follow from the sizes.
head -c 350000 /dev/urandom >"$work/data.bin"
(cd "$work" && 7z a -bd -y -mx0 -v100k "$out/split7z/Scan.7z" data.bin >/dev/null)
(cd "$work" && zip -q -0 -s 64k "$out/splitzip/Book.zip" data.bin)
