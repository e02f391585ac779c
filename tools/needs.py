#!/usr/bin/env python3
"""What each check needs installed, as data/needs.json lists it, and what of it this machine
lacks: a command not on PATH, a Python module that python3 cannot import, a Debian package that
dpkg does not show installed (with the compilers and emulators of data/toolchains.json that the
check builds with), a folder whose node packages npm ci has not installed since its lock file
last changed.

usage: needs.py missing [NAME...]    says what the checks NAME... (check presets, or the
                                     scripts that data/needs.json lists as tools) need and this
                                     machine lacks, and fails if anything; every check and tool,
                                     if none is named
       needs.py packages [NAME...]   the Debian packages to install for what they lack, one a
                                     line
       needs.py node [NAME...]       the folders whose node packages they lack, one a line

.ci/install installs what `packages` and `node` print; .ci/run --presets fails at once, before
any configure, on what `missing` finds.
"""

import importlib.util
import json
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NEEDS = ROOT / "data" / "needs.json"
TOOLCHAINS = ROOT / "data" / "toolchains.json"


def read(path):
    return json.loads(path.read_text(encoding="utf-8"))


def entries(needs, names):
    """{name: its entry} for each of NAMES, a check or a tool; every one if NAMES is empty."""
    known = needs["checks"] | needs["tools"]
    if not names:
        return known
    unknown = [name for name in names if name not in known]
    if unknown:
        raise ValueError(f"{NEEDS.relative_to(ROOT)} names no check or tool {', '.join(unknown)}")
    return {name: known[name] for name in names}


def toolchain_packages(lists):
    """The Debian packages of the compilers of the lists LISTS of data/toolchains.json (its
    portability cells, its cross targets) and of its emulators."""
    toolchains = read(TOOLCHAINS)
    names = [entry["package"] for listed in lists for entry in toolchains[listed]]
    if lists:
        names += toolchains["emulators"].values()
    return sorted(set(" ".join(names).split()))


def needed(needs, names):
    """What the checks or tools NAMES need: {command or module: [who]}, {package: [who]},
    {folder: [who]}."""
    commands, packages, folders = {}, {}, {}
    for name, entry in entries(needs, names).items():
        for command in needs["every"]["commands"] + entry.get("commands", []) + entry.get(
                "python", []):
            commands.setdefault(command, []).append(name)
        for package in (needs["every"]["packages"] + entry.get("packages", [])
                        + toolchain_packages(entry.get("toolchains", []))):
            packages.setdefault(package, []).append(name)
        for folder in entry.get("node", []):
            folders.setdefault(folder, []).append(name)
    return commands, packages, folders


def installed_packages(packages):
    """Those of PACKAGES that dpkg shows installed."""
    if not packages:
        return set()
    shown = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${db:Status-Status}\n",
                            *packages], capture_output=True, text=True)
    return {line.split()[0] for line in shown.stdout.splitlines()
            if line.endswith(" installed")}


def node_installed(folder):
    """Whether npm ci has installed FOLDER's packages since its lock file last changed: npm
    writes node_modules/.package-lock.json as it installs them."""
    lock = ROOT / folder / "package-lock.json"
    installed = ROOT / folder / "node_modules" / ".package-lock.json"
    return installed.exists() and installed.stat().st_mtime_ns > lock.stat().st_mtime_ns


def is_module(needs, name):
    """Whether NAME is a Python module that a check of data/needs.json imports."""
    return any(name in entry.get("python", []) for entry in needs["checks"].values())


def found(needs, name):
    """Whether the command or Python module NAME of data/needs.json is there."""
    if is_module(needs, name):
        return importlib.util.find_spec(name) is not None
    return shutil.which(name) is not None


def lacking(names):
    """What the checks or tools NAMES need and this machine lacks: ({command or module: [who]},
    {package: [who]}, {folder: [who]})."""
    needs = read(NEEDS)
    commands, packages, folders = needed(needs, names)
    there = installed_packages(sorted(packages))
    return ({command: who for command, who in commands.items() if not found(needs, command)},
            {package: who for package, who in packages.items() if package not in there},
            {folder: who for folder, who in folders.items() if not node_installed(folder)})


def to_install(names):
    """The Debian packages that would give what NAMES lack, but their node packages."""
    needs = read(NEEDS)
    commands, packages, folders = lacking(names)
    found = [needs["packages"][command] for command in commands] + list(packages)
    # npm installs the node packages; a Node.js from elsewhere may already bring it.
    if folders and not shutil.which("npm"):
        found += [needs["packages"]["node"], needs["packages"]["npm"]]
    return sorted(set(found))


def report(names):
    """Lines that say what the checks or tools NAMES lack; none if they lack nothing."""
    needs = read(NEEDS)
    commands, packages, folders = lacking(names)

    def by(who):
        return f"which {', '.join(who)} {'needs' if len(who) == 1 else 'need'}"
    lines = [f"{'the Python module ' if is_module(needs, command) else ''}{command} "
             f"(Debian's {needs['packages'][command]}), {by(who)}"
             for command, who in commands.items()]
    lines += [f"the package {package}, {by(who)}" for package, who in packages.items()]
    lines += [f"the node packages of {folder} (npm ci --prefix {folder}), {by(who)}"
              for folder, who in folders.items()]
    return ["not installed:"] + [f"  {line}" for line in lines] if lines else []


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if not arguments or arguments[0] not in ("missing", "packages", "node"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        if arguments[0] == "missing":
            lines = report(arguments[1:])
            for line in lines:
                print(line, file=sys.stderr)
            return 1 if lines else 0
        names = arguments[1:]
        for line in to_install(names) if arguments[0] == "packages" else lacking(names)[2]:
            print(line)
    except (OSError, KeyError, ValueError) as error:
        print(f"needs.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
