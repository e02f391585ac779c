#!/usr/bin/env python3
"""Checks each experiment of lesson/ against what its data says (tools/lesson_data.py).

Usage:
  check_experiment.py list ROOT COMPILER=STANDARD,STANDARD... ...
  check_experiment.py git-apply MAIN DIFF
  check_experiment.py formatted MAIN DIFF CLANG_FORMAT STYLE
  check_experiment.py build MAIN DIFF DATA COMPILER STANDARD [FLAG...] -- [WARNING...]
  check_experiment.py learner-copy COPY ROOT
  check_experiment.py learner-tests COPY ROOT DIFF DATA [PATH=FILE...]

"list" prints the builds to check, a line each: "NAME COMPILER STANDARD [FLAG...]": each
experiment at the oldest and the newest of the standards that COMPILER knows (as given,
oldest first), and, for a result that holds for a range of standards with flags, at each
standard of the range that COMPILER knows and at the first one after it; then
"learner-tests NAME" for each experiment.
"git-apply" fails unless `git apply` takes DIFF on MAIN without moving a hunk. "formatted"
fails unless CLANG_FORMAT leaves MAIN with DIFF applied as it is, in the style of the file
STYLE (.clang-format). "build"
applies DIFF to MAIN, builds it at -std=STANDARD with the FLAGs and WARNINGs, and fails unless
the program prints exactly what DATA says for that build (with nothing on stderr and status 0)
or the build stops with its first error on the line DATA names; where DATA names the warning
the edit `warns` of, the build must give that warning and no other diagnostic. "learner-copy" copies ROOT
into COPY and runs the test command of doc/commands.toml there, which must pass.
"learner-tests" makes COPY's files ROOT's again, applies DIFF (and replaces each file PATH of
the copy by FILE), and runs the test command there again, as a learner does after an edit: the
build is COPY's, made again where the edit reaches. It fails unless the command fails, prints
at most MAX_LINES lines, and says in its first failure what DATA says (or, where DATA says the
tests pass, unless it passes); where the build stops, it also fails if the compiler's
diagnostics come through a file other than main.cpp, if an error shows twice, or if the output
names main by the name that the lesson's tests give it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import lesson_data  # noqa: E402
from repository import copy_repository, refresh_repository  # noqa: E402

DIAGNOSTIC = re.compile(r"^(?P<file>[^:\n]+):(?P<line>\d+):\d+: (?:fatal )?error: ", re.M)
FAILED_TEST = re.compile(r"\*\*\*Failed|\*\*\*Exception|\(Failed\)")
BUILD_STOPPED = re.compile(r"^FAILED: ", re.M)
ANY_DIAGNOSTIC = re.compile(
    r"^(?P<file>[^:\n]+):(?P<line>\d+):\d+: (?:fatal )?(?P<kind>error|warning|note): .*$", re.M)
INCLUDED_FROM = re.compile(r"^In file included from (?P<file>[^:\n]+):\d+", re.M)
# The name that tests/lesson/lesson.cpp gives main.cpp's main.
RENAMED_MAIN = "passByValueMain"
MAX_LINES = 80


def builds(root, known):
    """The (experiment, compiler, standard, flags) builds to check, and the experiments whose
    learner's tests to run; KNOWN maps each compiler to the standards it knows, oldest first."""
    found, learner = [], []
    for experiment in lesson_data.experiments(root):
        for compiler, standards in known.items():
            wanted = [(standards[0], ()), (standards[-1], ())]
            for result in experiment.results:
                if "standards" not in result:
                    continue
                first, last = map(lesson_data.standard_index, result["standards"])
                inside = [s for s in standards
                          if first <= lesson_data.standard_index(s) <= last]
                after = [s for s in standards if lesson_data.standard_index(s) > last]
                wanted += [(s, tuple(result["flags"])) for s in inside + after[:1]]
            for standard, flags in dict.fromkeys(wanted):
                found.append((experiment.name, compiler, standard, flags))
        learner.append(experiment.name)
    return found, learner


def git_apply(main, diff):
    try:
        _, messages = lesson_data.git_apply(Path(diff).read_text(encoding="utf-8"),
                                            Path(main).read_text(encoding="utf-8"))
    except lesson_data.DataError as error:
        return str(error)
    if "offset" in messages or "fuzz" in messages:
        return f"git apply moves a hunk:\n{messages}"
    return None


def formatted(main, diff, clang_format, style):
    with tempfile.TemporaryDirectory() as work:
        source = Path(work, "main.cpp")
        source.write_text(lesson_data.apply_diff(Path(diff).read_text(encoding="utf-8"),
                                                 Path(main).read_text(encoding="utf-8")),
                          encoding="utf-8")
        shutil.copy(style, Path(work, ".clang-format"))
        run = subprocess.run([clang_format, "--dry-run", "--Werror", "main.cpp"], cwd=work,
                             capture_output=True, encoding="utf-8", errors="replace")
    if run.returncode != 0:
        return f"clang-format would change the edited main.cpp:\n{run.stderr}"
    return None


def build(main, diff, data, compiler, standard, flags, warnings):
    experiment = lesson_data.Experiment(Path(data).parent, diff, data)
    result = experiment.result_for(standard, flags)
    edited = experiment.edited(Path(main).read_text(encoding="utf-8"))
    with tempfile.TemporaryDirectory() as work:
        source = Path(work, "main.cpp")
        source.write_text(edited, encoding="utf-8")
        program = Path(work, "pass-by-value")
        # The one warning the data names stays a warning; any other is an error still.
        let_through = [f"-Wno-error={experiment.warns[2:]}"] if experiment.warns else []
        command = [compiler, f"-std={standard}", *warnings, *let_through, *flags, "-o",
                   str(program), str(source)]
        built = subprocess.run(command, capture_output=True, encoding="utf-8", errors="replace")
        if "stops_at" in result:
            return check_stop(result["stops_at"], edited, source, built)
        unexpected = unexpected_diagnostics(built.stderr, experiment.warns)
        if built.returncode != 0 or unexpected:
            return f"the data says it prints, but the build fails or warns:\n{built.stderr}"
        run = subprocess.run([str(program)], stdin=subprocess.DEVNULL, capture_output=True)
    failures = []
    stated = result["prints"].encode()
    if run.stdout != stated:
        failures.append(f"the data says it prints\n{stated!r}\nbut it prints\n{run.stdout!r}")
    if run.stderr:
        failures.append(f"it writes to stderr\n{run.stderr!r}")
    if run.returncode != 0:
        failures.append(f"it exits with status {run.returncode}")
    return "\n".join(failures) or None


def unexpected_diagnostics(stderr, warns):
    """What the compiler said in STDERR beyond the warning WARNS (an option such as
    -Wsizeof-array-argument, or None), which it must give if named."""
    if not warns:
        return stderr
    named = [m.group(0) for m in ANY_DIAGNOSTIC.finditer(stderr) if m.group("kind") == "warning"]
    if not named or any(not line.endswith(f"[{warns}]") for line in named):
        return stderr
    if any(m.group("kind") == "error" for m in ANY_DIAGNOSTIC.finditer(stderr)):
        return stderr
    return ""


def check_stop(code, edited, source, built):
    holding = [n for n, line in enumerate(edited.split("\n"), 1) if code in line]
    if len(holding) != 1:
        return f"{len(holding)} lines of the edited main.cpp hold `{code}`, not one"
    if built.returncode == 0:
        return f"the data says the build stops at `{code}`, but it succeeds"
    first = DIAGNOSTIC.search(built.stderr)
    if not first or Path(first.group("file")) != source:
        return f"the build fails without an error in main.cpp first:\n{built.stderr}"
    line = int(first.group("line"))
    if line != holding[0]:
        return (f"the data says the build stops at `{code}`, on line {holding[0]}, but it stops "
                f"on line {line}, {edited.split(chr(10))[line - 1].strip()!r}:\n{built.stderr}")
    return None


def run_test_command(root, copy):
    """The test command of ROOT's doc/commands.toml, run in COPY as a learner's shell runs it:
    not with the settings of the CTest that runs this check, such as CTEST_PARALLEL_LEVEL,
    which would run the layers side by side."""
    (test,) = [c for c in lesson_data.commands(root) if c["id"] == "test"]
    learner = {k: v for k, v in os.environ.items() if not k.startswith("CTEST_")}
    run = subprocess.run(["sh", "-c", test["text"]], cwd=copy, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         encoding="utf-8", errors="replace", env=learner)
    print(run.stdout)
    return run


def learner_copy(copy, root):
    copy_repository(root, copy)
    if run_test_command(root, copy).returncode != 0:
        return "the test command fails on the lesson as it is"
    return None


def learner_tests(copy, root, diff, data, replacements):
    experiment = lesson_data.Experiment(Path(data).parent, diff, data)
    refresh_repository(root, copy)
    for replacement in replacements:
        path, file = replacement.split("=", 1)
        shutil.copy(file, copy / path)
    main = copy / "main.cpp"
    main.write_text(experiment.edited(main.read_text(encoding="utf-8")), encoding="utf-8")
    run = run_test_command(root, copy)
    output = run.stdout
    lines = output.splitlines()
    failures = []
    if experiment.test_passes:
        return None if run.returncode == 0 else "the test command fails after the edit"
    if run.returncode == 0:
        failures.append("the test command passes after the edit")
    if len(lines) > MAX_LINES:
        failures.append(f"the test command prints {len(lines)} lines, more than {MAX_LINES}")
    if experiment.test_fails_with not in first_failure(output):
        failures.append(f"its first failure does not say {experiment.test_fails_with!r}")
    if BUILD_STOPPED.search(output):
        failures += stopped_build_problems(output, copy / "main.cpp")
    return "\n".join(failures) or None


def first_failure(output):
    """The first failure that the test command prints: the first failed test's output, or,
    where the build stops, what the compiler printed for the first command that failed."""
    starts = [m.start() for m in FAILED_TEST.finditer(output)]
    if not starts:
        starts = [m.start() for m in BUILD_STOPPED.finditer(output)]
    if not starts:
        return ""
    return output[starts[0]:starts[1] if len(starts) > 1 else len(output)]


def stopped_build_problems(output, main):
    """What a build that stops shows beyond the compiler's errors about MAIN, once each."""
    problems = []
    elsewhere = {m.group("file") for m in ANY_DIAGNOSTIC.finditer(output)
                 if Path(m.group("file")) != main}
    elsewhere |= set(INCLUDED_FROM.findall(output))
    if elsewhere:
        problems.append("the build shows the compiler's diagnostics through another file than "
                        f"main.cpp: {', '.join(sorted(elsewhere))}")
    errors = [m.group(0) for m in ANY_DIAGNOSTIC.finditer(output) if m.group("kind") == "error"]
    repeated = sorted({error for error in errors if errors.count(error) > 1})
    if repeated:
        problems.append(f"the build shows the compiler's error more than once: {repeated[0]}")
    if RENAMED_MAIN in output:
        problems.append(f"the build names {RENAMED_MAIN}, a function main.cpp does not have")
    return problems


def main(argv):
    if argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    try:
        if len(argv) >= 3 and argv[1] == "list":
            known = dict(pair.split("=", 1) for pair in argv[3:])
            found, learner = builds(Path(argv[2]),
                                    {c: s.split(",") for c, s in known.items()})
            for name, compiler, standard, flags in found:
                print(" ".join([name, compiler, standard, *flags]))
            for name in learner:
                print(f"learner-tests {name}")
            return 0
        if len(argv) == 4 and argv[1] == "git-apply":
            failure = git_apply(argv[2], argv[3])
        elif len(argv) == 6 and argv[1] == "formatted":
            failure = formatted(*argv[2:])
        elif len(argv) >= 7 and argv[1] == "build" and "--" in argv:
            split = argv.index("--")
            main_, diff, data, compiler, standard, *flags = argv[2:split]
            failure = build(main_, diff, data, compiler, standard, tuple(flags),
                            argv[split + 1:])
        elif len(argv) == 4 and argv[1] == "learner-copy":
            failure = learner_copy(Path(argv[2]), Path(argv[3]))
        elif len(argv) >= 6 and argv[1] == "learner-tests":
            failure = learner_tests(Path(argv[2]), Path(argv[3]), argv[4], argv[5], argv[6:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (lesson_data.DataError, KeyError) as error:
        failure = f"the data is not as tools/lesson_data.py describes: {error}"
    if failure:
        print(f"{argv[1]}: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
