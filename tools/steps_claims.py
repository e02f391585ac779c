"""Checks what the step-through page, the figures and the glossary say against the gdb traces,
as tools/steps_comments.py checks the value comments: each sentence of doc/steps.html such as
`A.val is now 3 (it was 1)`, `A is made, with val 1` or `initialValue is 2` against its walk's
trace at that step, and each figure's description and caption (`A, now 3`, `B, still 2`,
`setting it to 0 leaves B at 2`, `this points at A`) against its trace at the moment its title
names; and what the glossary of lesson/lesson.toml says of the ways of passing (see PASSING
and TAKEN) against every call of the traces that passes that way.

    python3 tools/steps_claims.py ROOT [--page PAGE] [--figure NAME=FILE] [--lesson LESSON]

PAGE stands for ROOT/doc/steps.html, FILE for ROOT/doc/NAME (by-value.svg, say), LESSON for
ROOT/lesson/lesson.toml. Fails, naming each claim that the trace contradicts.
"""

import argparse
import json
import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lesson_data  # noqa: E402
import steps_figures  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
# What the glossary says of the ways of passing: `Passing by value uses it` (in the copy
# constructor's entry), `... makes a copy`, `A parameter taken by reference is another name`.
PASSING = re.compile(r"\bPassing by (value|reference to const|reference) (uses it|uses the copy "
                     r"constructor|makes a copy|makes no copy)\b")
TAKEN = re.compile(r"\bA parameter taken by (value|reference to const|reference) is (an object of "
                   r"its own|a copy|another name|no copy)\b")


def traces(root):
    """Each walk's trace, by the key the page gives it, as the lesson's catalogue lists them;
    a build that stops has none."""
    return {build["key"]: json.loads((root / build["trace"]).read_text(encoding="utf-8"))
            for version in lesson_data.catalogue(root)["versions"]
            for build in version["builds"] if not build["stops"]}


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
    # What the program prints, in quotes, and code, in backticks, are no claims of the page's.
    says = re.sub(r"“[^”]*”|`[^`]*`", "", says)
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
        if not held or held.get("val") != int(value):
            found.append(f"`{name}` is said to hold {value}, but the trace has"
                         f" {held and held.get('val')}")
    return found, checked


def page_problems(page, walks, keys=None):
    """The problems of the page's sentences of the walks KEYS names (or all)."""
    text = page.read_text(encoding="utf-8")
    data = text.split('<script type="application/json" id="trace">', 1)[1].split("</script>", 1)[0]
    found, checked = [], 0
    for version in json.loads(data.replace("<\\/", "</"))["versions"]:
        for walk in version["builds"]:
            if not walk.get("steps") or (keys is not None and walk["key"] not in keys):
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


def calls(walks):
    """Each call that a trace shows of a function that takes a Number, as (walk, step number,
    way: "value", "reference" or "reference to const", whether its argument is a named object,
    whether a copy constructor made its parameter, whether the parameter is an object of its
    own)."""
    found = []
    for key, trace in walks.items():
        steps = trace["steps"]
        for index, step in enumerate(steps[1:], 1):
            before, frame = steps[index - 1], step["frames"][-1]
            if not (len(before["frames"]) < len(step["frames"]) or
                    before["frames"][-1]["signature"] != frame["signature"]):
                continue
            theirs = {o["address"] for f in step["frames"][:-1] for o in f["objects"]
                      if not o["reference"]}
            for held in frame["objects"]:
                if not held.get("parameter") or held.get("type") == "int":
                    continue
                life = next((h for h in step["alive"] if h["address"] == held["address"]
                             and h["role"] == "parameter"), None)
                if held["reference"]:
                    way = "reference to const" if "const&" in frame["signature"] else "reference"
                else:
                    way = "value"
                # A named object: what a reference names, or an argument that is a name.
                named = re.fullmatch(r"[A-Za-z_]\w*", held.get("argument", "")) or held.get("names")
                found.append((key, index + 1, way, bool(named),
                              bool(life) and life.get("madeBy", {}).get("kind") == "copy",
                              not held["reference"] and held["address"] not in theirs))
    return found


def glossary_problems(lesson, walks):
    """The problems of what the glossary of LESSON (lesson/lesson.toml's data) says of the
    ways of passing (PASSING, TAKEN), against every call of the traces WALKS that passes that
    way (by value, those of a named object)."""
    made = calls(walks)
    found, checked = [], 0
    for term in lesson["term"]:
        text = " ".join(term["text"].split())
        where = f"lesson/lesson.toml, the term {term['term']}"
        claims = [(m[0], m[1], m[2], "copied") for m in PASSING.finditer(text)]
        claims += [(m[0], m[1], m[2], "own") for m in TAKEN.finditer(text)]
        for sentence, way, says, what in claims:
            checked += 1
            if says == "uses it" and term["term"] != "Copy constructor":
                found.append(f"{where}: `{sentence}` names the copy constructor only in its "
                             "own entry")
                continue
            passing = [c for c in made if c[2] == way and (way != "value" or c[3])]
            if not passing:
                found.append(f"{where}: `{sentence}`, but no trace passes by {way}")
                continue
            expected = says in ("uses it", "uses the copy constructor", "makes a copy",
                                "an object of its own", "a copy")
            wrong = [c for c in passing if c[4 if what == "copied" else 5] != expected]
            for key, number, _, _, copied, own in wrong[:1]:
                found.append(f"{where}: `{sentence}`, but in {key}, at step {number}, a call "
                             f"passes by {way}, and "
                             + ("a copy constructor makes" if copied else "no copy constructor "
                                "makes") + " its parameter, "
                             + ("an object of its own" if own else "no object of its own"))
    return found, checked


def problems(root, page=None, figures=(), keys=None, lesson=None):
    """(problems, claims checked) of the page (PAGE, else ROOT/doc/steps.html) and the figures
    (each NAME=FILE of FIGURES standing for ROOT/doc/NAME), against the traces: of the walks
    KEYS names and the figures drawn from their traces, or all; and of the glossary of LESSON
    (a file that stands for ROOT/lesson/lesson.toml)."""
    traced = {Path(path).name: trace for path, trace in steps_figures.figure_traces(root).items()}
    walks = traces(root)
    paths = {name: root / "doc" / name for name in traced}
    paths.update(dict(each.split("=", 1) for each in figures))
    found, checked = page_problems(page or root / "doc" / "steps.html", walks, keys)
    data = lesson_data.read_toml(lesson) if lesson else lesson_data.lesson(root)
    more, count = glossary_problems(data, walks)
    found += more
    checked += count
    keyed = {build["trace"]: build["key"] for version in lesson_data.catalogue(root)["versions"]
             for build in version["builds"]}
    for name, path in paths.items():
        if keys is not None and keyed[traced[name]] not in keys:
            continue
        trace = json.loads((root / traced[name]).read_text(encoding="utf-8"))
        figure, count = figure_problems(name, path, trace)
        if not count:
            figure.append(f"{name}: no value claim to check")
        found += figure
        checked += count
    return found, checked


def main():
    parser = argparse.ArgumentParser(description="Checks the page's and the figures' words"
                                     " of values against the traces.")
    parser.add_argument("root", type=Path)
    parser.add_argument("--page", type=Path)
    parser.add_argument("--figure", action="append", default=[], metavar="NAME=FILE")
    parser.add_argument("--lesson", type=Path, help="a file that stands for lesson/lesson.toml")
    arguments = parser.parse_args()
    try:
        found, checked = problems(arguments.root, arguments.page, arguments.figure,
                                  lesson=arguments.lesson)
    except lesson_data.DataError as error:
        sys.exit(f"steps_claims.py: {error}")
    if found:
        sys.exit("\n".join(found))
    print(f"{checked} claims of the page, the figures and the glossary agree with the traces")


if __name__ == "__main__":
    main()
