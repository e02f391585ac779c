"""Checks what the step-through page and the figures say of values against the gdb traces,
as tools/steps_comments.py checks the value comments: each sentence of doc/steps.html such as
`A.val is now 3 (it was 1)`, `A is made, with val 1` or `initialValue is 2` against its walk's
trace at that step, and each figure's description and caption (`A, now 3`, `B, still 2`,
`setting it to 0 leaves B at 2`, `this points at A`) against its trace at the moment its title
names.

    python3 tools/steps_claims.py ROOT [--page PAGE] [--figure NAME=FILE]

PAGE stands for ROOT/doc/steps.html, FILE for ROOT/doc/NAME (by-value.svg, say). Fails, naming
each claim that the trace contradicts.
"""

import argparse
import json
import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import steps_figures

# Each figure and the trace it is drawn from, as the figures' generator has them.
FIGURE_TRACES = {Path(path).name: f"{folder}/trace.json"
                 for path, (folder, _) in steps_figures.FIGURES.items()}
SVG = "{http://www.w3.org/2000/svg}"


def traces(root):
    """Each walk's trace, by the key the page gives it: program, NN-name, NN-name-BUILD."""
    found = {"program": root / "lesson" / "trace.json"}
    for folder in sorted((root / "lesson").glob("[0-9][0-9]-*/")):
        for path in folder.glob("trace*.json"):
            build = path.name[len("trace."):-len(".json")] if path.name != "trace.json" else ""
            found[folder.name + (f"-{build}" if build else "")] = path
    return {key: json.loads(path.read_text(encoding="utf-8")) for key, path in found.items()}


def named(step, name):
    """The object alive at STEP that NAME names in the innermost frame that has the name."""
    for depth in range(len(step["frames"]) - 1, -1, -1):
        for held in step["alive"]:
            if any(n["name"] == name and n["frame"] == depth for n in held["names"]):
                return held
    return None


def same_life(step, held):
    return next((o for o in step["alive"] if o["id"] == held["id"]), None) if held else None


def step_claims(steps, index, says):
    """The problems of the sentence SAYS of STEPS[INDEX]."""
    step = steps[index]
    before = steps[index - 1] if index else None
    found, checked = [], 0
    for name, now, old in re.findall(r"\b(\w+)\.val is now (-?\d+) \(it was (-?\d+)\)", says):
        checked += 1
        held = named(step, name)
        was = same_life(before, held) if before else None
        if not held or held["val"] != int(now) or not was or was["val"] != int(old):
            found.append(f"`{name}.val is now {now} (it was {old})`, but the trace has"
                         f" {name}.val {was and was['val']} before and {held and held['val']}")
    for now, old in re.findall(r"the Number with no name now holds (-?\d+) \(it was (-?\d+)\)",
                               says):
        checked += 1
        unnamed = [o for o in step["alive"] if not any(not n["reference"] for n in o["names"])]
        if not any(o["val"] == int(now) and (same_life(before, o) or {}).get("val") == int(old)
                   for o in unnamed):
            found.append(f"`the Number with no name now holds {now} (it was {old})`, but no"
                         " object without a name went from one to the other")
    claims = re.findall(r"\b(\w+) is made, with val (-?\d+)", says)
    claims += re.findall(r"\b(\w+) is (-?\d+)\b", says)
    claims += re.findall(r"\b(\w+) is a new object\b[^;]*?, with val (-?\d+)", says)
    for name, value in claims:
        checked += 1
        held = named(step, name)
        if not held or held["val"] != int(value):
            found.append(f"`{name}` is said to hold {value}, but the trace has"
                         f" {held and held['val']}")
    return found, checked


def page_problems(page, walks):
    text = page.read_text(encoding="utf-8")
    data = text.split('<script type="application/json" id="trace">', 1)[1].split("</script>", 1)[0]
    found, checked = [], 0
    for version in json.loads(data.replace("<\\/", "</"))["versions"]:
        for walk in version["builds"]:
            if not walk.get("steps"):
                continue
            steps = walks[walk["key"]]["steps"]
            if len(steps) != len(walk["steps"]):
                found.append(f"{walk['key']}: {len(walk['steps'])} steps, the trace {len(steps)}")
                continue
            for index, shown in enumerate(walk["steps"]):
                problems, count = step_claims(steps, index, shown["says"])
                checked += count
                found += [f"{walk['key']}, step {index + 1}: {p}" for p in problems]
    return found, checked


def moment(steps, lines, ran):
    """The step after RAN has run in the first call that main makes on one of LINES; and the
    step that call began at."""
    for index, step in enumerate(steps):
        if step["code"] == ran and step["frames"][0]["line"] in lines:
            start = index
            while steps[start - 1]["frames"][-1]["signature"] == step["frames"][-1]["signature"]:
                start -= 1
            return steps[index + 1], steps[start]
    return None, None


def figure_problems(name, path, trace):
    svg = ElementTree.parse(path).getroot()
    title = svg.find(f"{SVG}title").text
    words = svg.find(f"{SVG}desc").text + " " + [t.text for t in svg.iter(f"{SVG}text")][-1]
    match = re.search(r"in (.+), after (.+)$", title)
    if not match:
        return [f"{name}: its title `{title}` names no moment"], 0
    statement, ran = match[1], match[2]
    lines = {number for number, line in enumerate(trace["source"], 1)
             if line.split("//")[0].strip().rstrip(";") == statement}
    at, start = moment(trace["steps"], lines, ran)
    if at is None:
        return [f"{name}: the trace never runs `{ran}` in `{statement}`"], 0
    main, call = at["frames"][0], at["frames"][-1]
    val = lambda frame, n: next((o["val"] for o in frame["objects"] if o["name"] == n), None)
    began = start["frames"][0]
    found, checked = [], 0
    for n, change, value in re.findall(r"(?:holds|and) (\w+), (now|still) (-?\d+)", words):
        checked += 1
        now, then = val(main, n), val(began, n)
        if now != int(value) or (change == "still") != (then == now):
            found.append(f"{name}: `{n}, {change} {value}`, but the trace has {n}.val {then}"
                         f" when the call began and {now} after `{ran}`")
    for n, value, other, kept in re.findall(
            r"\b(\w+) is a copy: setting it to (-?\d+) leaves (\w+) at (-?\d+)", words):
        checked += 1
        if val(call, n) != int(value) or val(main, other) != int(kept):
            found.append(f"{name}: `{n} ... {value} leaves {other} at {kept}`, but the trace has"
                         f" {n}.val {val(call, n)} and {other}.val {val(main, other)}")
    for n, source, value in re.findall(
            r"\b(\w+), its own object, copied from (\w+) when the call began and now (-?\d+)",
            words):
        checked += 1
        first = next((o for o in start["frames"][-1]["objects"] if o["name"] == n), {})
        copied = steps_figures.copied_from(trace, first) if first else None
        if val(call, n) != int(value) or copied != source:
            found.append(f"{name}: `{n}` copied from {source}, now {value}, but the trace has"
                         f" a copy of {copied} holding {val(call, n)}")
    for n, target in re.findall(r"\b(\w+) is another name for (\w+)", words):
        checked += 1
        held = next((o for o in call["objects"] if o["name"] == n), {})
        if not held.get("reference") or held.get("names") != target:
            found.append(f"{name}: `{n} is another name for {target}`, but the trace disagrees")
    for n, target, value in re.findall(r"\b(\w+) is (\w+): one object with two names, now (-?\d+)",
                                       words):
        checked += 1
        held = next((o for o in call["objects"] if o["name"] == n), {})
        if held.get("names") != target or val(main, target) != int(value):
            found.append(f"{name}: `{n} is {target} ... now {value}`, but the trace has"
                         f" {target}.val {val(main, target)}")
    for target in re.findall(r"\bthis,? (?:which )?points at (\w+)", words):
        checked += 1
        if call.get("thisNames") != target:
            found.append(f"{name}: `this points at {target}`, but it points at"
                         f" {call.get('thisNames')}")
    return found, checked


def main():
    parser = argparse.ArgumentParser(description="Checks the page's and the figures' words"
                                     " of values against the traces.")
    parser.add_argument("root", type=Path)
    parser.add_argument("--page", type=Path)
    parser.add_argument("--figure", action="append", default=[], metavar="NAME=FILE")
    arguments = parser.parse_args()
    root = arguments.root
    figures = {name: root / "doc" / name for name in FIGURE_TRACES}
    figures.update(dict(each.split("=", 1) for each in arguments.figure))
    found, checked = page_problems(arguments.page or root / "doc" / "steps.html", traces(root))
    for name, path in figures.items():
        trace = json.loads((root / FIGURE_TRACES[name]).read_text(encoding="utf-8"))
        problems, count = figure_problems(name, path, trace)
        if not count:
            problems.append(f"{name}: no value claim to check")
        found += problems
        checked += count
    if found:
        sys.exit("\n".join(found))
    print(f"{checked} claims of the page and the figures agree with the traces")


if __name__ == "__main__":
    main()
