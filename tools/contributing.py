"""CONTRIBUTING.md's regions, from the data that the checks themselves read: the planted faults
of data/faults.json, the compilers and targets of data/toolchains.json, and the limits
of CMakePresets.json's test presets and of the process suite."""

import json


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
            "an emulator), which it does in milliseconds when it reads none.\n")


def regions(root):
    return {"planted-faults": planted_faults(root), "toolchains": toolchains(root),
            "limits": limits(root)}
