#!/usr/bin/env python3
"""Checks the experiments of README.md's "Try it" section against main.cpp.

Each experiment is a ```diff block, a unified diff of main.cpp (`--- a/main.cpp`,
`+++ b/main.cpp`, then hunks, each with its `@@ -START,COUNT +START,COUNT @@` header),
introduced by a sentence that ends in a colon. After it, in a <details> block of its own, come
its results:

- "It prints:" and a ```text block with the exact output, whatever the standard;
- or, where the output depends on the standard, a sentence ending "From C++NN to C++MM, built
  with `FLAGS`, it prints:" and its ```text block, for builds with FLAGS at those standards,
  and one sentence ending in "it prints:" and its ```text block for every other build;
- or "The build stops at `CODE`." for a compile error on the line that holds CODE.

Every hunk must match main.cpp at the line its header names, context and removed lines alike.

Usage:
  try_it.py list README
  try_it.py edited README SOURCE NAME
  try_it.py git-apply README SOURCE NAME
  try_it.py check README SOURCE NAME STANDARD COMPILER [FLAG...]

"list" prints each experiment's name, one a line; "edited" prints SOURCE with the experiment
NAME applied; "git-apply" fails unless `git apply` accepts NAME's diff and makes the same
file; "check" applies NAME to a copy of SOURCE, builds it with COMPILER at -std=STANDARD and
the FLAGs, with each set of flags a result names too, and fails unless each build gives the
result stated for it. Anything in the section that does not fit this form fails too.
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HEADING = "## Try it"
FENCE = re.compile(r"```(\w*)\s*")
BUILD_STOPS = re.compile(r"The build stops at `([^`]+)`[.:]")
DEPENDS_ON_STANDARD = re.compile(
    r"From C\+\+(\d\d) to C\+\+(\d\d), built with `([^`]+)`, it prints:")
HUNK = re.compile(r"@@ -(\d+),(\d+) \+(\d+),(\d+) @@.*")
DIAGNOSTIC = re.compile(r"^(?P<file>[^:\n]+):(?P<line>\d+):\d+: (?:fatal )?error: ", re.M)
# The year of each name that -std= takes for a standard, as GCC and Clang spell them.
STANDARD_YEARS = {"98": 1998, "03": 2003, "0x": 2011, "11": 2011, "1y": 2014, "14": 2014,
                  "1z": 2017, "17": 2017, "2a": 2020, "20": 2020, "2b": 2023, "23": 2023,
                  "2c": 2026, "26": 2026}


class ReadmeError(Exception):
    pass


class Result:
    """What one build prints, or the code on the line where it stops; and for which builds:
    FLAGS at the standards FIRST to LAST (years), or, with no FLAGS, every other build."""

    def __init__(self, output=None, error_at=None, flags=(), first=None, last=None):
        self.output = output
        self.error_at = error_at
        self.flags = tuple(flags)
        self.first, self.last = first, last


class Experiment:
    def __init__(self, index, lead_in, diff):
        self.name = f"{index}.{camel_case(lead_in)}"
        self.diff = diff  # the lines of the ```diff block
        self.results = []

    def result_for(self, year, flags):
        for result in self.results:
            if result.flags and result.flags == flags and result.first <= year <= result.last:
                return result
        return next(result for result in self.results if not result.flags)


def camel_case(lead_in):
    """The lead-in sentence up to its first comma or colon, as one CamelCase word."""
    sentence = re.split(r"(?<=[.!?])\s+", lead_in)[-1]
    clause = re.split(r"[,:]", sentence)[0]
    return "".join(word[0].upper() + word[1:] for word in re.findall(r"[A-Za-z0-9]+", clause))


def year(standard):
    """The year of a standard named as -std= names it (c++17) or as prose does (17)."""
    suffix = standard.removeprefix("c++").removeprefix("gnu++")
    if suffix not in STANDARD_YEARS:
        raise ReadmeError(f"C++{suffix} is not a standard known here")
    return STANDARD_YEARS[suffix]


def section_lines(readme):
    lines = readme.split("\n")
    if HEADING not in lines:
        raise ReadmeError(f'no "{HEADING}" section')
    start = lines.index(HEADING) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def blocks(lines):
    """The section as ("prose", paragraph), (language, lines), ("details", None) and
    ("end details", None) blocks, in order."""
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
        details = line.startswith("<details>") or line == "</details>"
        if fence or details or not line.strip():
            if paragraph:
                yield ("prose", " ".join(paragraph))
                paragraph = []
            if fence:
                if fence.group(1) not in ("diff", "text"):
                    raise ReadmeError(f"line {number} of the section: a ```{fence.group(1)} "
                                      "block, where only ```diff and ```text blocks belong")
                fenced = (fence.group(1), [])
            elif details:
                yield ("end details" if line == "</details>" else "details", None)
        elif line.lstrip().startswith("```"):
            raise ReadmeError(f"line {number} of the section: a fence of a form not known here, "
                              f"{line!r}")
        else:
            paragraph.append(line.strip())
    if fenced is not None:
        raise ReadmeError("a fenced block in the section is not closed")
    if paragraph:
        yield ("prose", " ".join(paragraph))


def output_condition(paragraph):
    """For a paragraph that introduces an output, the result it will hold."""
    depends = DEPENDS_ON_STANDARD.search(paragraph)
    if depends and depends.end() == len(paragraph):
        first, last, flags = depends.groups()
        return Result(flags=flags.split(), first=year(first), last=year(last))
    return Result()


def introduces_output(block):
    return block is not None and block[0] == "prose" and block[1].lower().endswith("it prints:")


def experiments(readme):
    found = []
    previous = None  # the block before the current one
    in_details = False
    pending = None  # the Result whose ```text block comes next
    for kind, content in blocks(section_lines(readme)):
        current = found[-1] if found else None
        if pending is not None and kind != "text":
            raise ReadmeError(f"an \"it prints:\" that no ```text block follows: {previous[1]!r}")
        if kind == "details":
            if in_details or current is None or current.results:
                raise ReadmeError("a <details> block that follows no experiment without results")
            in_details = True
        elif kind == "end details":
            if not in_details or not current.results:
                raise ReadmeError("a </details> that ends no <details> block with results")
            in_details = False
        elif kind == "diff":
            if in_details:
                raise ReadmeError("a ```diff block inside <details>")
            if current and not current.results:
                raise ReadmeError(f"experiment {current.name} states no result")
            if previous is None or previous[0] != "prose" or not previous[1].endswith(":"):
                raise ReadmeError(f"experiment {len(found) + 1}: its diff is not introduced "
                                  "by a sentence ending in a colon")
            found.append(Experiment(len(found) + 1, previous[1][:-1], content))
        elif kind == "text":
            if pending is None:
                raise ReadmeError("a ```text block that no \"it prints:\" introduces")
            pending.output = "".join(line + "\n" for line in content)
            current.results.append(pending)
            pending = None
        else:
            stated = BUILD_STOPS.findall(content)
            if len(stated) != len(re.findall("build stops", content, re.I)):
                raise ReadmeError(f"not of the form \"The build stops at `CODE`.\": {content!r}")
            prints = len(re.findall("it prints", content, re.I))
            if prints > int(introduces_output((kind, content))):
                raise ReadmeError(f"an \"it prints\" not at the end of a paragraph: {content!r}")
            if (stated or prints) and not in_details:
                raise ReadmeError(f"a result outside <details>: {content!r}")
            for code in stated:
                current.results.append(Result(error_at=code))
            if prints:
                pending = output_condition(content)
        previous = (kind, content)
    if pending is not None:
        raise ReadmeError("the section ends after \"it prints:\"")
    if in_details:
        raise ReadmeError("a <details> block in the section is not closed")
    if not found:
        raise ReadmeError("the section has no experiments")
    for experiment in found:
        unconditional = [result for result in experiment.results if not result.flags]
        if len(unconditional) != 1:
            raise ReadmeError(f"experiment {experiment.name}: {len(unconditional)} results "
                              "for every build, not one")
    return found


def apply(diff, source_lines, name):
    """The source's lines with the unified DIFF applied; each hunk must match the source at
    the line its header names."""
    if diff[:2] != ["--- a/main.cpp", "+++ b/main.cpp"]:
        raise ReadmeError(f"experiment {name}: the diff does not start with "
                          "`--- a/main.cpp` and `+++ b/main.cpp`")
    edited = []
    taken = 0  # the source lines before this point are in EDITED already
    index = 2
    while index < len(diff):
        header = HUNK.fullmatch(diff[index])
        if not header:
            raise ReadmeError(f"experiment {name}: {diff[index]!r} is not a hunk header")
        old_start, old_count, new_start, new_count = map(int, header.groups())
        index += 1
        old, new = [], []
        while index < len(diff) and not diff[index].startswith("@@"):
            line = diff[index] or " "  # git reads an empty line as an empty context line
            if line[0] not in " -+":
                raise ReadmeError(f"experiment {name}: the diff line {line!r} does not start "
                                  "with ' ', '-' or '+'")
            if line[0] != "+":
                old.append(line[1:])
            if line[0] != "-":
                new.append(line[1:])
            index += 1
        if (len(old), len(new)) != (old_count, new_count) or old == new:
            raise ReadmeError(f"experiment {name}: the hunk {header.group(0)!r} holds "
                              f"{len(old)} old and {len(new)} new lines, or changes nothing")
        if old_start - 1 < taken or source_lines[old_start - 1 : old_start - 1 + old_count] != old:
            raise ReadmeError(f"experiment {name}: the hunk {header.group(0)!r} does not match "
                              f"main.cpp at line {old_start}")
        edited += source_lines[taken : old_start - 1]
        if new_start != len(edited) + 1:
            raise ReadmeError(f"experiment {name}: the hunk {header.group(0)!r} would start at "
                              f"line {len(edited) + 1} of the edited file")
        edited += new
        taken = old_start - 1 + old_count
    if taken == 0:
        raise ReadmeError(f"experiment {name}: the diff has no hunk")
    return edited + source_lines[taken:]


def find(readme, name):
    found = {experiment.name: experiment for experiment in experiments(readme)}
    if name not in found:
        raise ReadmeError(f"no experiment {name} (the README has {', '.join(found)}): "
                          "configure again after changing it")
    return found[name]


def edited_source(readme, source, name):
    """SOURCE, the text of main.cpp, with the experiment NAME applied."""
    return "\n".join(apply(find(readme, name).diff, source.split("\n"), name))


def git_apply(readme, source, name):
    """Fails unless git applies the experiment's diff to SOURCE as apply() does."""
    experiment = find(readme, name)
    with tempfile.TemporaryDirectory() as work:
        Path(work, "main.cpp").write_text(source, encoding="utf-8")
        Path(work, "edit.diff").write_text("\n".join(experiment.diff) + "\n", encoding="utf-8")
        # Outside any repository, git apply patches the files under its working directory.
        environment = {**os.environ, "GIT_CEILING_DIRECTORIES": str(Path(work).parent)}
        git = os.environ.get("GIT", "git")
        applied = subprocess.run([git, "apply", "--verbose", "edit.diff"], cwd=work,
                                 env=environment, capture_output=True, encoding="utf-8")
        if applied.returncode != 0:
            return f"git apply refuses the diff:\n{applied.stderr}"
        if "with offset" in applied.stderr or "fuzz" in applied.stderr:
            return f"git apply moves a hunk:\n{applied.stderr}"
        by_git = Path(work, "main.cpp").read_text(encoding="utf-8")
    if by_git != edited_source(readme, source, name):
        return "git apply makes another file than the README's diff describes"
    return None


def check(readme, source, name, standard, command):
    experiment = find(readme, name)
    edited = apply(experiment.diff, source.split("\n"), name)
    flag_sets = [()] + sorted({result.flags for result in experiment.results if result.flags})
    failures = []
    with tempfile.TemporaryDirectory() as work:
        edited_path = Path(work, "main.cpp")
        edited_path.write_text("\n".join(edited))
        for flags in flag_sets:
            result = experiment.result_for(year(standard), flags)
            failure = build_and_run(result, command + [f"-std={standard}", *flags], edited,
                                    edited_path)
            if failure:
                failures.append(f"built with {' '.join([f'-std={standard}', *flags])}: {failure}")
    return "\n".join(failures) or None


def build_and_run(result, command, edited, edited_path):
    program = edited_path.with_name("pass-by-value")
    program.unlink(missing_ok=True)
    build = subprocess.run(command + ["-o", str(program), str(edited_path)],
                           capture_output=True, encoding="utf-8", errors="replace")
    if result.error_at is not None:
        return check_error(result.error_at, edited, edited_path, build)
    if build.returncode != 0:
        return f"the README says it prints, but the build fails:\n{build.stderr}"
    run = subprocess.run([str(program)], stdin=subprocess.DEVNULL, capture_output=True)
    stated = result.output.encode()
    failures = []
    if run.stdout != stated:
        failures.append(f"the README says it prints\n{stated!r}\nbut it prints\n{run.stdout!r}")
    if run.stderr:
        failures.append(f"it writes to stderr\n{run.stderr!r}")
    if run.returncode != 0:
        failures.append(f"it exits with status {run.returncode}")
    return "\n".join(failures) or None


def check_error(code, edited, edited_path, build):
    holding = [number for number, line in enumerate(edited, 1) if code in line]
    if len(holding) != 1:
        raise ReadmeError(f"{len(holding)} lines of the edited main.cpp hold `{code}`, not one")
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
        if len(argv) == 5 and argv[1] in ("edited", "git-apply"):
            readme = Path(argv[2]).read_text(encoding="utf-8")
            source = Path(argv[3]).read_text(encoding="utf-8")
            if argv[1] == "edited":
                sys.stdout.write(edited_source(readme, source, argv[4]))
                return 0
            failure = git_apply(readme, source, argv[4])
        elif len(argv) >= 7 and argv[1] == "check":
            readme = Path(argv[2]).read_text(encoding="utf-8")
            source = Path(argv[3]).read_text(encoding="utf-8")
            failure = check(readme, source, argv[4], argv[5], argv[6:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
        if failure:
            print(f"README.md, Try it, experiment {argv[4]}: {failure}", file=sys.stderr)
            return 1
        return 0
    except ReadmeError as error:
        print(f"README.md, Try it: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
