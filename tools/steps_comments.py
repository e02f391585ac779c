"""Checks the claims of a traced source's comments against its gdb trace.

The forms it reads:
- A value comment, on a line of main: `// A becomes 3; B is still 2.` says that A's val is not
  3 when the line starts and is 3 once it has run, and that B's is 2 before and after.
- What a statement changes: a comment that begins `Changes`, at the end of the statement's
  line or in the block of comment lines right above it, says which object the statement
  changes each time it runs (where the trace shows a val change): `Changes the copy` (or `the
  copy's own val`), an object of its own that the running function takes by value, and
  nothing that a caller names; `Changes the caller's argument` (or `the caller's Number`, `the
  caller's object`, `the caller's val`, `what the copied pointer points at`), an object that a
  caller names; `Changes the copied pointer` (or `the val that the copy's pointer points at`),
  nothing that a caller names. ` only` or `, not the caller's argument` after it: nothing that a
  caller names. A comment that begins `Changes` in other words fails: see CHANGED.
- How a function takes its parameter: a comment right above its definition that begins `Taken
  by value` says that at each call its parameter is an object of its own, no object that a
  caller names; `Taken by reference` or `Taken by reference to const`, that it is a
  reference; `A pointer taken by value`, that no Number is made for the call.

    python3 tools/steps_comments.py [--unrun-passed-over] TRACE [SOURCE]

SOURCE is the file whose comments are read (main.cpp for lesson/trace.json); without it, the
traced source that TRACE holds, as an experiment's edit left it. Fails, naming each claim that
the trace contradicts, or about a line or a function that it never runs, or when there is none
to check; with --unrun-passed-over (for an experiment, whose edit may leave a function that it
no longer calls), a claim about what the trace never runs is passed over, and so is a source
with nothing else.
"""

import argparse
import json
import re
import sys
from pathlib import Path

CLAIM = re.compile(r"\b([A-Za-z_]\w*) (becomes|is still) (-?\d+)\b")
# What a `Changes` comment may say a statement changes, by the kind of object: the running
# function's own parameter taken by value; an object that a caller names; or nothing that a
# caller names (what the trace records of a pointer aside).
CHANGED = [("copy", "the copy's own val"), ("copy", "the copy"),
           ("callers", "the caller's argument"), ("callers", "the caller's Number"),
           ("callers", "the caller's object"), ("callers", "the caller's val"),
           ("callers", "what the copied pointer points at"),
           ("own", "the copied pointer"), ("own", "the val that the copy's pointer points at")]
CHANGES = re.compile(r"Changes (?P<who>.*?)(?P<only> only)?(?: itself)?"
                     r"(?:, not (?P<not>the caller's \w+))?(?:[.:,]|$)")
# How a comment right above a function's definition says it takes its parameter.
TAKEN = re.compile(r"(Taken by value|Taken by reference to const|Taken by reference|"
                   r"A pointer taken by value)\b")
FUNCTION = re.compile(r"(\w+)\s*\([^()]*\)\s*(?:const\s*)?(?::[^{]*)?\{")


def comment_of(line):
    return line.partition("//")[2].strip()


def about(source):
    """Each comment of SOURCE that begins a claim, with the line of code it is about: a
    comment at the end of a line of code is about that line; a block of comment lines is
    about the line of code just below it. As (line number, comment, the code's line number)."""
    found = []
    for number, line in enumerate(source, 1):
        comment = comment_of(line)
        if not comment:
            continue
        code = line.partition("//")[0].strip()
        if code:
            found.append((number, comment, number))
            continue
        if number > 1 and source[number - 2].strip().startswith("//"):
            continue  # not the first line of its block
        below = next((n for n in range(number + 1, len(source) + 1)
                      if not source[n - 1].strip().startswith("//")), None)
        if below and source[below - 1].strip():
            found.append((number, comment, below))
    return found


def claimed(source):
    """Whether a line of SOURCE has a claim that this checks: a value comment, or a comment
    that begins `Changes` or says how a function takes its parameter."""
    return any(CLAIM.search(comment_of(line)) for line in source) or any(
        comment.startswith("Changes ") or TAKEN.match(comment)
        for _, comment, _ in about(source))


def main_values(step):
    return {held["name"]: held["val"] for held in step["frames"][0]["objects"]
            if "val" in held and held.get("type") != "int"}


def value_problems(trace, source, unrun):
    steps = trace["steps"]
    found = []
    checked = 0
    for number, line in enumerate(source, 1):
        comment = line.partition("//")[2]
        claims = CLAIM.findall(comment)
        if not claims:
            continue
        runs = [i for i, step in enumerate(steps) if step["frames"][0]["line"] == number]
        if not runs:
            unrun.append(f"line {number}: `{comment.strip()}`, but main never runs that line")
            continue
        after = next((steps[i] for i in range(runs[-1] + 1, len(steps))
                      if steps[i]["frames"][0]["line"] != number), None)
        if after is None:
            found.append(f"line {number}: the trace ends before the line has run")
            continue
        before_values, after_values = main_values(steps[runs[0]]), main_values(after)
        for name, verb, value in claims:
            checked += 1
            value = int(value)
            was, now = before_values.get(name), after_values.get(name)
            if verb == "becomes":
                holds = now == value and was != value
            else:
                holds = was == value and now == value
            if not holds:
                found.append(f"line {number}: `{name} {verb} {value}`, but the trace has"
                             f" {name}.val {was} before the line and {now} after it")
    return found, checked


def runs_of(steps, line):
    """(the step about to run LINE, the step once it has run) for each time the trace runs it
    in the innermost frame; calls that it makes run between the two."""
    found = []
    for index, step in enumerate(steps):
        depth = len(step["frames"])
        if step["frames"][-1]["line"] != line or (
                index and len(steps[index - 1]["frames"]) == depth
                and steps[index - 1]["frames"][-1]["line"] == line):
            continue
        after = next((later for later in steps[index + 1:] if len(later["frames"]) < depth or (
            len(later["frames"]) == depth and later["frames"][-1]["line"] != line)), None)
        if after is not None:
            found.append((step, after))
    return found


def changed_objects(before, after):
    """The objects alive at BEFORE whose val (or, for a pointer, the address it holds) is
    another at AFTER."""
    later = {held["id"]: held for held in after["alive"]}
    value = lambda held: held.get("to", "") if held["type"] == "pointer" else held.get("val")
    return [held for held in before["alive"] if held["id"] in later
            and value(held) is not None and value(later[held["id"]]) not in (None, value(held))]


def named_in(held, frames, reference=False):
    return [n for n in held["names"] if n["frame"] in frames and n["reference"] == reference]


def change_problems(trace, source, unrun):
    """The problems of each `Changes` comment of SOURCE against TRACE (see CHANGED)."""
    found, checked = [], 0
    for number, comment, line in about(source):
        if not comment.startswith("Changes "):
            continue
        match = CHANGES.match(comment)
        kinds = [kind for kind, words in CHANGED if match and match["who"] == words]
        if not kinds:
            found.append(f"line {number}: `{comment}` names what the line changes in words "
                         "that this check does not read: see its CHANGED")
            continue
        runs = runs_of(trace["steps"], line)
        if not runs:
            unrun.append(f"line {number}: `{comment}`, but the trace never runs line {line}")
            continue
        kind, only = kinds[0], match["only"] or match["not"] or kinds[0] in ("copy", "own")
        # A run that writes a val it already holds shows no change, and says nothing.
        telling = [(b, a) for b, a in runs if kind == "own" or changed_objects(b, a)]
        if not telling:
            found.append(f"line {number}: `{comment}`, but no run of line {line} changes an "
                         "object that the trace shows")
        for before, after in telling:
            checked += 1
            depth = len(before["frames"]) - 1
            callers = range(depth)
            changed = changed_objects(before, after)
            own = [h for h in changed if h["role"] == "parameter" and named_in(h, [depth])]
            theirs = [h for h in changed if named_in(h, callers)]
            said = f"line {number}: `{comment}`, but at step {trace['steps'].index(before) + 1}"
            if kind == "copy" and not own:
                found.append(f"{said} line {line} changes no parameter of its own function's "
                             f"frame: it changes {words_of(changed, callers)}")
            elif kind == "callers" and not theirs:
                found.append(f"{said} line {line} changes nothing that a caller names: it "
                             f"changes {words_of(changed, callers)}")
            elif only and theirs and kind != "callers":
                found.append(f"{said} line {line} changes {words_of(theirs, callers)}, which "
                             "a caller names")
    return found, checked


def words_of(objects, callers):
    names = [n["name"] for held in objects for n in held["names"] if not n["reference"]]
    return ", ".join(names) or "nothing that has a name"


def taken_problems(trace, source, unrun):
    """The problems of each comment above a function's definition that says how it takes its
    parameter, against each call of it that TRACE shows (see TAKEN)."""
    found, checked = [], 0
    steps = trace["steps"]
    for number, comment, line in about(source):
        way = TAKEN.match(comment)
        definition = FUNCTION.search(source[line - 1]) if way else None
        if not way:
            continue
        if not definition or line == number:
            found.append(f"line {number}: `{comment}` is not right above a function's "
                         "definition")
            continue
        function = definition[1]
        calls = [step for index, step in enumerate(steps)
                 if step["frames"][-1]["function"].split("::")[-1] == function and index
                 and begins_a_call(steps[index - 1], step)]
        if not calls:
            unrun.append(f"line {number}: `{way[1]}`, but the trace never calls {function}")
            continue
        for call in calls:
            checked += 1
            frame = call["frames"][-1]
            parameters = [o for o in frame["objects"] if o.get("parameter")
                          and o.get("type") != "int"]
            theirs = {o["address"] for f in call["frames"][:-1] for o in f["objects"]
                      if not o["reference"]}
            made = [h for h in call["alive"] if h["role"] == "parameter"
                    and h.get("function", "").split("::")[-1] == function]
            said = f"line {number}: `{way[1]}`, but at step {steps.index(call) + 1}"
            if way[1] == "A pointer taken by value":
                # The pointer is a parameter of its own, which the trace records too.
                if [h for h in made if h["type"] not in ("int", "pointer")]:
                    found.append(f"{said} a Number is made for the call")
            elif not parameters:
                found.append(f"{said} {function} has no parameter of a class")
            elif way[1] == "Taken by value" and any(
                    p["reference"] or p["address"] in theirs for p in parameters):
                found.append(f"{said} {function}'s parameter is no object of its own: it is "
                             "a caller's object, or a reference")
            elif way[1] != "Taken by value" and not all(p["reference"] for p in parameters):
                found.append(f"{said} {function}'s parameter is an object of its own, not a "
                             "reference")
    return found, checked


def begins_a_call(before, step):
    """Whether STEP is the first of a call: its innermost frame is new since BEFORE."""
    return len(before["frames"]) < len(step["frames"]) or (
        len(before["frames"]) == len(step["frames"])
        and before["frames"][-1]["signature"] != step["frames"][-1]["signature"])


def problems(trace, source, every_claim_runs=True):
    """(problems, claims checked) of the claims of SOURCE's comments against TRACE: values,
    what a line changes, how a function takes its parameter. A claim about a line or a
    function that the program never runs is one too, if EVERY_CLAIM_RUNS; else it says nothing
    of this program (an experiment's edit that no longer calls addToMe leaves its comments
    true), and is passed over."""
    found, checked, unrun = [], 0, []
    for check in (value_problems, change_problems, taken_problems):
        more, count = check(trace, source, unrun)
        found += more
        checked += count
    return found + (unrun if every_claim_runs else []), checked


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("trace", type=Path, help="a trace that tools/lesson_traces.py wrote")
    parser.add_argument("source", type=Path, nargs="?",
                        help="the file whose comments are read, else the source TRACE holds")
    parser.add_argument("--unrun-passed-over", action="store_true",
                        help="pass over a claim about what the program never runs")
    arguments = parser.parse_args()
    trace = json.loads(arguments.trace.read_text(encoding="utf-8"))
    if arguments.source:
        source = arguments.source.read_text(encoding="utf-8").splitlines()
    else:
        source = trace["source"]
    found, checked = problems(trace, source, not arguments.unrun_passed_over)
    if found:
        sys.exit("\n".join(found))
    if not checked and not arguments.unrun_passed_over:
        sys.exit(f"{arguments.trace}: no claim of a comment to check")
    if not checked:
        print(f"{arguments.trace}: its comments' claims are each about what it never runs")
        return
    print(f"{checked} claims of the comments agree with the trace")


if __name__ == "__main__":
    main()
