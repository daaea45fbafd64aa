#!/usr/bin/env python3
"""Writes the installer's lists of what it installs, from the folder
windeployqt filled, so that the uninstaller removes those files and no
other: a user's own files in the folder, or the folder chosen itself when
it held other things, are left.

  install_files.nsh    SetOutPath and File for each file
  uninstall_files.nsh  Delete for each file, then RMDir for each folder,
                       deepest first (RMDir leaves a folder not empty)
  vc_redist.nsh        VC_REDIST, the Visual C++ runtime's installer that
                       windeployqt placed, when it did: run by the
                       installer, not installed

usage: file_lists.py STAGE OUT_DIR
"""
import pathlib
import sys


def nsis_path(path):
    """A path inside the installed folder, as Windows writes it."""
    return str(path).replace("/", "\\").replace("$", "$$")


def source_path(path):
    """A file to take in, as the system makensis runs on writes it."""
    return str(path).replace("$", "$$")


def lists(stage):
    """(install lines, uninstall lines, the runtime installer or None)."""
    files = sorted(p for p in stage.rglob("*") if p.is_file())
    runtime = next((p for p in files if p.name.lower().startswith("vc_redist")), None)
    install, remove = [], []
    folder = None
    for path in files:
        if path == runtime:
            continue
        relative = path.relative_to(stage)
        if relative.parent != folder:
            folder = relative.parent
            out = "$INSTDIR" if str(folder) == "." else f"$INSTDIR\\{nsis_path(folder)}"
            install.append(f'SetOutPath "{out}"')
        install.append(f'File "{source_path(path)}"')
        remove.append(f'Delete "$INSTDIR\\{nsis_path(relative)}"')
    folders = sorted({p.relative_to(stage) for f in files for p in f.parents
                      if p != stage and stage in p.parents},
                     key=lambda p: (-len(p.parts), str(p)))
    remove += [f'RMDir "$INSTDIR\\{nsis_path(p)}"' for p in folders]
    return install, remove, runtime


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    stage, out = pathlib.Path(argv[1]).resolve(), pathlib.Path(argv[2])
    install, remove, runtime = lists(stage)
    if not install:
        print(f"file_lists.py: nothing to install in {stage}", file=sys.stderr)
        return 1
    out.mkdir(parents=True, exist_ok=True)
    (out / "install_files.nsh").write_text("\n".join(install) + "\n", encoding="utf-8")
    (out / "uninstall_files.nsh").write_text("\n".join(remove) + "\n", encoding="utf-8")
    (out / "vc_redist.nsh").write_text(
        f'!define VC_REDIST "{source_path(runtime)}"\n' if runtime else "", encoding="utf-8")
    print(f"file_lists.py: {len([l for l in install if l.startswith('File')])} files"
          + (f", the runtime's installer {runtime.name}" if runtime else ", no runtime installer"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
