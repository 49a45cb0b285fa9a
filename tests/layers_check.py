#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Layers, lowest first: json, db, print, main; platform stands beside them and sees only itself and
the result type every layer shares. Inside platform, the interfaces (platform/*.h) see only each
other, and each implementation sees the interfaces and itself. Of the code under src, only the
program's entry may include the Linux shell; the fake platform is for the tests and the command
host, which live outside src.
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
    "platform/linux": {"platform", "platform/linux"},
    "platform/fake": {"platform", "platform/fake"},
}
SHARED = {"json/result.h"}
# The one file that picks the shell it runs.
ENTRY = {"main/main.cpp": {"platform/linux"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z_]+)/[^"]*)"', re.M)


def unit(rel: str) -> str:
    """The layer of a path under src: its first folder, or platform/<folder> below platform/."""
    parts = rel.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def climbing_includes(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(src).as_posix()
        layer = unit(rel)
        allowed = ALLOWED.get(layer)
        if allowed is None:
            yield f"{path}: folder '{layer}' belongs to no layer"
            continue
        allowed = allowed | ENTRY.get(rel, set())
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or m.group(1) in SHARED:
                continue
            target = unit(m.group(1))
            if target not in allowed:
                yield f"{path}:{n}: {layer} includes {target}/ ({line.strip()})"


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = list(climbing_includes(src))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
