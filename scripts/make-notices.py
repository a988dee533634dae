#!/usr/bin/env python3
"""Writes the licence notices document into a C++ source as an XZ-compressed
byte array, and with --text as the plain text that ships beside the program.

The document is JSON with three members in this order: "notices" (the
sentences some licences ask the program to show), "components" (name,
license, text: each component whose licence text comes with it) and
"licenses" (name, id, text, packages: a full licence text shared by the
packages under it, followed by each package's copyright text, sorted by id).
An entry of components.json that names "licenses" is a package under each
of them; the others are components. Every name given with --require must
have an entry: a library the program links or opens without one stops the
build.
"""
import argparse
import json
import os
import subprocess
import sys


def fail(message):
    sys.stderr.write(f"make-notices: {message}\n")
    sys.exit(1)


def read_text(root, path):
    full = os.path.join(root, path)
    try:
        with open(full, "rb") as f:
            raw = f.read()
    except OSError as e:
        fail(f"can't read {full}: {e.strerror}")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        fail(f"{full} is not UTF-8")
    if not text.strip():
        fail(f"{full} is empty")
    return text


def string_member(entry, key, where):
    value = entry.get(key)
    if not isinstance(value, str) or not value:
        fail(f"{where}: \"{key}\" must be a non-empty string")
    return value


def build_document(components_path, required):
    root = os.path.dirname(os.path.abspath(components_path))
    try:
        with open(components_path, encoding="utf-8") as f:
            source = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"can't read {components_path}: {e}")

    notices = source.get("notices", [])
    if not isinstance(notices, list) or not all(isinstance(n, str) and n for n in notices):
        fail("\"notices\" must be a list of non-empty strings")

    licenses = {}
    for i, entry in enumerate(source.get("licenses", [])):
        where = f"licenses[{i}]"
        lid = string_member(entry, "id", where)
        if lid in licenses:
            fail(f"{where}: licence {lid} is listed twice")
        licenses[lid] = {
            "name": string_member(entry, "name", where),
            "text": read_text(root, string_member(entry, "text", where)),
            "packages": [],
        }

    components = []
    names = set()
    for i, entry in enumerate(source.get("components", [])):
        where = f"components[{i}]"
        name = string_member(entry, "name", where)
        if name in names:
            fail(f"{where}: {name} is listed twice")
        names.add(name)
        expression = string_member(entry, "license", where)
        text = read_text(root, string_member(entry, "text", where))
        under = entry.get("licenses", [])
        if not isinstance(under, list) or not all(isinstance(lid, str) for lid in under):
            fail(f"{where}: \"licenses\" must be a list of licence ids")
        for lid in under:
            if lid not in licenses:
                fail(f"{where}: {name} names licence {lid}, which has no text")
            licenses[lid]["packages"].append((name, text))
        if not under:
            components.append({"name": name, "license": expression, "text": text})
    if not components:
        fail("no components")

    missing = sorted(n for n in required if n not in names)
    if missing:
        fail("no licence notice entry for " + ", ".join(missing) + f" in {components_path}")

    shared = []
    for lid in sorted(licenses):
        entry = licenses[lid]
        if not entry["packages"]:
            fail(f"licence {lid} is used by no component")
        packages = sorted(entry["packages"], key=lambda p: p[0].lower())
        # The licence, then the lines naming each package's holders.
        text = entry["text"].rstrip("\n") + "\n"
        for name, holders in packages:
            text += "\n" + "-" * 72 + "\n" + name + "\n\n" + holders.rstrip("\n") + "\n"
        shared.append({
            "name": entry["name"],
            "id": lid,
            "text": text,
            "packages": [name for name, _ in packages],
        })
    return {"notices": notices, "components": components, "licenses": shared}


def compress(data):
    try:
        done = subprocess.run(["xz", "-9e", "--check=crc64", "-c"], input=data, capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        fail(f"xz failed: {e}")
    return done.stdout


def plain_text(document):
    rule = "-" * 72
    parts = ["Third-party software in VelkView", ""]
    parts += [sentence + "\n" for sentence in document["notices"]]
    for c in document["components"]:
        parts += [rule, f"{c['name']} ({c['license']})", "", c["text"].rstrip("\n"), ""]
    for lic in document["licenses"]:
        parts += [rule, f"{lic['name']} ({lic['id']}): " + ", ".join(lic["packages"]), "", lic["text"].rstrip("\n"), ""]
    return "\n".join(parts)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def source_text(packed, json_size):
    lines = []
    for i in range(0, len(packed), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in packed[i:i + 16]) + ",")
    body = "\n".join(lines)
    return f"""// Generated by scripts/make-notices.py from third_party/notices: do not edit.
// {len(packed)} bytes of XZ holding {json_size} bytes of JSON.
#include <cstdint>
#include <span>

namespace velk::app {{
namespace {{

const uint8_t kDocument[] = {{
{body}
}};

}}  // namespace

std::span<const uint8_t> embedded_notices_document() {{ return kDocument; }}

}}  // namespace velk::app
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("components", help="third_party/notices/components.json")
    parser.add_argument("output", nargs="?", help="the C++ source to write")
    parser.add_argument("--json", help="also write the document itself here")
    parser.add_argument("--text", help="also write the document as plain text here")
    parser.add_argument("--require", nargs="*", default=[], help="component names that must have an entry")
    args = parser.parse_args()

    document = build_document(args.components, args.require)
    data = (json.dumps(document, indent=2, ensure_ascii=False) + "\n").encode("utf-8")
    if args.json:
        with open(args.json, "wb") as f:
            f.write(data)
    if args.text:
        write_if_changed(args.text, plain_text(document))
    if args.output:
        write_if_changed(args.output, source_text(compress(data), len(data)))


if __name__ == "__main__":
    main()
