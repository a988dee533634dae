#!/usr/bin/env python3
"""Lists the includes that cross folders and fails on one running up the layers.

Each folder below sits on a layer; a file may include files of its own folder
and of folders on lower layers. A file in a `tests/` folder belongs to the
folder above it; it may also include test support (files in any `tests/`
folder) and, inside one of the LIBRARIES, any folder of that library, as its
tests drive the library as a whole. Folders not in the table are not checked. Run from anywhere:
`scripts/check-includes.py [ROOT] [--list]`; `--list` prints every include
across folders with its verdict, `--self-test` checks the check on a small
tree of its own.
"""
import os, re, sys

# Folder prefixes and their layers, lowest first; the longest prefix names a
# file's folder. The toolkit sits below every library; the program's folders
# follow the architecture's concerns.
LAYERS = {
  'kit/core': 0,
  'kit/ui': 1,
  'kit/win/logic': 2,
  'kit/win': 3,
  'native': 4,
  'archive': 5, 'image': 5,
  # The program's portable core: what every layer speaks, the book model,
  # loading, persistence, the command layer and the viewer's rules, the
  # process and shell; its Win32 seams above them.
  'app/core/base': 10,
  'app/core/book': 11,
  'app/core/loading': 12,
  'app/core/store': 13,
  'app/core/command': 14,
  'app/core/process': 15,
  'app/core/win': 16, 'app/core/tests': 16,
  # The program's windows on the toolkit.
  'app/ui': 17,
  'app/ui/console': 18,
  'app/ui/settings': 19,
  # The viewer's portable core: the record and its seams, pages and their
  # arithmetic, the overlay, file actions, the panels and the dock, the frame
  # and its routes, and on top input, which turns gestures into all of them.
  'app/ui/viewer/core': 20,
  'app/ui/viewer/pages': 21,
  'app/ui/viewer/overlay': 22,
  'app/ui/viewer/files': 23,
  'app/ui/viewer/panels': 24,
  'app/ui/viewer/frame': 25,
  'app/ui/viewer/input': 26,
  'app/ui/viewer/tests': 27,
  'thumbs': 29,
  'app/win': 30,
}

# Folders whose tests build as one program over the whole library.
LIBRARIES = ('app/core', 'app/ui/viewer')

# Includes that run up the layers and stay, each with the reason it stays;
# the check fails on any include up the layers not in this list. One
# "from -> to" a line.
KNOWN_BACK_INCLUDES = """
"""

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = ('.h', '.cpp', '.inc', '.hpp', '.cc')


def folder_of(path):
  best = None
  for prefix in LAYERS:
    if (path == prefix or path.startswith(prefix + '/')) and (best is None or len(prefix) > len(best)):
      best = prefix
  return best


def same_library(a, b):
  return any(a.startswith(lib + '/') and b.startswith(lib + '/') for lib in LIBRARIES)


def is_test(path):
  return '/tests/' in path or path.startswith('tests/')


def self_test():
  # A tree whose includes run down, then one up inside app/ and one from the
  # toolkit into the image library: the first passes, each of the others fails.
  import tempfile
  cases = [([], 0), ([('app/core/base/paths.h', 'app/core/process/launch.h')], 1),
           ([('kit/win/title_bar.h', 'image/decoded_image.h')], 1),
           ([('app/core/book/tests/book_open_test.cpp', 'app/core/process/launch.h')], 0)]
  down = [('app/core/process/launch.h', 'app/core/base/paths.h'), ('image/decoded_image.h', 'kit/core/result.h')]
  for extra, expected in cases:
    with tempfile.TemporaryDirectory() as root:
      for src, dst in down + extra:
        for path in (src, dst):
          os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
          open(os.path.join(root, path), 'a').close()
      for src, dst in down + extra:
        with open(os.path.join(root, src), 'a') as f: f.write(f'#include "{dst}"\n')
      got = check(root, False, set())
      if got != expected:
        print(f'self-test: {extra} gave {got}, expected {expected}')
        return 1
  print('self-test passed')
  return 0


def main():
  if '--self-test' in sys.argv: return self_test()
  args = [a for a in sys.argv[1:] if not a.startswith('--')]
  root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..'))
  known = {tuple(s.strip() for s in line.split('->')) for line in KNOWN_BACK_INCLUDES.splitlines()
           if '->' in line and not line.startswith('#')}
  return check(root, '--list' in sys.argv, known)


def check(root, listing, known):
  found, crossing = set(), []
  for top in sorted({p.split('/')[0] for p in LAYERS}):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
      dirnames.sort()
      for name in sorted(filenames):
        if not name.endswith(SOURCES): continue
        path = os.path.relpath(os.path.join(dirpath, name), root)
        src = folder_of(path)
        if src is None: continue
        try: text = open(os.path.join(root, path), encoding='utf-8').read()
        except UnicodeDecodeError: continue
        for target in INCLUDE.findall(text):
          dst = folder_of(target)
          if dst is None or dst == src or not os.path.exists(os.path.join(root, target)): continue
          if is_test(path) and (is_test(target) or same_library(path, target)): continue
          up = LAYERS[dst] >= LAYERS[src] or is_test(target)
          crossing.append((path, target, src, dst, up))
          if up: found.add((path, target))
  if listing:
    for path, target, src, dst, up in crossing:
      print(f'{"UP  " if up else "    "}{src} -> {dst}: {path} -> {target}')
  new = sorted(found - known)
  gone = sorted(known - found)
  for path, target in new:
    print(f'include up the layers: {path} -> {target} ({folder_of(path)} may not include {folder_of(target)})')
  for path, target in gone:
    print(f'no longer found, remove from KNOWN_BACK_INCLUDES: {path} -> {target}')
  print(f'{len(crossing)} includes across folders, {len(found)} up the layers, '
        f'{len(found & known)} of them known exceptions, {len(new)} new')
  return 1 if new else 0


if __name__ == '__main__':
  sys.exit(main())
