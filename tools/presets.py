#!/usr/bin/env python3
"""The check presets: the configure presets of CMakePresets.json that inherit, at any depth,
its hidden preset `check`, in the file's order. The one list of them, which tests/, .ci/run,
the GitHub workflow's matrix and CONTRIBUTING.md follow.

usage: presets.py [CMAKE_PRESETS]   prints their names, one a line
"""

import json
import sys
from pathlib import Path

PRESETS = Path(__file__).resolve().parent.parent / "CMakePresets.json"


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


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) > 2:
        sys.exit(__doc__)
    print("\n".join(check_presets(*sys.argv[1:])))
