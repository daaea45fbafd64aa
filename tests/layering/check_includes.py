"""Fails when a library includes a header of a library above it.

Libraries from the bottom up: ptlink and platform; visibility, winconfig and
remote; storage; the engine; panel; app. A library may include its own headers
and those of libraries below it. The stand-in host reaches nothing of the program but the
generated PTSL code.

usage: check_includes.py SOURCE_ROOT
"""
import pathlib
import re
import sys

LEVEL = {"ptlink": 0, "platform": 0, "visibility": 1, "winconfig": 1, "remote": 1, "storage": 2, "engine": 3,
         "panel": 4, "app": 5}
PROGRAM = set(LEVEL)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.M)


def main(root):
    root = pathlib.Path(root)
    faults = []
    for folder in sorted(PROGRAM | {"standin"}):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if target not in PROGRAM:
                    continue
                if folder == "standin" or LEVEL[target] > LEVEL[folder]:
                    faults.append(f"{path.relative_to(root)} includes {target}/")
    for fault in faults:
        print(fault)
    print(f"layering: {0 if faults else 1} passed, {1 if faults else 0} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
