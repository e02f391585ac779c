"""The step-through page's questions, the [[ask]] tables of the lesson's data (see
tools/lesson_data.py): the step each is asked at, the answer its walk's trace gives and the step
that shows it; and the checks of each question against the traces: its answer among its
choices once, and each wrong choice's misconception named, and, where the experiment it names
runs the same line, what that experiment does there.
"""

import re

import lesson_data
from steps_words import alive_at, name_of, target_of

REFERENCE = re.compile(r"\{experiment:([a-z0-9+-]+)\}|\{program\}")
PROGRAM = "program"


def runs(steps, code):
    """The first step of each run of CODE as the line about to run: a run is the steps in a
    row that are about to run it."""
    return [i for i, step in enumerate(steps)
            if step["code"] == code and (i == 0 or steps[i - 1]["code"] != code)]


def asking_step(steps, ask):
    """The index of the step at which ASK is asked in STEPS, or None where its line does not
    run that often."""
    found = runs(steps, ask.at)
    return found[ask.run - 1] if len(found) >= ask.run else None


def running_depth(step):
    """The depth of the innermost frame that has a line of the source."""
    return max(d for d, frame in enumerate(step["frames"]) if frame["line"] is not None)


def ran_step(steps, index):
    """The first step after STEPS[INDEX] at which the line it was about to run has run: its
    frame has moved to another line, or returned."""
    depth = running_depth(steps[index])
    frame = steps[index]["frames"][depth]
    for later in range(index + 1, len(steps)):
        frames = steps[later]["frames"]
        if len(frames) <= depth:
            return later
        now = frames[depth]
        if (now["signature"], now.get("this")) != (frame["signature"], frame.get("this")):
            return later
        if len(frames) == depth + 1 and now["line"] != frame["line"]:
            return later
    return len(steps) - 1


def values(held):
    """What a line may change of an object: its val, its pointer, its ints, its text, its
    members and the ints its pointers reach."""
    # The int a pointer reaches counts where no object drawn holds it: memory its object owns.
    members = tuple((m["name"], m.get("size"), m.get("to"), None if "target" in m else m.get("first"))
                    for m in held.get("members", []))
    return held.get("val"), held.get("to"), tuple(held.get("items", ())), held.get("text"), \
        held.get("size"), members


def named(step, name):
    """The object that NAME names at STEP, in the innermost frame that has the name: a
    reference's target, a pointer itself."""
    for frame in reversed(step["frames"]):
        for held in frame["objects"]:
            if held["name"] == name:
                return held, alive_at(step, held["address"], "Number" if held["reference"]
                                      else held["type"])
    return None, None


def answer(steps, ask, error=False):
    """(the answer, the step it is asked at, the step that shows it) of ASK in the walk of
    STEPS (None for a build that stops, ERROR). Raises DataError where the walk gives none."""
    if ask.kind == "builds":
        return ("it stops" if error else "it builds"), None, 0
    index = asking_step(steps, ask)
    if index is None:
        return None, None, None
    ran = ran_step(steps, index)
    step, after = steps[index], steps[ran]
    if ask.kind == "object":
        old = {held["id"]: held for held in step["alive"]}
        changed = [held for held in after["alive"]
                   if held["id"] in old and values(old[held["id"]]) != values(held)]
        if len(changed) != 1:
            raise lesson_data.DataError(
                f"{ask.where}: `{ask.at}` changes {len(changed)} objects, not one: "
                f"{', '.join(name_of(h) for h in changed) or 'none'}")
        return name_of(next(h for h in step["alive"] if h["id"] == changed[0]["id"])), index, ran
    if ask.kind == "names":
        name, _, member = ask.of.partition(".")
        shown, held = named(step, name)
        if shown is None:
            raise lesson_data.DataError(f"{ask.where}: nothing is named {name} at `{ask.at}`")
        if member:
            pointer = next((m for m in (held or {}).get("members", []) if m["name"] == member),
                           {})
            target = target_of(step, pointer)
        else:
            target = held if shown["reference"] else target_of(step, held or {})
        if target is None:
            raise lesson_data.DataError(f"{ask.where}: {ask.of} names no object at `{ask.at}`")
        return name_of(target), index, index + 1
    if ask.kind == "value":
        name, member = ask.of.split(".")
        _, held = named(after, name)
        if held is None:
            raise lesson_data.DataError(f"{ask.where}: nothing is named {name} once `{ask.at}`"
                                        " has run")
        if member == "val":
            value = held.get("val")
        else:
            value = next((m.get("size") for m in held.get("members", [])
                          if m["name"] == member), None)
        if value is None:
            raise lesson_data.DataError(f"{ask.where}: {ask.of} has no value once `{ask.at}`"
                                        " has run")
        return str(value), index, ran
    # The next line printed, and the step that shows it printed.
    printed = len(step["output"])
    for later in range(index + 1, len(steps)):
        new = steps[later]["output"][printed:]
        if "\n" in new:
            return new.split("\n", 1)[0], index, later
    return "nothing", index, len(steps) - 1


def referenced(why):
    """The versions that a choice's WHY names: experiments' folder names without their NN-,
    and PROGRAM for main.cpp's."""
    return [m[1] or PROGRAM for m in REFERENCE.finditer(why)]


def check(version, walks, asks, versions, later=()):
    """Raises DataError unless each of ASKS, the questions of VERSION whose walks are WALKS
    ([(key, Steps or None, error)]), is asked in one of them at least and in each it applies
    to has its answer among its choices once, each other choice naming the experiment that
    shows its misconception, and saying what that experiment's walk does at the same line.
    VERSIONS: each version's walks by its short name (PROGRAM, or a folder name without
    NN-); LATER, the short names of those in a later part of the lesson than VERSION, which
    no choice may name: a learner of one part is not sent on to the next for a misconception.
    Returns, for each walk, its questions as (ask, answer, asked at, shown at)."""
    found = {key: [] for key, _, _ in walks}
    for ask in asks:
        applied = [(key, steps, error) for key, steps, error in walks
                   if ask.build is None or key.endswith(f"-{ask.build}")]
        answered = 0
        for key, steps, error in applied:
            if error and ask.kind != "builds":
                continue
            right, index, shown = answer(steps, ask, error)
            if right is None:
                if ask.build is not None:
                    raise lesson_data.DataError(f"{ask.where}: {key} never runs `{ask.at}`"
                                                f" {ask.run} times")
                continue
            answered += 1
            says = [choice["says"] for choice in ask.choices]
            if says.count(right) != 1:
                raise lesson_data.DataError(
                    f"{ask.where}: in {key}, the trace's answer is {right!r}, which the choices"
                    f" {says} do not offer once")
            for choice in ask.choices:
                if choice["says"] != right:
                    check_misconception(ask, choice, version, versions, later)
            found[key].append((ask, right, index, shown))
        if not answered:
            raise lesson_data.DataError(f"{ask.where}: no walk of {version} runs `{ask.at}`"
                                        f" {ask.run} times")
    return found


def check_misconception(ask, choice, version, versions, later=()):
    """Raises unless the wrong CHOICE names the experiment that shows its misconception, none
    of LATER, and, where that experiment runs the same line, says what the line does there."""
    named_versions = referenced(choice["why"])
    for other in named_versions:
        if other in later:
            raise lesson_data.DataError(
                f"{ask.where}: the wrong choice {choice['says']!r} names {other}, of a later"
                f" part of the lesson than {version}, for its misconception")
    if not named_versions:
        raise lesson_data.DataError(
            f"{ask.where}: the wrong choice {choice['says']!r} names no experiment that shows"
            " its misconception ({experiment:NAME}, or {program})")
    if version in named_versions and len(versions.get(version, [])) < 2:
        raise lesson_data.DataError(
            f"{ask.where}: the wrong choice {choice['says']!r} names the walk that asks it for"
            " its misconception; name another experiment, or another build of this one")
    if ask.kind not in ("object", "names", "value"):
        return
    for other in named_versions:
        if other == version:
            continue
        if other not in versions:
            raise lesson_data.DataError(f"{ask.where}: no experiment lesson/NN-{other}")
        for key, steps, error in versions[other]:
            if error:
                continue
            try:
                there, _, _ = answer(steps, ask)
            except lesson_data.DataError:
                # The line does something else there: no answer to hold the choice to.
                continue
            if there is not None and there != choice["says"]:
                raise lesson_data.DataError(
                    f"{ask.where}: the choice {choice['says']!r} names {other} for its"
                    f" misconception, but there the answer is {there!r} ({key})")
