#!/usr/bin/env python3
"""Checks the experiments of README.md's "Try it" section against main.cpp.

Each experiment is a ```diff block, an edit to main.cpp, introduced by a sentence that ends
in a colon and followed, before the next one, by its result: "It prints:" and a ```text
block with the exact output, or "The build stops at `CODE`." for a compile error on the
line that holds CODE. A diff has no line numbers: each ' ' or '-' line is a whole line that
main.cpp holds exactly once; ' ' moves the cursor after it, '-' deletes it and leaves the
cursor in its place, and '+' inserts a line at the cursor.

Usage:
  try_it.py list README
  try_it.py check README SOURCE NAME COMPILER [FLAG...]

"list" prints each experiment's name, one a line; "check" applies the experiment NAME to a
copy of SOURCE, builds it with COMPILER and the FLAGs, and fails unless the result is the
one stated. Anything in the section that does not fit this form fails too.
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

HEADING = "## Try it"
FENCE = re.compile(r"```(\w*)\s*")
BUILD_STOPS = re.compile(r"The build stops at `([^`]+)`[.:]")
DIAGNOSTIC = re.compile(r"^(?P<file>[^:\n]+):(?P<line>\d+):\d+: (?:fatal )?error: ", re.M)


class ReadmeError(Exception):
    pass


class Experiment:
    def __init__(self, index, lead_in, edit):
        self.name = f"{index}.{camel_case(lead_in)}"
        self.edit = edit  # (mark, text) pairs
        self.output = None  # the text the program prints
        self.error_at = None  # the code on the line where the build stops

    def has_result(self):
        return self.output is not None or self.error_at is not None


def camel_case(lead_in):
    """The lead-in sentence up to its first comma or colon, as one CamelCase word."""
    sentence = re.split(r"(?<=[.!?])\s+", lead_in)[-1]
    clause = re.split(r"[,:]", sentence)[0]
    return "".join(word[0].upper() + word[1:] for word in re.findall(r"[A-Za-z0-9]+", clause))


def section_lines(readme):
    lines = readme.split("\n")
    if HEADING not in lines:
        raise ReadmeError(f'no "{HEADING}" section')
    start = lines.index(HEADING) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def blocks(lines):
    """The section as ("prose", paragraph) and (language, lines) blocks, in order."""
    paragraph = []
    fenced = None
    for number, line in enumerate(lines, 1):
        if fenced is not None:
            if line == "```":
                yield fenced
                fenced = None
            else:
                fenced[1].append(line)
            continue
        fence = FENCE.fullmatch(line)
        if fence or not line.strip():
            if paragraph:
                yield ("prose", " ".join(paragraph))
                paragraph = []
            if fence:
                if fence.group(1) not in ("diff", "text"):
                    raise ReadmeError(f"line {number} of the section: a ```{fence.group(1)} "
                                      "block, where only ```diff and ```text blocks belong")
                fenced = (fence.group(1), [])
        elif line.lstrip().startswith("```"):
            raise ReadmeError(f"line {number} of the section: a fence of a form not known here, "
                              f"{line!r}")
        else:
            paragraph.append(line.strip())
    if fenced is not None:
        raise ReadmeError("a fenced block in the section is not closed")
    if paragraph:
        yield ("prose", " ".join(paragraph))


def parse_edit(lines, index):
    edit = []
    for line in lines:
        if not line or line[0] not in " -+":
            raise ReadmeError(f"experiment {index}: the diff line {line!r} does not start with "
                              "' ', '-' or '+'")
        edit.append((line[0], line[1:]))
    if all(mark == " " for mark, _ in edit):
        raise ReadmeError(f"experiment {index}: the diff changes nothing")
    return edit


def introduces_output(block):
    return block is not None and block[0] == "prose" and block[1].endswith("It prints:")


def experiments(readme):
    found = []
    previous = None  # the block before the current one
    for kind, content in blocks(section_lines(readme)):
        current = found[-1] if found else None
        if introduces_output(previous) and kind != "text":
            raise ReadmeError(f"an \"It prints:\" that no ```text block follows: {previous[1]!r}")
        if kind == "diff":
            if current and not current.has_result():
                raise ReadmeError(f"experiment {current.name} states no result")
            if previous is None or previous[0] != "prose" or not previous[1].endswith(":"):
                raise ReadmeError(f"experiment {len(found) + 1}: its diff is not introduced "
                                  "by a sentence ending in a colon")
            index = len(found) + 1
            found.append(Experiment(index, previous[1][:-1], parse_edit(content, index)))
        elif kind == "text":
            if not introduces_output(previous):
                raise ReadmeError("a ```text block that no \"It prints:\" introduces")
            if current is None or current.has_result():
                raise ReadmeError("an \"It prints:\" that follows no experiment without a result")
            current.output = "".join(line + "\n" for line in content)
        else:
            stated = BUILD_STOPS.findall(content)
            if len(stated) != len(re.findall("build stops", content, re.I)):
                raise ReadmeError(f"not of the form \"The build stops at `CODE`.\": {content!r}")
            prints = len(re.findall("it prints", content, re.I))
            if prints > int(content.endswith("It prints:")):
                raise ReadmeError(f"an \"It prints\" not at the end of a paragraph: {content!r}")
            for code in stated:
                if current is None or current.has_result():
                    raise ReadmeError(f"\"The build stops at `{code}`\" follows no experiment "
                                      "without a result")
                current.error_at = code
        previous = (kind, content)
    if introduces_output(previous):
        raise ReadmeError("the section ends after \"It prints:\"")
    if not found:
        raise ReadmeError("the section has no experiments")
    if not found[-1].has_result():
        raise ReadmeError(f"experiment {found[-1].name} states no result")
    return found


def apply(edit, source_lines, name):
    """The source's lines with the edit applied."""
    lines = list(enumerate(source_lines))  # (original index, text); None for an inserted line
    cursor = None
    for mark, text in edit:
        if mark == "+":
            if cursor is None:
                raise ReadmeError(f"experiment {name}: {text!r} is inserted before any line "
                                  "of main.cpp places it")
            lines.insert(cursor, (None, text))
            cursor += 1
            continue
        matches = [i for i, line in enumerate(source_lines) if line == text]
        if len(matches) != 1:
            raise ReadmeError(f"experiment {name}: main.cpp holds the line {text!r} "
                              f"{len(matches)} times, not once")
        positions = [i for i, (original, _) in enumerate(lines) if original == matches[0]]
        if not positions:
            raise ReadmeError(f"experiment {name}: the line {text!r} is used twice")
        cursor = positions[0]
        if mark == "-":
            del lines[cursor]
        else:
            cursor += 1
    return [text for _, text in lines]


def check(readme, source, name, command):
    found = {experiment.name: experiment for experiment in experiments(readme)}
    if name not in found:
        raise ReadmeError(f"no experiment {name} (the README has {', '.join(found)}): "
                          "configure again after changing it")
    experiment = found[name]
    source_lines = source.split("\n")
    edited = apply(experiment.edit, source_lines, name)

    with tempfile.TemporaryDirectory() as work:
        edited_path = Path(work, "main.cpp")
        edited_path.write_text("\n".join(edited))
        program = Path(work, "pass-by-value")
        build = subprocess.run(command + ["-o", str(program), str(edited_path)],
                               capture_output=True, encoding="utf-8", errors="replace")
        if experiment.error_at is not None:
            return check_error(experiment, edited, edited_path, build)
        if build.returncode != 0:
            return f"the README says it prints, but the build fails:\n{build.stderr}"
        run = subprocess.run([str(program)], stdin=subprocess.DEVNULL, capture_output=True)
    stated = experiment.output.encode()
    failures = []
    if run.stdout != stated:
        failures.append(f"the README says it prints\n{stated!r}\nbut it prints\n{run.stdout!r}")
    if run.stderr:
        failures.append(f"it writes to stderr\n{run.stderr!r}")
    if run.returncode != 0:
        failures.append(f"it exits with status {run.returncode}")
    return "\n".join(failures) or None


def check_error(experiment, edited, edited_path, build):
    code = experiment.error_at
    holding = [number for number, line in enumerate(edited, 1) if code in line]
    if len(holding) != 1:
        raise ReadmeError(f"experiment {experiment.name}: {len(holding)} lines of the edited "
                          f"main.cpp hold `{code}`, not one")
    if build.returncode == 0:
        return f"the README says the build stops at `{code}`, but it succeeds"
    first = DIAGNOSTIC.search(build.stderr)
    if not first:
        return f"the build fails without a FILE:LINE:COL: error: diagnostic:\n{build.stderr}"
    if Path(first.group("file")) != edited_path:
        return f"the first error is not in main.cpp:\n{build.stderr}"
    line = int(first.group("line"))
    if line != holding[0]:
        return (f"the README says the build stops at `{code}`, on line {holding[0]}, but it "
                f"stops on line {line}, {edited[line - 1].strip()!r}:\n{build.stderr}")
    return None


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "list":
            readme = Path(argv[2]).read_text(encoding="utf-8")
            for experiment in experiments(readme):
                print(experiment.name)
            return 0
        if len(argv) >= 6 and argv[1] == "check":
            readme = Path(argv[2]).read_text(encoding="utf-8")
            source = Path(argv[3]).read_text(encoding="utf-8")
            failure = check(readme, source, argv[4], argv[5:])
            if failure:
                print(f"README.md, Try it, experiment {argv[4]}: {failure}", file=sys.stderr)
                return 1
            return 0
    except ReadmeError as error:
        print(f"README.md, Try it: {error}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
