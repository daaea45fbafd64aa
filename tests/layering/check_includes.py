"""Fails when a library includes a header of a library above it, or reaches
the system or the desktop other than through platform/.

Libraries from the bottom up: ptlink and platform; visibility, winconfig and
remote; storage; the engine; panel; app. A library may include its own
headers and those of libraries below it. The stand-in host reaches nothing
of the program but the generated PTSL code.

The system's and the desktop's own calls live in the backend folders under
platform/ (posix, x11, and the others); no other library includes their
headers, and only the tests include platform/testing/.

usage: check_includes.py SOURCE_ROOT
       check_includes.py --self-test
"""
import pathlib
import re
import sys
import tempfile

LEVEL = {"ptlink": 0, "platform": 0, "visibility": 1, "winconfig": 1, "remote": 1, "storage": 2, "engine": 3,
         "panel": 4, "app": 5}
PROGRAM = set(LEVEL)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/', re.M)
PLATFORM_INCLUDE = re.compile(r'^\s*#\s*include\s*"platform/([^"/]+)/', re.M)
BACKENDS = {"posix", "x11", "generic", "macos", "windows", "testing"}
# Backends that may use the system's own calls.
SYSTEM_BACKENDS = {"posix", "x11", "macos", "windows"}

SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s*[<"]\s*(unistd\.h|sys/[^>"]*|fcntl\.h|xcb/[^>"]*|execinfo\.h|dbus/[^>"]*'
    r'|QtDBus/[^>"]*|QDBus[^>"]*)\s*[>"]', re.M)
SYSTEM_CALL = re.compile(r'\b(getuid|mkdtemp|fsync|MSG_NOSIGNAL|setenv|__builtin_\w*_overflow)\b')
COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)


def layer_faults(root, folder, path, text):
    faults = []
    for target in INCLUDE.findall(text):
        if target not in PROGRAM:
            continue
        if folder == "standin" or LEVEL[target] > LEVEL[folder]:
            faults.append(f"{path.relative_to(root)} includes {target}/")
    return faults


def system_faults(root, path, text):
    rel = path.relative_to(root)
    parts = rel.parts
    backend = parts[1] if parts[0] == "platform" and len(parts) > 2 else None
    faults = []
    if backend not in BACKENDS or backend == "testing":
        for target in PLATFORM_INCLUDE.findall(text):
            if target in BACKENDS and target != (backend or ""):
                faults.append(f"{rel} includes the backend platform/{target}/")
    if backend in SYSTEM_BACKENDS:
        return faults
    for header in SYSTEM_HEADER.findall(text):
        faults.append(f"{rel} includes <{header}> outside a platform backend")
    code = COMMENT_OR_STRING.sub(" ", text)
    for call in sorted(set(SYSTEM_CALL.findall(code))):
        faults.append(f"{rel} calls {call} outside a platform backend")
    return faults


def check(root):
    root = pathlib.Path(root)
    faults = []
    for folder in sorted(PROGRAM | {"standin"}):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".mm"):
                continue
            text = path.read_text(encoding="utf-8")
            faults += layer_faults(root, folder, path, text)
            if folder != "standin":
                faults += system_faults(root, path, text)
    return faults


def self_test():
    """The checker finds what it is there to find, and no more."""
    files = {
        "engine/a.cpp": '#include "app/x.h"\n',
        "engine/b.cpp": '#include <unistd.h>\nint u = getuid();\n',
        "storage/c.cpp": '#include <sys/stat.h>\n#include <xcb/xcb.h>\n',
        "remote/d.cpp": 'long n = send(s, p, 1, MSG_NOSIGNAL);\n',
        "visibility/e.cpp": 'bool o = __builtin_add_overflow(a, b, &c);\n',
        "app/f.cpp": '#include <QDBusMessage>\n#include "platform/x11/x11_display.h"\n',
        "winconfig/g.cpp": '#include "platform/testing/fake.h"\n',
        # Allowed: a backend's own calls, interfaces, and words in comments.
        "platform/posix/h.cpp": '#include <unistd.h>\nint u = getuid();\n',
        "platform/x11/i.cpp": '#include <xcb/xcb.h>\n#include "platform/x11/j.h"\n',
        "engine/k.cpp": '#include "platform/files.h"\n// fsync and rename, then setenv\n'
                        'const char* t = "getuid";\n',
        "platform/generic/l.cpp": '#include <sys/stat.h>\n',
    }
    expected = {
        "engine/a.cpp includes app/",
        "engine/b.cpp includes <unistd.h> outside a platform backend",
        "engine/b.cpp calls getuid outside a platform backend",
        "storage/c.cpp includes <sys/stat.h> outside a platform backend",
        "storage/c.cpp includes <xcb/xcb.h> outside a platform backend",
        "remote/d.cpp calls MSG_NOSIGNAL outside a platform backend",
        "visibility/e.cpp calls __builtin_add_overflow outside a platform backend",
        "app/f.cpp includes <QDBusMessage> outside a platform backend",
        "app/f.cpp includes the backend platform/x11/",
        "winconfig/g.cpp includes the backend platform/testing/",
        "platform/generic/l.cpp includes <sys/stat.h> outside a platform backend",
    }
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in files.items():
            path = pathlib.Path(tmp) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        found = set(check(tmp))
    if found != expected:
        print("missed:", sorted(expected - found))
        print("wrongly reported:", sorted(found - expected))
        return 1
    print("layering self-test: passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    print(f"layering: {0 if faults else 1} passed, {1 if faults else 0} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
