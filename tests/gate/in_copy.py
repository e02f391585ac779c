#!/usr/bin/env python3
"""Runs a command in a copy of the repository with one fault planted, for the demonstrations
that .ci/run fails on it.

usage: in_copy.py SOURCE COPY [--replace FILE FROM TO] [--append FILE TEXT] [--fake PROGRAM]
                  [--signal REGEX FILE] -- COMMAND...

COPY gets the files of SOURCE that git tracks or would track, as they are now. --replace
changes FROM into TO in COPY/FILE (and fails if FILE does not hold FROM); --append adds a line;
--fake runs COMMAND with a PATH on which PROGRAM does nothing and succeeds; --signal makes the
file COPY/FILE as soon as a line that COMMAND prints (on stdout or stderr, which it prints as
one) matches REGEX. Exits with COMMAND's status.
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from repository import copy_repository  # noqa: E402


def path_faking(program, bin_dir):
    """A PATH like this one, but whose PROGRAM does nothing and succeeds."""
    bin_dir.mkdir()
    for directory in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for entry in os.scandir(directory):
            link = bin_dir / entry.name
            if entry.name != program and not link.exists() and os.access(entry.path, os.X_OK):
                link.symlink_to(entry.path)
    faked = bin_dir / program
    faked.write_text("#!/bin/sh\nexit 0\n")
    faked.chmod(0o755)
    return str(bin_dir)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("source", type=Path)
    parser.add_argument("copy", type=Path)
    parser.add_argument("--replace", nargs=3, action="append", default=[])
    parser.add_argument("--append", nargs=2, action="append", default=[])
    parser.add_argument("--fake")
    parser.add_argument("--signal", nargs=2, metavar=("REGEX", "FILE"))
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()

    copy_repository(arguments.source, arguments.copy)
    for file, old, new in arguments.replace:
        path = arguments.copy / file
        text = path.read_text(encoding="utf-8")
        if old not in text:
            sys.exit(f"{file} no longer holds {old!r}: plant this fault again")
        path.write_text(text.replace(old, new), encoding="utf-8")
    for file, line in arguments.append:
        with open(arguments.copy / file, "a", encoding="utf-8") as appended:
            appended.write(line + "\n")
    # The copy's .ci/run keeps its reports to itself, not in the folder of the run around it.
    environment = {name: value for name, value in os.environ.items()
                   if name != "PASS_BY_VALUE_REPORTS"}
    if arguments.fake:
        environment["PATH"] = path_faking(arguments.fake,
                                          arguments.copy / "bin-for-the-demonstration")
    if not arguments.signal:
        return subprocess.run(arguments.command, cwd=arguments.copy, env=environment).returncode
    pattern, signal = re.compile(arguments.signal[0]), arguments.copy / arguments.signal[1]
    with subprocess.Popen(arguments.command, cwd=arguments.copy, env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) as run:
        for line in run.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            if pattern.search(line):
                signal.touch()
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
