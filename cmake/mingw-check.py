#!/usr/bin/env python3
"""Compiles every source of the Windows tree with MinGW-w64 (-fsyntax-only), so
that they stay valid Windows code beside winelib's looser headers.

usage: mingw-check.py COMPILE_COMMANDS SOURCE_ROOT WORK_DIR [JOBS]

The common headers compile once into one precompiled header, with the
definitions it depends on set for every file (a file defining them otherwise
would parse the headers anew); the files then compile side by side. A file whose inputs
(itself, every header it read and its flags) are unchanged since it last
passed is skipped. Compiles go through ccache when it is installed, with
paths relative to the source root, so another clone of the same commit
reuses them. A header of the precompiled one counts as included by every
file: an include missing from a file that only that header brings shows in
the PE build (scripts/build-windows.sh), not here. Exits 1 naming each
failing file with its first errors.
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import time

CXX = "x86_64-w64-mingw32-g++-posix"
# Flags of the winelib compile that mean nothing to MinGW, and those the
# check sets itself.
DROPPED_PREFIXES = ("-U", "-std=", "-O", "-g", "-W", "-f", "-o", "-c", "-m", "-D_REENTRANT")


def relative(path, root):
    """A path below the source root as a relative one (compiles run there)."""
    path = os.path.abspath(path)
    return os.path.relpath(path, root) if path == root or path.startswith(root + "/") else path


def check_flags(command, root, build_dir):
    """The include folders and definitions of one winelib compile line."""
    args = shlex.split(command)[1:]
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-o", "-c"):
            i += 2
            continue
        if a in ("-isystem", "-I", "-include"):
            if a != "-include":
                path = args[i + 1]
                # Host folders (gtest aside) hold headers for Linux.
                if path.startswith("/usr/") and "googletest" not in path:
                    i += 2
                    continue
                out += [a, relative(path, root)]
            i += 2
            continue
        if a.startswith("-I"):
            out.append("-I" + relative(a[2:], root))
        elif a.startswith("-D"):
            out.append(a)
        i += 1
    return out


def digest(paths, flags):
    h = hashlib.sha256(" ".join(flags).encode())
    for p in paths:
        try:
            with open(p, "rb") as f:
                h.update(p.encode() + b"\0" + hashlib.sha256(f.read()).digest())
        except OSError:
            h.update(p.encode() + b"\0missing")
    return h.hexdigest()


def read_depfile(path):
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    _, _, deps = text.partition(":")
    return [d for d in deps.split() if d]


def main():
    commands_file, root, work = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else len(os.sched_getaffinity(0))
    os.makedirs(work, exist_ok=True)
    with open(commands_file) as f:
        commands = json.load(f)
    files = {}
    for c in commands:
        path = os.path.abspath(os.path.join(c.get("directory", ""), c["file"]))
        if not path.startswith(root + "/") or path in files:
            continue
        if path.endswith("cmake/win/gtest_main_win.cpp"):
            continue  # winelib's own GoogleTest entry
        files[path] = check_flags(c["command"], root, os.path.dirname(commands_file))

    gtest = [a for fl in files.values() for a in fl if "googletest" in a and "include" in a]
    work = relative(work, root)
    # GoogleTest's headers in the precompiled one test GTEST_HAS_STD_WSTRING,
    # which the test files define: set for all, it keeps the header usable.
    common = ["-std=c++20", "-DNOMINMAX", "-DNDEBUG", "-DGTEST_HAS_STD_WSTRING=0", "-isystem", ".", "-Winvalid-pch"]
    stubs = os.path.join(work, "include")
    os.chdir(root)
    ccache = shutil.which("ccache")
    compiler = [ccache, CXX] if ccache else [CXX]
    os.environ["CCACHE_BASEDIR"] = root
    os.environ["CCACHE_NOHASHDIR"] = "1"
    os.environ["CCACHE_SLOPPINESS"] = "pch_defines,time_macros,include_file_mtime,include_file_ctime"
    # Google Benchmark's headers alone, without the rest of the host's folder.
    os.makedirs(stubs, exist_ok=True)
    link = os.path.join(stubs, "benchmark")
    if not os.path.exists(link) and os.path.isdir("/usr/include/benchmark"):
        os.symlink("/usr/include/benchmark", link)
    common += ["-isystem", stubs]
    if gtest:
        common += ["-isystem", gtest[0]]

    # The command line's own copies of the common definitions go.
    for path in files:
        files[path] = [a for a in files[path] if not (a.startswith("-D") and a in common)]

    cache_file = os.path.join(work, "passed.json")
    try:
        with open(cache_file) as f:
            cache = json.load(f)
    except (OSError, ValueError):
        cache = {}

    def pending(path):
        entry = cache.get(path)
        return not entry or digest(entry["deps"], files[path]) != entry["digest"]

    todo = [p for p in sorted(files) if pending(p)]
    started = time.monotonic()
    if not todo:
        print(f"mingw-check: {len(files)} files unchanged")
        return 0

    folder = os.path.join(work, "pch")
    os.makedirs(folder, exist_ok=True)
    header = os.path.join(folder, "pch.h")
    with open(header, "w") as f:
        f.write('#include "cmake/win/mingw-check-pch.h"\n')
    r = subprocess.run([*compiler, *common, "-x", "c++-header", header, "-o", header + ".gch"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.stderr.write(f"mingw-check: the precompiled header failed:\n{r.stderr[-3000:]}")
        return 1
    def check(path):
        flags = files[path]
        dep = os.path.join(work, "deps", hashlib.sha1(path.encode()).hexdigest() + ".d")
        os.makedirs(os.path.dirname(dep), exist_ok=True)
        cmd = [*compiler, *common, "-include", header, *flags, "-fsyntax-only", "-MD", "-MF", dep, relative(path, root)]
        r = subprocess.run(cmd, capture_output=True, text=True)
        deps = []
        if r.returncode == 0 and os.path.exists(dep):
            deps = [os.path.abspath(d) for d in read_depfile(dep) if not d.endswith(".gch")]
        return path, r, deps

    failed = []
    unused_pch = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, r, deps in pool.map(check, todo):
            unused_pch += "-Winvalid-pch" in r.stderr
            if r.returncode != 0:
                failed.append(path)
                cache.pop(path, None)
                errors = [line for line in r.stderr.splitlines() if "error" in line][:5]
                print(f"mingw-check: {os.path.relpath(path, root)}:")
                print("\n".join("  " + e for e in errors) or r.stderr[-2000:])
            else:
                deps = sorted(set([path] + [d for d in deps if d.startswith(root + "/")]))
                cache[path] = {"deps": deps, "digest": digest(deps, files[path])}
    with open(cache_file + ".tmp", "w") as f:
        json.dump(cache, f)
    os.replace(cache_file + ".tmp", cache_file)
    seconds = time.monotonic() - started
    print(f"mingw-check: {len(todo) - len(failed)} of {len(todo)} files compiled with MinGW in {seconds:.1f} s")
    if unused_pch:
        print(f"mingw-check: {unused_pch} files could not use the precompiled header (see -Winvalid-pch)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
