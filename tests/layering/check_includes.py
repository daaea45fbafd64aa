"""Fails when a library includes what it does not link, or reaches the
system or the desktop other than through platform/.

A library may include its own headers and those of the libraries it links,
directly or through them: the edges below, the same as the libraries'
target_link_libraries, which the check reads to keep both lists one. Each
library includes only the Qt modules it links: the logic below the window
Qt Core alone. The stand-in host reaches nothing of the program but the
generated PTSL code. Quoted and angle-bracket includes count alike.

The system's and the desktop's own calls live in the backend folders under
platform/ (posix, x11, and the others); no other library includes their
headers, and only the tests include platform/testing/.

usage: check_includes.py SOURCE_ROOT QT_INCLUDE_FOLDERS
       check_includes.py --self-test
"""
import pathlib
import re
import sys
import tempfile

# Library -> the libraries it links.
LINKS = {
    "ptlink": set(),
    "platform": set(),
    "visibility": {"platform"},
    "winconfig": {"ptlink", "platform"},
    "remote": {"platform"},
    "storage": {"ptlink", "visibility"},
    "engine": {"ptlink", "platform", "storage", "visibility"},
    "panel": {"engine", "winconfig"},
    "app": {"engine", "panel", "platform", "remote"},
    "standin": set(),
}
PROGRAM = set(LINKS) - {"standin"}
# Library, or platform backend, -> the Qt modules it may include.
QT_MODULES = {
    "ptlink": set(),
    "platform": {"QtCore"},
    "posix": {"QtCore"},
    "testing": {"QtCore"},
    "x11": {"QtCore", "QtGui", "QtDBus"},
    "qt": {"QtCore", "QtGui", "QtWidgets"},
    "generic": {"QtCore", "QtGui", "QtWidgets"},
    "macos": {"QtCore", "QtGui", "QtWidgets"},
    "windows": {"QtCore", "QtGui", "QtWidgets"},
    "visibility": {"QtCore"},
    "remote": {"QtCore"},
    "storage": {"QtCore"},
    "engine": {"QtCore"},
    "winconfig": {"QtCore", "QtGui"},
    "panel": {"QtCore", "QtGui", "QtWidgets"},
    "app": {"QtCore", "QtGui", "QtWidgets", "QtSvg", "QtNetwork"},
    "standin": {"QtCore", "QtGui", "QtWidgets"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">/]+)/', re.M)
ANGLE_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
PLATFORM_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]platform/([^">/]+)/', re.M)
LINK_CALL = re.compile(r'target_link_libraries\(\s*(\w+)([^)]*)\)', re.S)
BACKENDS = {"posix", "x11", "generic", "macos", "windows", "testing"}
# Backends that may use the system's own calls.
SYSTEM_BACKENDS = {"posix", "x11", "macos", "windows"}

SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s*[<"]\s*(unistd\.h|sys/[^>"]*|fcntl\.h|xcb/[^>"]*|execinfo\.h|dbus/[^>"]*'
    r'|QtDBus/[^>"]*|QDBus[^>"]*)\s*[>"]', re.M)
SYSTEM_CALL = re.compile(r'\b(getuid|mkdtemp|fsync|MSG_NOSIGNAL|setenv|__builtin_\w*_overflow)\b')
COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)


def reachable(library):
    seen, todo = set(), [library]
    while todo:
        for linked in LINKS[todo.pop()]:
            if linked not in seen:
                seen.add(linked)
                todo.append(linked)
    return seen


def layer_faults(root, folder, path, text):
    allowed = reachable(folder) | {folder}
    return [f"{path.relative_to(root)} includes {target}/ without linking it"
            for target in INCLUDE.findall(text) if target in PROGRAM and target not in allowed]


def qt_index(qt_roots):
    """Header name -> Qt module, from the modules' folders under the roots
    (a ;-list, as CMake gives Qt Core's include folders)."""
    index = {}
    for root in str(qt_roots).split(";"):
        for module in sorted(pathlib.Path(root).glob("Qt*")):
            if module.is_dir():
                for header in module.iterdir():
                    index.setdefault(header.name, module.name)
    if not index:
        raise SystemExit(f"no Qt headers under {qt_roots}")
    return index


def qt_faults(root, folder, path, text, index):
    rel = path.relative_to(root)
    parts = rel.parts
    owner = parts[1] if folder == "platform" and len(parts) > 2 else folder
    faults = []
    for header in ANGLE_INCLUDE.findall(text):
        first = header.split("/")[0]
        module = first if "/" in header and first.startswith("Qt") else index.get(header)
        if module and module not in QT_MODULES[owner]:
            faults.append(f"{rel} includes <{header}> of {module}")
    return faults


def link_faults(root):
    """Where the libraries' CMake links and the edges above differ."""
    faults = []
    for library in sorted(LINKS):
        cmake = pathlib.Path(root) / library / "CMakeLists.txt"
        if not cmake.exists():
            continue
        linked = set()
        for target, args in LINK_CALL.findall(cmake.read_text(encoding="utf-8")):
            if target == library:
                linked |= set(args.split()) & PROGRAM
        if linked != LINKS[library]:
            faults.append(f"{library}/CMakeLists.txt links {sorted(linked)}, the edges say "
                          f"{sorted(LINKS[library])}")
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


def check(root, qt_root):
    root = pathlib.Path(root)
    index = qt_index(qt_root)
    faults = link_faults(root)
    for folder in sorted(LINKS):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".mm"):
                continue
            text = path.read_text(encoding="utf-8")
            faults += layer_faults(root, folder, path, text)
            faults += qt_faults(root, folder, path, text, index)
            if folder != "standin":
                faults += system_faults(root, path, text)
    return faults


def self_test():
    """The checker finds what it is there to find, and no more."""
    files = {
        "engine/a.cpp": '#include "app/x.h"\n',
        # Sideways on one level, and through angle brackets.
        "storage/m.cpp": '#include <winconfig/geometry.h>\n#include "remote/x.h"\n',
        "engine/n.cpp": '#include <QtWidgets/QLabel>\n#include <QWidget>\n#include <QString>\n',
        "platform/x11/o.cpp": '#include <QDBusMessage>\n#include <QWidget>\n',
        "panel/p.cpp": '#include "winconfig/w.h"\n#include "storage/s.h"\n#include <QLabel>\n',
        "engine/CMakeLists.txt": 'target_link_libraries(engine PUBLIC ptlink platform storage\n'
                                 '  visibility remote Qt6::Core)\n',
        "panel/CMakeLists.txt": 'target_link_libraries(panel PUBLIC engine winconfig Qt6::Widgets)\n',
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
        "engine/a.cpp includes app/ without linking it",
        "storage/m.cpp includes winconfig/ without linking it",
        "storage/m.cpp includes remote/ without linking it",
        "engine/n.cpp includes <QtWidgets/QLabel> of QtWidgets",
        "engine/n.cpp includes <QWidget> of QtWidgets",
        "platform/x11/o.cpp includes <QWidget> of QtWidgets",
        "engine/CMakeLists.txt links ['platform', 'ptlink', 'remote', 'storage', 'visibility'], "
        "the edges say ['platform', 'ptlink', 'storage', 'visibility']",
        "engine/b.cpp includes <unistd.h> outside a platform backend",
        "engine/b.cpp calls getuid outside a platform backend",
        "storage/c.cpp includes <sys/stat.h> outside a platform backend",
        "storage/c.cpp includes <xcb/xcb.h> outside a platform backend",
        "remote/d.cpp calls MSG_NOSIGNAL outside a platform backend",
        "visibility/e.cpp calls __builtin_add_overflow outside a platform backend",
        "app/f.cpp includes <QDBusMessage> outside a platform backend",
        "app/f.cpp includes <QDBusMessage> of QtDBus",
        "app/f.cpp includes the backend platform/x11/",
        "winconfig/g.cpp includes the backend platform/testing/",
        "platform/generic/l.cpp includes <sys/stat.h> outside a platform backend",
    }
    qt_headers = ["QtCore/QString", "QtWidgets/QLabel", "QtWidgets/QWidget", "QtDBus/QDBusMessage"]
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in files.items():
            path = pathlib.Path(tmp) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        for name in qt_headers:
            path = pathlib.Path(tmp) / "qt" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("", encoding="utf-8")
        found = set(check(tmp, pathlib.Path(tmp) / "qt"))
    if found != expected:
        print("missed:", sorted(expected - found))
        print("wrongly reported:", sorted(found - expected))
        return 1
    print("layering self-test: passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    faults = check(argv[1], argv[2])
    for fault in faults:
        print(fault)
    print(f"layering: {0 if faults else 1} passed, {1 if faults else 0} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
