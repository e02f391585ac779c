"""Builds main.cpp and each experiment's edit of it with g++, unoptimised and with debug
information, traces each build under gdb (tools/trace.py) and writes the traces:
lesson/trace.json for main.cpp, lesson/NN-name/trace.json for each experiment that builds
(trace.BUILD.json for each build of one that tools/steps/builds.toml builds more than once),
and lesson/NN-name/error.json, g++'s first error, for one whose build stops.

    python3 tools/traces.py write ROOT        the traces of this tree's sources, under ROOT
    python3 tools/traces.py compare ONE OTHER  fails unless the traces under ONE and OTHER
                                               (two folders, or two files) are the same,
                                               addresses apart (see normalised)
"""

import argparse
import concurrent.futures
import difflib
import json
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent
TRACER = SOURCE_ROOT / "tools" / "trace.py"
BUILDS = SOURCE_ROOT / "tools" / "steps" / "builds.toml"
DEBUG = ["-O0", "-g"]
ERROR = re.compile(r"^main\.cpp:(\d+):(\d+): error: (.*)$", re.MULTILINE)


def versions(root):
    """Each version to trace, as (folder, edit.diff or None, builds): main.cpp first, then
    each experiment in its folder's order. A build is (name, standard and flags)."""
    config = tomllib.loads(BUILDS.read_text(encoding="utf-8"))
    default = [(None, config["default"])]
    found = [(root / "lesson", None, default)]
    for folder in sorted((root / "lesson").glob("[0-9][0-9]-*/")):
        builds = config.get("experiment", {}).get(folder.name)
        listed = [(b["name"], b["flags"]) for b in builds] if builds else default
        found.append((folder, folder / "edit.diff", listed))
    return found


def edited_source(work, edit):
    shutil.copy(SOURCE_ROOT / "main.cpp", work / "main.cpp")
    if edit:
        subprocess.run(["git", "apply", str(edit)], cwd=work, check=True)


def write(root, compiler, gdb):
    jobs = []
    for folder, edit, builds in versions(SOURCE_ROOT):
        out = root / folder.relative_to(SOURCE_ROOT)
        out.mkdir(parents=True, exist_ok=True)
        for old in list(out.glob("trace*.json")) + list(out.glob("error.json")):
            old.unlink()
        for name, flags in builds:
            trace = out / (f"trace.{name}.json" if name else "trace.json")
            jobs.append((edit, compiler, [*flags, *DEBUG], trace, gdb))
    with concurrent.futures.ThreadPoolExecutor() as pool:
        list(pool.map(lambda job: build_and_trace(*job), jobs))


def build_and_trace(edit, compiler, flags, trace, gdb):
    """Builds main.cpp with EDIT applied and writes its trace at TRACE, or error.json beside
    it if the build stops. The trace records the compiler by its name, not its path."""
    build = [Path(compiler).name, *flags]
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        edited_source(work, edit)
        made = subprocess.run(
            [compiler, *flags, "-fno-diagnostics-color", "main.cpp", "-o", "program"],
            cwd=work, capture_output=True, text=True)
        if made.returncode != 0:
            write_error(trace.parent / "error.json", build, made.stderr, work)
            return
        subprocess.run(
            [gdb, "-q", "-batch", "-nx", "-x", str(TRACER),
             "-ex", shlex.join(["trace", "program", str(trace.resolve()), *build])],
            cwd=work, check=True, stdout=subprocess.DEVNULL)


def write_error(path, build, output, work):
    """The compiler's first error: its line, column and message, and all it printed."""
    first = ERROR.search(output)
    if not first:
        sys.exit(f"{path.parent.name}: the build failed with no error on main.cpp:\n{output}")
    line, column, message = int(first[1]), int(first[2]), first[3]
    source = (work / "main.cpp").read_text(encoding="utf-8").splitlines()
    error = {"build": build, "line": line, "column": column, "message": message,
             "code": source[line - 1], "output": output, "source": source}
    path.write_text(json.dumps(error, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def normalised(text):
    """A trace's text with each address replaced by its offset from the first address in
    it: where the stack lies differs between machines and environments, but not how the
    objects lie in it, for one compiler."""
    addresses = re.findall(r'"(0x[0-9a-f]+)"', text)
    if not addresses:
        return text
    first = int(addresses[0], 16)
    return re.sub(r'"(0x[0-9a-f]+)"', lambda m: f'"first{int(m[1], 16) - first:+d}"', text)


def traced_files(root):
    return sorted(p.relative_to(root) for p in (root / "lesson").rglob("*.json")
                  if p.name.startswith("trace") or p.name == "error.json")


def compare(one, other):
    """Fails, with a diff of each difference, unless both trees (or both files) hold the
    same traces."""
    if one.is_file() and other.is_file():
        pairs = [(one, other)]
    else:
        names = sorted(set(traced_files(one)) | set(traced_files(other)))
        if not names:
            sys.exit(f"no traces under {one} or {other}")
        pairs = [(one / name, other / name) for name in names]
    problems = []
    for a_path, b_path in pairs:
        if not a_path.exists() or not b_path.exists():
            problems.append(f"{a_path if a_path.exists() else b_path} has no counterpart")
            continue
        a = normalised(a_path.read_text(encoding="utf-8")).splitlines()
        b = normalised(b_path.read_text(encoding="utf-8")).splitlines()
        if a != b:
            problems += difflib.unified_diff(a, b, str(a_path), str(b_path), lineterm="")
    if problems:
        sys.exit("\n".join(problems))
    print(f"{len(pairs)} traces alike, addresses as offsets from each one's first")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    writing = commands.add_parser("write")
    writing.add_argument("root", type=Path)
    writing.add_argument("--compiler", default="g++")
    writing.add_argument("--gdb", default="gdb")
    comparing = commands.add_parser("compare")
    comparing.add_argument("one", type=Path)
    comparing.add_argument("other", type=Path)
    arguments = parser.parse_args()
    if arguments.command == "write":
        write(arguments.root.resolve(), arguments.compiler, arguments.gdb)
    else:
        compare(arguments.one, arguments.other)


if __name__ == "__main__":
    main()
