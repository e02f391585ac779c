#!/usr/bin/env python3
"""Changes the lesson or the workflow in a copy of the repository as a contributor would, and
then runs a command there: the checks that must still pass, as no check knows today's lesson.

usage: changed_lesson.py SOURCE COPY CHANGE -- COMMAND...

CHANGE is one of
  stopping-experiment-added  a new last experiment, a copy of the first experiment whose build
                             stops (its title and folder its own), traced by
                             `tools/lesson_traces.py update NAME`, as CONTRIBUTING.md says
  two-renumbered             two experiments' numbers swapped, their folders renamed, and every
                             generated file written again (`tools/generate.py`): the first two
                             next to each other whose swap leaves each piece of syntax explained
                             before a diff uses it, as a contributor's renumbering must
  workflow-step-added        a step added first to each job of .github/workflows/ci.yml

COPY is a repository of its own holding the files of SOURCE that git tracks or would track,
and links to SOURCE's installed node packages (tests/browser and tests/workflow), as a
contributor's clone has them; after the change, git's index holds every file. Exits with
COMMAND's status, or fails, naming the step, if the change cannot be made.
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import lesson_data  # noqa: E402
from repository import copy_repository  # noqa: E402

PACKAGES = ["tests/browser/node_modules", "tests/workflow/node_modules"]


def run(command, copy):
    print(f"$ {' '.join(command)}", flush=True)
    if subprocess.run(command, cwd=copy).returncode != 0:
        sys.exit(f"changed_lesson.py: {' '.join(command)} failed")


def add_stopping_experiment(copy):
    found = lesson_data.catalogue(copy)["versions"]
    stopping = next(v for v in found if v["diff"] and any(b["stops"] for b in v["builds"]))
    name = f"{len(found):02d}-{stopping['name']}-again"
    folder = copy / "lesson" / name
    folder.mkdir()
    (folder / "edit.diff").write_bytes((copy / stopping["diff"]).read_bytes())
    data = (copy / stopping["data"]).read_text(encoding="utf-8")
    data, titled = re.subn(r'^title = "(.*)"$', r'title = "\1, again"', data, count=1,
                           flags=re.M)
    if not titled:
        sys.exit(f"changed_lesson.py: {stopping['data']} has no one-line title to change")
    (folder / "experiment.toml").write_text(data, encoding="utf-8")
    run([sys.executable, "tools/lesson_traces.py", "update", name], copy)


def swappable(copy):
    """The index of the first experiment that may swap places with the next one: after the
    swap, lesson.toml's list of syntax still holds (lesson_data.syntax_problems)."""
    data, found = lesson_data.lesson(copy), lesson_data.experiments(copy)
    numbers = [experiment.number for experiment in found]
    for index in range(len(found) - 1):
        order = found[:index] + [found[index + 1], found[index]] + found[index + 2:]
        for number, experiment in zip(numbers, order):
            experiment.number = number
        if not lesson_data.syntax_problems(data, order):
            return index
    sys.exit("changed_lesson.py: no two experiments next to each other may swap places")


def renumber_two(copy):
    index = swappable(copy)
    first, second = [v for v in lesson_data.catalogue(copy)["versions"] if v["diff"]][
        index:index + 2]
    lesson = copy / "lesson"
    moved = lesson / "moving"
    (copy / first["folder"]).rename(moved)
    (copy / second["folder"]).rename(lesson / f"{first['number']:02d}-{second['name']}")
    moved.rename(lesson / f"{second['number']:02d}-{first['name']}")
    run([sys.executable, "tools/generate.py"], copy)


def add_workflow_step(copy):
    workflow = copy / ".github" / "workflows" / "ci.yml"
    text = workflow.read_text(encoding="utf-8")
    text, added = re.subn(r"^(    steps:\n)", r"\1      - run: echo a step added first\n", text,
                          flags=re.M)
    if not added:
        sys.exit("changed_lesson.py: .github/workflows/ci.yml has no job's steps to add to")
    workflow.write_text(text, encoding="utf-8")


CHANGES = {"stopping-experiment-added": add_stopping_experiment,
           "two-renumbered": renumber_two,
           "workflow-step-added": add_workflow_step}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("source", type=Path)
    parser.add_argument("copy", type=Path)
    parser.add_argument("change", choices=sorted(CHANGES))
    parser.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    copy = arguments.copy.resolve()
    copy_repository(arguments.source, copy)
    for packages in PACKAGES:
        if (arguments.source / packages).is_dir():
            (copy / packages).symlink_to((arguments.source / packages).resolve())
    run(["git", "init", "-q", "."], copy)
    CHANGES[arguments.change](copy)
    # What the contributor then commits: git's index, which the documents' checks read.
    run(["git", "add", "--all"], copy)
    return subprocess.run(arguments.command, cwd=copy).returncode


if __name__ == "__main__":
    sys.exit(main())
