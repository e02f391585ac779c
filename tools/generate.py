#!/usr/bin/env python3
"""Writes every generated file of the repository from the lesson's data and main.cpp.

Usage:
  generate.py                      writes each generated file
  generate.py --check [--against OUTPUT=FILE ...]
                                   writes nothing; prints a unified diff of each generated
                                   file that differs from the committed one, and exits 1.
                                   With --against, FILE stands in for the committed OUTPUT
                                   (a repository-relative path), hand-written parts included.

Each module named in MODULES (tools/NAME.py) may define
  outputs(root) -> {path: text}   whole files, paths relative to the repository root
  regions(root) -> {name: text}   the text of each named region
A region is the text between two marker lines, in Markdown
  <!-- generated: NAME -->  ...  <!-- end generated: NAME -->
and in roff
  .\\" generated: NAME  ...  .\\" end generated: NAME
The generator fills the regions of the hand-written DOCUMENTS and of any output that holds
markers. A marker that no module provides a region for fails, and so does a region that no
document holds, or a name two modules provide.
"""

import argparse
import difflib
import importlib
import re
import sys
from pathlib import Path

import lesson_data

ROOT = Path(__file__).resolve().parent.parent
MODULES = ["lesson_data", "lesson_pages", "steps_page", "contributing"]
DOCUMENTS = ["README.md", "BUILDING.md", "CONTRIBUTING.md", "doc/pass-by-value.1"]
MARKER = re.compile(r'^(?:<!-- (end )?generated: (\S+) -->|\.\\" (end )?generated: (\S+))$')


class GenerateError(Exception):
    pass


def collect(root):
    """({path: text} of the whole-file outputs, {name: text} of the regions)."""
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    outputs, regions = {}, {}
    for name in MODULES:
        module = importlib.import_module(name)
        for kind, found in (("output", outputs), ("region", regions)):
            function = getattr(module, kind + "s", None)
            for key, text in (function(root) if function else {}).items():
                if key in found:
                    raise GenerateError(f"two modules write the {kind} {key}")
                found[key] = text
    return outputs, regions


def fill(path, text, regions, used):
    """TEXT with each marked region's content replaced by the region of that name."""
    lines = text.splitlines(keepends=True)
    result = []
    open_name = None
    for number, line in enumerate(lines, 1):
        marker = MARKER.match(line.rstrip("\n"))
        if not marker:
            if open_name is None:
                result.append(line)
            continue
        end = bool(marker.group(1) or marker.group(3))
        name = marker.group(2) or marker.group(4)
        if not end:
            if open_name is not None:
                raise GenerateError(f"{path}:{number}: region {name} starts inside {open_name}")
            if name not in regions:
                raise GenerateError(f"{path}:{number}: no module provides the region {name}")
            result.append(line)
            region = regions[name]
            result.append(region if region.endswith("\n") or not region else region + "\n")
            used.add(name)
            open_name = name
        else:
            if name != open_name:
                raise GenerateError(f"{path}:{number}: the end of region {name}, which is "
                                    "not open")
            result.append(line)
            open_name = None
    if open_name is not None:
        raise GenerateError(f"{path}: region {open_name} has no end marker")
    return "".join(result)


def generated(root, committed):
    """{path: text} of every generated file; COMMITTED(path) gives a document's current text."""
    outputs, regions = collect(root)
    used = set()
    texts = {}
    for path in DOCUMENTS:
        texts[path] = fill(path, committed(path), regions, used)
    for path, text in outputs.items():
        texts[path] = fill(path, text, regions, used)
    unused = sorted(set(regions) - used)
    if unused:
        raise GenerateError(f"no document holds the region(s) {', '.join(unused)}: a marker "
                            "is missing")
    return texts


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--against", action="append", default=[], metavar="OUTPUT=FILE")
    arguments = parser.parse_args(argv)
    against = {}
    for pair in arguments.against:
        output, _, file = pair.partition("=")
        if not file or not arguments.check:
            parser.error("--against takes OUTPUT=FILE, with --check")
        against[output] = Path(file)

    def committed_path(path):
        return against.get(path, ROOT / path)

    def committed(path):
        with open(committed_path(path), encoding="utf-8", newline="") as file:
            return file.read()

    try:
        texts = generated(ROOT, committed)
        unknown = sorted(set(against) - set(texts))
        if unknown:
            raise GenerateError(f"not a generated file: {', '.join(unknown)}")
    except (GenerateError, lesson_data.DataError) as error:
        print(f"generate.py: {error}", file=sys.stderr)
        return 1
    if not arguments.check:
        for path, text in texts.items():
            target = ROOT / path
            target.parent.mkdir(parents=True, exist_ok=True)
            if not target.exists() or target.read_text(encoding="utf-8") != text:
                target.write_text(text, encoding="utf-8", newline="\n")
        return 0
    differs = False
    for path, text in texts.items():
        source = committed_path(path)
        current = committed(path) if source.exists() else ""
        if current != text:
            differs = True
            sys.stdout.writelines(difflib.unified_diff(
                current.splitlines(keepends=True), text.splitlines(keepends=True),
                f"{path} (committed)", f"{path} (generated)"))
            print(f"generate.py: {path} differs from what the generator writes: run "
                  "python3 tools/generate.py", file=sys.stderr)
    return 1 if differs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
