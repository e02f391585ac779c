#!/usr/bin/env python3
"""The check presets: the test presets of CMakePresets.json that inherit, at any depth, its
hidden test preset `check` and run on a configure preset that inherits its hidden configure
preset `check`, in the file's order. The one list of them, which tests/, .ci/run, the GitHub
workflow's matrix and CONTRIBUTING.md follow. A check preset runs on a build tree of its own,
the configure preset that it names and the build preset of that name: .ci/run runs the checks
side by side, and two in one tree would share the files that CTest and the tests' discovery
write there.

usage: presets.py [CMAKE_PRESETS]           prints their names, one a line
       presets.py --slowest-first [PRESET...]
                                            the same (or the presets PRESET...), the slowest
                                            first, as the order of doc/before-pushing.toml's
                                            fastest-first says; a PRESET that it does not
                                            list comes last
       presets.py --tree TEST_PRESET        prints the build tree that TEST_PRESET runs on
       presets.py --check [CMAKE_PRESETS]   fails unless each check preset runs every test of
                                            its label (it filters no test out), each build
                                            tree of a check has a build preset of its name,
                                            and one check preset, no more, runs on each
"""

import json
import sys
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PRESETS = ROOT / "CMakePresets.json"
SPEEDS = ROOT / "doc" / "before-pushing.toml"


def presets_of(kind, path=PRESETS):
    """The presets of PATH of KIND (configurePresets, buildPresets, testPresets), by name."""
    return {preset["name"]: preset
            for preset in json.loads(Path(path).read_text(encoding="utf-8"))[kind]}


def parents(preset):
    inherited = preset.get("inherits", [])
    return [inherited] if isinstance(inherited, str) else inherited


def inherits_check(presets, name):
    return any(parent == "check" or inherits_check(presets, parent)
               for parent in parents(presets[name]))


def field(presets, name, key):
    """KEY of the preset NAME, its own or the first of its parents' that has it."""
    preset = presets[name]
    if key in preset:
        return preset[key]
    return next((value for value in (field(presets, parent, key) for parent in parents(preset))
                 if value is not None), None)


def tree(name, path=PRESETS):
    """The configure preset that the test preset NAME runs on."""
    tests = presets_of("testPresets", path)
    if name not in tests:
        raise ValueError(f"{path}: no test preset {name}")
    return field(tests, name, "configurePreset")


def check_trees(path=PRESETS):
    """The check presets of PATH, in its order, each with its build tree."""
    configures = presets_of("configurePresets", path)
    tests = presets_of("testPresets", path)
    found = {}
    for name, preset in tests.items():
        configure = field(tests, name, "configurePreset")
        if (not preset.get("hidden") and inherits_check(tests, name)
                and configure in configures and inherits_check(configures, configure)):
            found[name] = configure
    return found


def check_presets(path=PRESETS):
    """The names of the check presets of PATH, in its order."""
    return list(check_trees(path))


def fastest_first():
    """The check presets, the fastest first, as SPEEDS says; fails unless it lists them all."""
    order = tomllib.loads(SPEEDS.read_text(encoding="utf-8"))["fastest-first"]
    presets = check_presets()
    if sorted(order) != sorted(presets):
        raise ValueError(f"{SPEEDS.relative_to(ROOT)}: fastest-first lists {order}, not the "
                         f"check presets {presets}")
    return order


def test_preset_problems(path=PRESETS):
    """What keeps a check's tests from all running, alone in their tree: a check preset that
    filters some out, a build tree of a check that has no build preset of its name, or that no
    check preset runs, or that more than one does."""
    tests = presets_of("testPresets", path)
    builds = presets_of("buildPresets", path)
    configures = presets_of("configurePresets", path)
    problems = []
    base = tests.get("check", {}).get("filter")
    if base != {"include": {"label": "^${presetName}$"}}:
        problems.append(f"{path}: the test preset check filters by more than its label: {base}")
    trees = check_trees(path)
    for name in trees:
        if "filter" in tests[name]:
            problems.append(f"{path}: the test preset {name} filters its tests: "
                            f"{json.dumps(tests[name]['filter'])}")
    for name, preset in configures.items():
        if preset.get("hidden") or not inherits_check(configures, name):
            continue
        if builds.get(name, {}).get("configurePreset") != name:
            problems.append(f"{path}: the build tree {name} has no build preset of its name")
        running = [check for check, tree in trees.items() if tree == name]
        if not running:
            problems.append(f"{path}: no check preset runs on the build tree {name}")
        elif len(running) > 1:
            problems.append(f"{path}: the check presets {', '.join(running)} share the build "
                            f"tree {name}, and would run in it side by side")
    return problems


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    arguments = sys.argv[1:]
    if arguments[:1] == ["--slowest-first"]:
        try:
            slowest = list(reversed(fastest_first()))
            named = arguments[1:] or slowest
            print("\n".join(sorted(named, key=lambda name: slowest.index(name)
                                    if name in slowest else len(slowest))))
        except (OSError, KeyError, ValueError, tomllib.TOMLDecodeError) as error:
            sys.exit(f"presets.py: {error}")
        sys.exit(0)
    if arguments[:1] == ["--tree"]:
        if len(arguments) != 2:
            sys.exit(__doc__)
        try:
            print(tree(arguments[1]))
        except (OSError, KeyError, ValueError) as error:
            sys.exit(f"presets.py: {error}")
        sys.exit(0)
    checking = arguments[:1] == ["--check"]
    if checking:
        arguments = arguments[1:]
    if len(arguments) > 1:
        sys.exit(__doc__)
    if checking:
        found = test_preset_problems(*arguments)
        print("\n".join(found) or "every check preset runs every test of its label, and each "
              "build tree of a check has its build preset and one check preset")
        sys.exit(1 if found else 0)
    print("\n".join(check_presets(*arguments)))
