#!/usr/bin/env python3
"""Checks that each tool answers --help: it ends with status 0, prints what it is for, and
prints no Python traceback.

usage: answers_help.py ROOT [TOOL...]

The tools are those that git tracks in ROOT under tools/, tests/, .ci/ and bench/: each file
that git keeps executable, and each Python file that reads a command line (sys.argv, or
argparse); or the files TOOL... alone. A Python file runs under this Python, any other as
its first line (#!) says.
"""

import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

FOLDERS = ["tools", "tests", ".ci", "bench"]
COMMAND_LINE = re.compile(r"\bsys\.argv\b|^import argparse$", re.MULTILINE)
TRACEBACK = "Traceback (most recent call last):"


def tools(root):
    """The tools of ROOT, by their paths."""
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-s", "--", *FOLDERS],
                            capture_output=True, text=True, check=True).stdout
    found = []
    for line in listed.splitlines():
        mode, _, _, name = line.split(maxsplit=3)
        path = root / name
        if mode == "100755" or (path.suffix == ".py"
                                and COMMAND_LINE.search(path.read_text(encoding="utf-8"))):
            found.append(path)
    return found


def command(tool):
    """How TOOL runs: a Python file under this Python, any other as its #! line says."""
    if tool.suffix == ".py":
        return [sys.executable, str(tool)]
    first = tool.read_text(encoding="utf-8").partition("\n")[0]
    if not first.startswith("#!"):
        raise ValueError(f"{tool}: neither Python nor a script that starts with #!")
    return [*first[2:].split(), str(tool)]


def problems(tool):
    """What is wrong with TOOL's answer to --help."""
    try:
        done = subprocess.run([*command(tool), "--help"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60)
    except (OSError, ValueError, subprocess.TimeoutExpired) as error:
        return [f"{tool} --help: {error}"]
    found = []
    if done.returncode != 0:
        found.append(f"{tool} --help: it exits with status {done.returncode}")
    if TRACEBACK in done.stdout + done.stderr:
        found.append(f"{tool} --help: it prints a Python traceback")
    if not done.stdout.strip():
        found.append(f"{tool} --help: it prints nothing on stdout")
    if found:
        found.append(f"what it printed:\n{done.stdout}{done.stderr}")
    return found


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(arguments[0])
    listed = [Path(tool) for tool in arguments[1:]] or tools(root)
    with ThreadPoolExecutor() as pool:
        found = [problem for each in pool.map(problems, listed) for problem in each]
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        return 1
    print(f"{len(listed)} tools answer --help")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
