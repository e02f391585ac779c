"""CONTRIBUTING.md's regions, from the data that the checks themselves read: the check presets
of CMakePresets.json, what each needs (data/needs.json) and what to run before pushing
(doc/before-pushing.toml), the planted faults of data/faults.json, the compilers and targets of
data/toolchains.json, and the limits of CMakePresets.json's test presets and of the process
suite."""

import json
import tomllib

from presets import check_trees, fastest_first, presets_of


def read_json(root, path):
    return json.loads((root / path).read_text(encoding="utf-8"))


def planted_faults(root):
    faults = read_json(root, "data/faults.json")
    lines = ["In `main.cpp` (each a copy with its texts replaced, which the process suite must "
             "fail, or pass where a fault must not hide a lost report):", ""]
    for fault in faults["main"]:
        lines.append(f"- `planted.{fault['name']}`: {fault['says']}")
    lines += ["", "In the stand-in `tests/faults/planted_fault.cpp` (the suite must fail the row "
              "named):", ""]
    for fault in faults["standIn"]:
        caught = f", caught by `{fault['caughtBy']}`" if fault["caughtBy"] else ""
        lines.append(f"- `planted.standIn.{fault['name']}`: {fault['says']}{caught}")
    return "\n".join(lines) + "\n"


def toolchains(root):
    listed = read_json(root, "data/toolchains.json")
    standards = ", ".join(f"`{names[0]}`" for names in listed["standards"])
    cells = ", ".join(f"`{cell.get('name', cell['compiler'])}`" for cell in listed["portability"])
    targets = ", ".join(f"`{target['target']}`" for target in listed["cross"])
    return (f"From `data/toolchains.json`: the standards {standards}; the portability cells' "
            f"compilers {cells}; the cross targets {targets}. Change them there: the checks, "
            "`.ci/run`'s packages and this page follow.\n")


def limits(root):
    presets = read_json(root, "CMakePresets.json")
    timeouts = {preset["execution"]["timeout"] for preset in presets["testPresets"]
                if "timeout" in preset.get("execution", {})}
    if len(timeouts) != 1:
        raise ValueError(f"the test presets set the timeouts {sorted(timeouts)}, not one")
    limits = read_json(root, "data/limits.json")
    return (f"Every test preset stops a test after {timeouts.pop()} s. The process suite gives a "
            f"program that never gets its input {limits['inputWaitSeconds']} s to end "
            f"({limits['inputWaitSecondsUnderALauncher']} s under a launcher such as valgrind or "
            "an emulator), times the load per core where that is over 1, which it does in "
            "milliseconds when it reads none.\n")


def needs_of(entry):
    """What a check of data/needs.json needs besides what every one needs, in words."""
    found = [f"`{command}`" for command in entry.get("commands", [])]
    found += [f"the Python module `{module}`" for module in entry.get("python", [])]
    found += [f"`{package}`" for package in entry.get("packages", [])]
    found += [f"the {listed} compilers and the emulators of `data/toolchains.json`"
              for listed in entry.get("toolchains", [])]
    found += [f"the node packages of `{folder}`" for folder in entry.get("node", [])]
    return ", ".join(found) or "nothing more"


def checks(root):
    """The presets' table: the learner's tests, then each check preset, with what it needs
    besides what every one needs, as data/needs.json says, and what it checks, as
    CMakePresets.json's test presets describe them."""
    path = root / "CMakePresets.json"
    described = presets_of("testPresets", path)
    needs = read_json(root, "data/needs.json")["checks"]
    lines = ["| preset | what it needs besides | what it checks |", "|---|---|---|"]
    for name in ["default", *check_trees(path)]:
        lines.append(f"| `{name}` | {needs_of(needs[name])} | {described[name]['description']} |")
    return "\n".join(lines) + "\n"


def before_pushing(root):
    """The table from what was changed to what checks it, each change's presets run by one
    .ci/run --presets, the fastest first."""
    path = "doc/before-pushing.toml"
    data = tomllib.loads((root / path).read_text(encoding="utf-8"))
    order = fastest_first()
    lines = ["| what you changed | run first | then |", "|---|---|---|"]
    for number, change in enumerate(data["change"], 1):
        unknown = [name for name in change["presets"] if name not in order]
        if unknown:
            raise ValueError(f"{path}: change {number}, presets: {unknown} are no check presets")
        named = " ".join(sorted(change["presets"], key=order.index))
        first = f"`{change['first']}`" if "first" in change else ""
        lines.append(f"| {change['what']} | {first} | `.ci/run --presets {named}` |")
    return "\n".join(lines) + "\n"


def regions(root):
    return {"checks": checks(root), "before-pushing": before_pushing(root),
            "planted-faults": planted_faults(root), "toolchains": toolchains(root),
            "limits": limits(root)}
