#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Layers, lowest first: json, db, print, main; platform stands beside them and sees only itself and
the result type every layer shares.
"""
import pathlib
import re
import sys

ALLOWED = {
    "json": {"json"},
    "db": {"json", "db"},
    "print": {"json", "db", "print"},
    "main": {"json", "db", "print", "main", "platform"},
    "platform": {"platform"},
}
SHARED = {"json/result.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z_]+)/[^"]*)"', re.M)


def climbing_includes(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        layer = path.relative_to(src).parts[0]
        allowed = ALLOWED.get(layer)
        if allowed is None:
            yield f"{path}: folder '{layer}' belongs to no layer"
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(2) not in allowed and m.group(1) not in SHARED:
                yield f"{path}:{n}: {layer} includes {m.group(2)}/ ({line.strip()})"


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = list(climbing_includes(src))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
