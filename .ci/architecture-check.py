#!/usr/bin/env python3
"""Every file of src/, tests/support/, fuzz/ and bench/ is named on the
architecture page (doc/architecture.md) under "The files", in the list of
its own folder, and every name there is a file of that folder.

A list is the lines "- `NAME`: what it holds" after a heading "### `FOLDER/`".
A name without a dot is a C++ module: it names NAME.h, NAME.cpp and the
module's tests, NAME_test.cpp. A name with a dot names that one file, and
a name that ends in a slash names everything in that folder.

Usage: .ci/architecture-check.py [SOURCE_DIR]"""
import pathlib
import re
import subprocess
import sys

FOLDERS = ["src", "tests/support", "fuzz", "bench"]
PAGE = "doc/architecture.md"
SECTION = "## The files"


def tracked_files(source):
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "--", *FOLDERS],
                            check=True, capture_output=True, text=True).stdout
    return listed.split()


def named_entries(page):
    """(folder, name) for each name of each list under the section."""
    in_section = False
    folder = None
    for line in page.splitlines():
        if line.startswith("## "):
            in_section = line == SECTION
            folder = None
            continue
        if not in_section:
            continue
        heading = re.fullmatch(r"### `(.+)/`", line)
        if heading:
            folder = heading.group(1)
            continue
        entry = re.match(r"- ((?:`[^`]+`(?:, )?)+):", line)
        if entry and folder:
            for name in re.findall(r"`([^`]+)`", entry.group(1)):
                yield folder, name


def files_of(folder, name):
    """What one name stands for: a test that the path is one of its files."""
    if name.endswith("/"):
        below = f"{folder}/{name}"
        return lambda path: path.startswith(below)
    if "." in name:
        return lambda path: path == f"{folder}/{name}"
    module = f"{folder}/{name}"
    return lambda path: path in (f"{module}.h", f"{module}.cpp", f"{module}_test.cpp")


def main():
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    page = (source / PAGE).read_text(encoding="utf-8")
    files = tracked_files(source)
    entries = list(named_entries(page))
    if not entries:
        print(f'{PAGE} has no section "{SECTION}" with a list per folder', file=sys.stderr)
        return 1
    tests = [(folder, name, files_of(folder, name)) for folder, name in entries]

    unnamed = {}  # (folder, module) -> its files the page does not name
    for path in files:
        if not any(names(path) for _, _, names in tests):
            folder, name = path.rsplit("/", 1)
            module = re.sub(r"(_test)?\.(h|cpp)$", "", name)
            unnamed.setdefault((folder, module), []).append(path)
    for (folder, module), paths in unnamed.items():
        print(f'{PAGE} does not name {", ".join(paths)}: add "- `{module}`: what it holds" '
              f'to the list under "### `{folder}/`" in "{SECTION}"', file=sys.stderr)
    failed = bool(unnamed)
    for folder, name, names in tests:
        if "/" in name.rstrip("/"):
            print(f"{PAGE} names `{name}` under `{folder}/`: name a file in the list of "
                  "its own folder", file=sys.stderr)
            failed = True
        elif not any(names(path) for path in files):
            print(f"{PAGE} names `{name}` under `{folder}/`, which holds no such file",
                  file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
