#!/usr/bin/env python3
"""The check presets: the configure presets of CMakePresets.json that inherit, at any depth,
its hidden preset `check`, in the file's order. The one list of them, which tests/, .ci/run,
the GitHub workflow's matrix and CONTRIBUTING.md follow.

usage: presets.py [CMAKE_PRESETS]           prints their names, one a line
       presets.py --slowest-first           the same, the slowest first, as the order of
                                            doc/before-pushing.toml's fastest-first says
       presets.py --check [CMAKE_PRESETS]   fails unless each has a test preset of its name
                                            that runs every test of its label: one that
                                            inherits `check` and filters no test out
"""

import json
import sys
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PRESETS = ROOT / "CMakePresets.json"
SPEEDS = ROOT / "doc" / "before-pushing.toml"


def configure_presets(path=PRESETS):
    """The configure presets of PATH, by name."""
    return {preset["name"]: preset
            for preset in json.loads(Path(path).read_text(encoding="utf-8"))["configurePresets"]}


def inherits_check(presets, name):
    parents = presets[name].get("inherits", [])
    parents = [parents] if isinstance(parents, str) else parents
    return any(parent == "check" or inherits_check(presets, parent) for parent in parents)


def check_presets(path=PRESETS):
    """The names of the check presets of PATH, in its order."""
    presets = configure_presets(path)
    return [name for name, preset in presets.items()
            if not preset.get("hidden") and inherits_check(presets, name)]


def fastest_first():
    """The check presets, the fastest first, as SPEEDS says; fails unless it lists them all."""
    order = tomllib.loads(SPEEDS.read_text(encoding="utf-8"))["fastest-first"]
    presets = check_presets()
    if sorted(order) != sorted(presets):
        raise ValueError(f"{SPEEDS.relative_to(ROOT)}: fastest-first lists {order}, not the "
                         f"check presets {presets}")
    return order


def test_preset_problems(path=PRESETS):
    """What keeps a check preset's tests from all running: no test preset of its name, one
    that does not inherit `check`, or a filter that leaves some out."""
    tests = {preset["name"]: preset
             for preset in json.loads(Path(path).read_text(encoding="utf-8"))["testPresets"]}
    problems = []
    base = tests.get("check", {}).get("filter")
    if base != {"include": {"label": "^${presetName}$"}}:
        problems.append(f"{path}: the test preset check filters by more than its label: {base}")
    for name in check_presets(path):
        test = tests.get(name)
        if test is None or test.get("inherits") != "check":
            problems.append(f"{path}: the check preset {name} has no test preset of its name "
                            "that inherits check")
        elif "filter" in test:
            problems.append(f"{path}: the test preset {name} filters its tests: "
                            f"{json.dumps(test['filter'])}")
    return problems


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    arguments = sys.argv[1:]
    if arguments == ["--slowest-first"]:
        try:
            print("\n".join(reversed(fastest_first())))
        except (OSError, KeyError, ValueError, tomllib.TOMLDecodeError) as error:
            sys.exit(f"presets.py: {error}")
        sys.exit(0)
    checking = arguments[:1] == ["--check"]
    if checking:
        arguments = arguments[1:]
    if len(arguments) > 1:
        sys.exit(__doc__)
    if checking:
        found = test_preset_problems(*arguments)
        print("\n".join(found) or "every check preset runs every test of its label")
        sys.exit(1 if found else 0)
    print("\n".join(check_presets(*arguments)))
