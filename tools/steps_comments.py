"""Checks the value comments of a traced source against its gdb trace: on a line of main,
`// A becomes 3; B is still 2.` says that A's val is not 3 when the line starts and is 3 once
it has run, and that B's is 2 before and after.

    python3 tools/steps_comments.py TRACE [SOURCE]
    python3 tools/steps_comments.py --claimed TRACE...

SOURCE is the file whose comments are read (main.cpp for lesson/trace.json); without it, the
traced source that TRACE holds, as an experiment's edit left it. Fails, naming each comment
that the trace contradicts, or when there is none to check. --claimed prints each TRACE whose
source has a value comment (an edit whose guess is about values leaves none on its lines).
"""

import argparse
import json
import re
import sys
from pathlib import Path

CLAIM = re.compile(r"\b([A-Za-z_]\w*) (becomes|is still) (-?\d+)\b")


def claimed(source):
    """Whether a line of SOURCE has a value comment."""
    return any(CLAIM.search(line.partition("//")[2]) for line in source)


def main_values(step):
    return {held["name"]: held["val"] for held in step["frames"][0]["objects"]
            if held.get("type") != "int"}


def problems(trace, source):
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
            found.append(f"line {number}: `{comment.strip()}`, but main never runs that line")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--claimed", type=Path, nargs="+", metavar="TRACE",
                        help="print each TRACE whose source has a value comment")
    parser.add_argument("trace", type=Path, nargs="?",
                        help="a trace that tools/lesson_traces.py wrote")
    parser.add_argument("source", type=Path, nargs="?",
                        help="the file whose comments are read, else the source TRACE holds")
    arguments = parser.parse_args()
    if arguments.claimed:
        for path in arguments.claimed:
            if claimed(json.loads(path.read_text(encoding="utf-8"))["source"]):
                print(path)
        return
    if not arguments.trace:
        parser.error("a TRACE to check, or --claimed")
    trace = json.loads(arguments.trace.read_text(encoding="utf-8"))
    if arguments.source:
        source = arguments.source.read_text(encoding="utf-8").splitlines()
    else:
        source = trace["source"]
    found, checked = problems(trace, source)
    if found:
        sys.exit("\n".join(found))
    if not checked:
        sys.exit(f"{arguments.trace}: no value comment to check")
    print(f"{checked} value comments agree with the trace")


if __name__ == "__main__":
    main()
