#!/usr/bin/env bash
# assoc_registry_test.sh VELKVIEW.exe.so CLIENT.exe.so WORK_DIR
# The registration runs in a prefix of their own, read back with "wine reg":
# --register writes the verb with the startable path and the DelegateExecute
# class and the extension lists; a client process activates the registered
# server (velkview -Embedding), which ends by itself; --unregister takes away exactly what it
# wrote (empty list keys stay), leaving Software\VelkView.
set -euo pipefail
viewer=$(realpath "$1") client=$(realpath "$2") work=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"
prefix=$work/prefix
bash "$root/cmake/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*"; exit 1; }
velkview() { VELKVIEW_NO_DIALOG=1 bash "$root/cmake/wine-run.sh" "$prefix" "$viewer" "$@"; }
query() { wine reg query "$@" 2>/dev/null | tr -d '\r'; }
# The data of one value ("(Default)" for the default), from reg query's listing.
value() {
  query "$1" | awk -v name="$2" -F '    ' '$2 == name { print $4 }'
}
export_user() {
  wineserver -w
  rm -f "$1.reg"
  wine reg export HKCU "$1.reg" /y >/dev/null 2>&1 || fail "reg export"
}

export_user before
velkview --register || fail "--register ended with $?"
wineserver -w
command=$(value 'HKCU\Software\Classes\VelkView.Book\shell\open\command' '(Default)')
delegate=$(value 'HKCU\Software\Classes\VelkView.Book\shell\open\command' DelegateExecute)
[ "$command" = '"C:\windows\system32\velkview.exe" "%1"' ] || fail "the open command is [$command]"
[ "$delegate" = '{4A143225-C143-4FDA-836F-EA5521CAB350}' ] || fail "DelegateExecute is [$delegate]"
query 'HKCU\Software\Classes\.cbz\OpenWithProgids' | grep -q 'VelkView.Book' || fail ".cbz lists no VelkView.Book"
query 'HKCU\Software\Classes\.jpg\OpenWithProgids' | grep -q 'VelkView.Image' || fail ".jpg lists no VelkView.Image"
server=$(value 'HKCU\Software\Classes\CLSID\{4A143225-C143-4FDA-836F-EA5521CAB350}\LocalServer32' '(Default)')
[ "$server" = '"C:\windows\system32\velkview.exe"' ] || fail "the server command is [$server]"
[ "$(value 'HKCU\Software\RegisteredApplications' VelkView)" = 'Software\VelkView\Capabilities' ] ||
  fail "RegisteredApplications has no VelkView"
# The 48 defaults, no more (a professional format is not among them).
[ "$(query 'HKCU\Software\VelkView\Capabilities\FileAssociations' | grep -c REG_SZ)" = 48 ] ||
  fail "FileAssociations does not hold 48 extensions"
query 'HKCU\Software\Classes\.psd\OpenWithProgids' | grep -q VelkView && fail ".psd was registered"
echo "register: ok"

# Wine's COM reads classes from the machine's keys only: the server key is
# mirrored there. The client starts the server from the program's stub,
# which finds the program's .so through the path the runs above made.
clsid='HKLM\Software\Classes\CLSID\{4A143225-C143-4FDA-836F-EA5521CAB350}'
wine reg add "$clsid\LocalServer32" /ve /d "$server" /f >/dev/null 2>&1 || fail "mirroring the server key"
wineserver -w
WINEDLLPATH=$prefix/winelib/velkview bash "$root/cmake/wine-run.sh" "$prefix" "$client" >client.txt 2>&1 ||
  { cat client.txt; fail "the activation client ended with $?"; }
grep -q 'object made' client.txt || fail "no object was made"
grep -q 'server ended with 0, 0 windows' client.txt || { cat client.txt; fail "the server did not end cleanly"; }
wine reg delete "$clsid" /f >/dev/null 2>&1
echo "activation: ok"

velkview --register cbz,.PNG,foo || fail "--register with a list ended with $?"
wineserver -w
[ "$(query 'HKCU\Software\VelkView\Capabilities\FileAssociations' | grep -c REG_SZ)" = 1 ] ||
  fail "a list of cbz, .PNG and foo did not leave cbz alone"
echo "register list: ok"

velkview --unregister || fail "--unregister ended with $?"
export_user after
query 'HKCU\Software\VelkView' >/dev/null || fail "Software\\VelkView is gone"
python3 - before.reg after.reg <<'PY' || fail "--unregister left values or keys behind"
import re, sys
def keys(path):
    text = open(path, 'rb').read().decode('utf-16')
    out, key = {}, None
    for line in text.splitlines():
        if line.startswith('['):
            key = line.strip('[]'); out.setdefault(key, set())
        elif key and line.strip():
            out[key].add(line)
    return out
before, after = keys(sys.argv[1]), keys(sys.argv[2])
c = r'HKEY_CURRENT_USER\\Software\\Classes'
# What may stay: the emptied per-extension lists, their parents, the
# program's own key and the parents the registry made on the way.
allowed = [c, c + r'\\\.[0-9a-z]+(\\OpenWithProgids)?', c + r'\\Applications', c + r'\\CLSID',
           r'HKEY_CURRENT_USER\\Software\\VelkView', r'HKEY_CURRENT_USER\\Software\\RegisteredApplications']
bad = []
for key, values in after.items():
    if key.startswith(r'HKEY_CURRENT_USER\Software\Wine'): continue
    added = values - before.get(key, set())
    if key not in before and not any(re.fullmatch(a, key) for a in allowed): bad.append('key ' + key)
    for v in added: bad.append('value ' + key + ' ' + v)
for key in before:
    if key not in after: bad.append('lost ' + key)
print('\n'.join(bad))
sys.exit(1 if bad else 0)
PY
echo "unregister: ok"
