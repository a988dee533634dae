#!/usr/bin/env python3
"""build-report.py BUILD_DIR MARKS_FILE [CTEST_LOG]: what the last build cost
per tree and the slowest tests. MARKS_FILE holds each tree's .ninja_log line
count before the build ("dir count" lines), so only this build's steps count."""
import os
import re
import sys


def tree_report(log, skip_from, skip_pattern):
    steps = []
    with open(log) as f:
        for number, line in enumerate(f):
            if number < skip_from or line.startswith('#'):
                continue
            fields = line.rstrip('\n').split('\t')
            if len(fields) >= 4 and not re.search(skip_pattern, fields[3]):
                steps.append((int(fields[0]), int(fields[1])))
    if not steps:
        return None
    span = (max(e for _, e in steps) - min(s for s, _ in steps)) / 1000
    busy = sum(e - s for s, e in steps) / 1000
    return len(steps), span, busy


def main():
    build, marks = sys.argv[1], sys.argv[2]
    before = {}
    for line in open(marks):
        name, count = line.split()
        before[name] = int(count)
    for name in before:
        log = os.path.join(build, name, '.ninja_log') if name != '.' else os.path.join(build, '.ninja_log')
        if not os.path.exists(log):
            continue
        # The top tree's steps include building the subtrees; those count as theirs.
        got = tree_report(log, before[name], r'_tree-(build|configure|mkdir|download|update|patch|install|done)$|_tree$'
                          if name == '.' else r'^$')
        label = 'native' if name == '.' else name
        if got:
            steps, span, busy = got
            print(f'build: {label} tree {span:.0f} s ({steps} steps, {busy:.0f} s of steps)')
    if len(sys.argv) > 3 and os.path.exists(sys.argv[3]):
        times = []
        for line in open(sys.argv[3]):
            m = re.search(r'Test +#\d+: (\S+) \.+.*?\s([\d.]+) sec', line)
            if m:
                times.append((float(m.group(2)), m.group(1)))
        if times:
            print(f'tests: {sum(t for t, _ in times):.0f} s in all; the slowest:')
            for t, name in sorted(times, reverse=True)[:10]:
                print(f'  {t:7.1f} s  {name}')


if __name__ == '__main__':
    main()
