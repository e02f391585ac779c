"""The lesson's traces: builds main.cpp and each experiment's edit of it with g++, unoptimised
and with debug information, traces each build under gdb (tools/gdb_trace.py) and writes the
traces where the lesson's catalogue (tools/lesson_data.py, catalogue) puts them:
lesson/trace.json for main.cpp, lesson/NN-name/trace.json for each experiment that builds
(trace.NAME.json for each [[build]] of an experiment.toml that lists its builds), and
lesson/NN-name/error.json (error.NAME.json), g++'s first error, for a build that stops.

    python3 tools/lesson_traces.py update [--no-checks] [NAME ...]
        traces main.cpp and every experiment (or those named: main.cpp, or an experiment's
        folder name such as 10-an-int) into lesson/, records the debugger session again, runs
        tools/generate.py, and then runs each check of the versions' own data that takes
        seconds (see fast_checks; not with --no-checks), stopping at the first that fails,
        which it names. A file whose new trace is the committed one, addresses and the
        compiler's wording apart (see normalised), is left as it is.
    python3 tools/lesson_traces.py write ROOT
        the traces of this tree's sources, under ROOT
    python3 tools/lesson_traces.py compare ONE OTHER
        fails unless the traces under ONE and OTHER (two folders, or two files) are the same,
        addresses and the compiler's wording apart
    python3 tools/lesson_traces.py check TRACE KEY [--data DATA]
        fails unless TRACE, the trace of the build whose key in the catalogue is KEY
        ("program" for main.cpp, an experiment's folder name, or FOLDER-BUILD for a named
        build), traced the source and flags that its data gives, stops where the data says or
        ends at main's closing line having printed there what the data says, its objects
        agree with what the program printed of them (see check_lives) and lie in the frames
        the program puts them in (see check_frames), and what the data (DATA stands for its
        experiment.toml) says of the learner's first failure is what the trace shows (see
        check_first_failure)

Each command takes --compiler and --gdb, the g++ and gdb to run (default: those on PATH).
"""

import argparse
import concurrent.futures
import difflib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lesson_data  # noqa: E402
import steps_claims  # noqa: E402
import steps_comments  # noqa: E402
import steps_session  # noqa: E402

SOURCE_ROOT = Path(__file__).resolve().parent.parent
TRACER = SOURCE_ROOT / "tools" / "gdb_trace.py"
EXPERIMENT_CHECK = SOURCE_ROOT / "tests" / "experiments" / "check_experiment.py"
DEBUG = ["-O0", "-g"]
ERROR = re.compile(r"^main\.cpp:(\d+):(\d+): error: (.*)$", re.MULTILINE)
ADDRESS = re.compile(r'"(0x[0-9a-f]+)"')


class TraceError(Exception):
    pass


def versions(names=None):
    """The versions of the lesson's catalogue to trace, main.cpp first: those NAMES names
    (main.cpp, or an experiment's folder name), or all."""
    found = lesson_data.catalogue(SOURCE_ROOT)
    if not names:
        return found["versions"]
    try:
        named = {lesson_data.version_named(found, name)["key"] for name in names}
    except lesson_data.DataError as error:
        raise TraceError(str(error)) from error
    return [version for version in found["versions"] if version["key"] in named]


def stale_files(folder):
    """The trace and error files in FOLDER, a version's, whichever builds made them."""
    return list(folder.glob("trace*.json")) + list(folder.glob("error*.json"))


def write(root, compiler, gdb, names=None):
    """Writes the traces of the versions NAMES names (or all) under ROOT; returns the paths
    written, relative to ROOT."""
    jobs = []
    for version in versions(names):
        out = root / version["folder"]
        out.mkdir(parents=True, exist_ok=True)
        for old in stale_files(out):
            old.unlink()
        for build in version["builds"]:
            made = {stops: root / lesson_data.trace_file(version["folder"], build["name"], stops)
                    for stops in (False, True)}
            jobs.append((version["diff"], compiler, [*build["flags"], *DEBUG], made, gdb))
    with concurrent.futures.ThreadPoolExecutor() as pool:
        written = list(pool.map(lambda job: build_and_trace(*job), jobs))
    return [path.relative_to(root) for path in written]


def edited_source(diff):
    """main.cpp as the diff DIFF (a repository-relative path, or None) leaves it."""
    source = (SOURCE_ROOT / "main.cpp").read_text(encoding="utf-8")
    if diff is None:
        return source
    return lesson_data.apply_diff((SOURCE_ROOT / diff).read_text(encoding="utf-8"), source)


def build_and_trace(diff, compiler, flags, made, gdb):
    """Builds main.cpp with DIFF applied and writes its trace at MADE[False], or g++'s first
    error at MADE[True] if the build stops; returns the path written. The trace records the
    compiler by its name, not its path."""
    build = [Path(compiler).name, *flags]
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        (work / "main.cpp").write_text(edited_source(diff), encoding="utf-8")
        # The C locale's messages, in UTF-8: the same words and quotes on every machine.
        made_program = subprocess.run(
            [compiler, *flags, "-fno-diagnostics-color", "main.cpp", "-o", "program"],
            cwd=work, capture_output=True, text=True, env={**os.environ, "LC_ALL": "C.UTF-8"})
        if made_program.returncode != 0:
            write_error(made[True], build, made_program.stderr, work)
            return made[True]
        trace = made[False]
        traced = subprocess.run(
            [gdb, "-q", "-batch", "-nx", "-x", str(TRACER),
             "-ex", shlex.join(["trace", "program", str(trace.resolve()), *build])],
            cwd=work, capture_output=True, text=True)
        if traced.returncode != 0 or not trace.exists():
            raise TraceError(f"gdb could not trace {trace}:\n{traced.stdout}{traced.stderr}")
        return trace


def write_error(path, build, output, work):
    """The compiler's first error: its line, column and message, and all it printed."""
    first = ERROR.search(output)
    if not first:
        raise TraceError(f"{path.parent.name}: the build failed with no error on "
                         f"main.cpp:\n{output}")
    line, column, message = int(first[1]), int(first[2]), first[3]
    source = (work / "main.cpp").read_text(encoding="utf-8").splitlines()
    error = {"build": build, "line": line, "column": column, "message": message,
             "code": source[line - 1], "output": output, "source": source}
    path.write_text(json.dumps(error, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")


def normalised(path, text):
    """The lines of a trace or error file as compared: in a trace, each address replaced by
    the order in which it first appears (where the stack lies differs between machines, and
    how the objects lie in it between compilers; which object is which does not); in an
    error, without the compiler's words, its message and whole output, which differ between
    versions of g++."""
    if path.name.startswith("error"):
        error = json.loads(text)
        del error["message"], error["output"]
        return json.dumps(error, ensure_ascii=False, indent=1).splitlines()
    order = {}
    return ADDRESS.sub(lambda m: f'"@{order.setdefault(m[1], len(order))}"', text).splitlines()


def traced_files():
    """The trace and error files that the catalogue names, repository-relative."""
    return [Path(build["trace"]) for version in versions() for build in version["builds"]]


def differences(a_path, b_path):
    a = normalised(a_path, a_path.read_text(encoding="utf-8"))
    b = normalised(b_path, b_path.read_text(encoding="utf-8"))
    return list(difflib.unified_diff(a, b, str(a_path), str(b_path), lineterm=""))


def compare(one, other):
    """Raises, with a diff of each difference, unless both trees (or both files) hold the
    same traces."""
    if one.is_file() and other.is_file():
        pairs = [(one, other)]
    else:
        pairs = [(one / name, other / name) for name in traced_files()]
    problems = []
    for a_path, b_path in pairs:
        missing = [path for path in (a_path, b_path) if not path.exists()]
        if missing:
            problems += [f"{path} is missing, which the lesson's catalogue names" for path in missing]
            continue
        problems += differences(a_path, b_path)
    if problems:
        raise TraceError("\n".join(problems))
    print(f"{len(pairs)} traces alike, addresses by the order they appear in")


def update(names, compiler, gdb, checked=True):
    """Traces the versions NAMES names (or all) into the tree: a file whose trace did not
    change keeps its committed form, and a version's files that it no longer makes go. Then
    writes every generated file, and, if CHECKED, runs the checks of the versions' own data
    that take seconds (see fast_checks)."""
    chosen = versions(names)
    with tempfile.TemporaryDirectory() as directory:
        fresh = Path(directory)
        written = write(fresh, compiler, gdb, names)
        for version in chosen:
            for old in stale_files(SOURCE_ROOT / version["folder"]):
                if old.relative_to(SOURCE_ROOT) not in written:
                    old.unlink()
                    print(f"removed {old.relative_to(SOURCE_ROOT)}")
        for name in written:
            committed, new = SOURCE_ROOT / name, fresh / name
            if committed.exists() and not differences(committed, new):
                continue
            shutil.copy(new, committed)
            print(f"wrote {name}")
    session = SOURCE_ROOT / "lesson" / "debugger-session.json"
    if steps_session.record(session, SOURCE_ROOT / "doc" / "commands.toml", gdb):
        print(f"wrote {session.relative_to(SOURCE_ROOT)}")
    subprocess.run([sys.executable, str(SOURCE_ROOT / "tools" / "generate.py")], check=True)
    if checked:
        fast_checks(chosen, compiler)


def fast_checks(chosen, compiler):
    """Runs, for each version of CHOSEN, the checks of its own data that take seconds, as the
    checks run them, and raises on the first that fails, naming it: each build's trace against
    the data (check), its value comments (tools/steps_comments.py), what the page and the
    figures say of it (tools/steps_claims.py), and, for an experiment, that git apply takes
    its diff without moving a hunk and its first failure (the experiments check's
    learner-tests)."""
    claims_keys = []
    for version in chosen:
        for build in version["builds"]:
            trace_path = SOURCE_ROOT / build["trace"]
            run_check(f"{build['key']}: its trace against its data",
                      lambda: check(trace_path, build["key"], compiler) and [])
            if build["comments"]:
                trace = json.loads(trace_path.read_text(encoding="utf-8"))
                run_check(f"{build['key']}: its value comments",
                          lambda: steps_comments.problems(trace, trace["source"],
                                                          not version["diff"])[0])
            claims_keys.append(build["key"])
    run_check("what the page and the figures say of values",
              lambda: steps_claims.problems(SOURCE_ROOT, keys=claims_keys)[0])
    experiments = [version for version in chosen if version["diff"]]
    for version in experiments:
        run_check(f"{version['key']}: git apply takes its diff",
                  lambda: experiment_check("git-apply", "main.cpp", version["diff"]))
    if experiments:
        with tempfile.TemporaryDirectory() as directory:
            copy = Path(directory) / "copy"
            run_check("the learner's tests of the lesson as it is, in a copy",
                      lambda: experiment_check("learner-copy", copy, SOURCE_ROOT))
            for version in experiments:
                run_check(f"{version['key']}: its first failure",
                          lambda: experiment_check("learner-tests", copy, SOURCE_ROOT,
                                                   version["diff"], version["data"]))
    builds = sum(len(version["builds"]) for version in chosen)
    print(f"{builds} builds of {len(chosen)} versions agree with the lesson's data: each "
          "trace, value comment, claim of the page and the figures, diff and first failure")


def run_check(name, problems):
    """Raises, naming the check NAME, if PROBLEMS() gives any problem (a list, or text)."""
    try:
        found = problems()
    except (TraceError, lesson_data.DataError) as error:
        found = [str(error)]
    if isinstance(found, str):
        found = [found]
    if found:
        raise TraceError(f"{name}: failed\n" + "\n".join(found))


def experiment_check(*arguments):
    """What the experiments check (tests/experiments/check_experiment.py) says is wrong, run
    with ARGUMENTS; nothing if it passes. Its output is shown only when it fails."""
    run = subprocess.run([sys.executable, str(EXPERIMENT_CHECK), *map(str, arguments)],
                         cwd=SOURCE_ROOT, capture_output=True, text=True)
    if run.returncode == 0:
        return []
    return [f"{run.stdout[-4000:]}{run.stderr}".strip()]


def main_closing_line(source):
    """The line number of main's closing brace in SOURCE, a list of lines."""
    start = next((i for i, line in enumerate(source) if line.startswith("int main(")), None)
    if start is None:
        raise TraceError("the source has no line starting `int main(`")
    return next(i + 1 for i in range(start, len(source)) if source[i] == "}")


def check(trace_path, key, compiler="g++", data=None):
    """Raises unless the trace (or error) at TRACE_PATH, of the build whose key in the lesson's
    catalogue is KEY, holds what the data gives and the tracer does not make: the source and
    the flags, whether the build stops and where, the last stop at main's closing line and
    the output there, the objects' lives (see check_lives), and the frame that holds each
    object, found again from the source by COMPILER and the ABI (see check_frames); and, for the
    build at the lesson's own flags, unless what the data (DATA, if given, for its
    experiment.toml) says of the learner's first failure after its edit is what the trace
    shows (see check_first_failure)."""
    found = lesson_data.catalogue(SOURCE_ROOT)
    version, build = lesson_data.built(found, key)
    if version["data"] and build["flags"] == found["versions"][0]["builds"][0]["flags"]:
        experiment = lesson_data.Experiment(SOURCE_ROOT / version["folder"],
                                            data_path=data or SOURCE_ROOT / version["data"])
        check_first_failure(trace_path, json.loads(Path(trace_path).read_text("utf-8")),
                            experiment, found["versions"][0]["builds"][0]["prints"])
    source = edited_source(version["diff"])
    trace = json.loads(Path(trace_path).read_text(encoding="utf-8"))
    what = f"{key}'s data"
    if trace["source"] != source.splitlines():
        raise TraceError(f"{trace_path} traced another source than {key}'s: trace it again "
                         "(python3 tools/lesson_traces.py update)")
    if trace["build"][1:] != [*build["flags"], *DEBUG]:
        raise TraceError(f"{trace_path} was built with {trace['build'][1:]}, but {what} "
                         f"builds it with {[*build['flags'], *DEBUG]}")
    if "steps" not in trace:
        if not build["stops"]:
            raise TraceError(f"{trace_path}: the build stops, but {what} says it prints")
        if trace["code"].split("//")[0].strip() != build["stopsAt"]:
            raise TraceError(f"{trace_path} stops at `{trace['code'].strip()}`, but {what} "
                             f"says it stops at `{build['stopsAt']}`")
        return f"{trace_path} stops where {what} says"
    if build["stops"]:
        raise TraceError(f"{trace_path}: the build ran, but {what} says it stops")
    closing = main_closing_line(trace["source"])
    last = trace["steps"][-1]
    if last["frames"][0]["line"] != closing:
        raise TraceError(f"{trace_path} ends in main at line {last['frames'][0]['line']}, not "
                         f"at main's closing line {closing}")
    if last["output"] != build["prints"]:
        raise TraceError(f"{trace_path} ends having printed\n{last['output']}but {what} "
                         f"says it prints\n{build['prints']}")
    check_lives(trace_path, trace)
    check_frames(trace_path, trace, compiler)
    return f"{trace_path} ends at main's closing line, having printed what {what} says"


# What the lesson's programs print of their objects, where their source prints it: each
# line a constructor or destructor prints, the kind of object it says was made (or destroyed)
# and what of it the number is; a vector's size, and a class, as main prints them.
PRINTED = (
    (r"copied a Number holding (-?\d+)", "made by the copy constructor", "copy", "val"),
    (r"copied a Number and its (\d+) ints", "made by the copy constructor", "copy", "items"),
    (r"moved a Number and its (\d+) ints", "made by the move constructor", "move", "items"),
    (r"destroyed a Number holding (-?\d+)", "destroyed by the destructor", "destroying", "val"),
)
SIZE_PRINTED = re.compile(r"^(\w+)(?:'s vector now)? holds (\d+) ints(?:, (\w+) (\d+))?$",
                          re.M)
CLASS_PRINTED = re.compile(r"^(\w+) is an? (\w+)$", re.M)


def held_value(held, what):
    """HELD's val, or the size of its vector member WHAT."""
    if what == "val":
        return held.get("val")
    return next((m.get("size") for m in held.get("members", []) if m["name"] == what), None)


def named_at(step, name):
    """The object alive at STEP that NAME names in the innermost frame that has the name."""
    for depth in range(len(step["frames"]) - 1, -1, -1):
        for held in step["alive"]:
            if any(n["name"] == name and n["frame"] == depth for n in held["names"]):
                return held
    return None


def check_lives(trace_path, trace):
    """Raises unless the objects alive in the trace agree with what the program printed of
    them, where its source prints them: a Number made by the copy constructor for each
    `copied a Number holding N` (or `and its N ints`), by the move constructor for each `moved
    a Number and its N ints`, one destroyed for each `destroyed a Number holding N`, each with
    that val or vector size; the vector's size and the class that main prints of an object
    (`B's vector now holds 0 ints`, `B is a Derived`), at the step where it is printed; each
    pointer's target at the address it holds; and unless each object stays in one frame."""
    printed = trace["steps"][-1]["output"]
    source = "\n".join(trace["source"])
    frames, scopes, renamed = {}, {}, set()
    for pattern, kind, made, what in PRINTED:
        if pattern.split(" (")[0] not in source:
            continue
        lives = {}
        for step in trace["steps"]:
            for held in step["alive"]:
                is_made = made == held.get("madeBy", {}).get("kind") \
                    and "signature" in held["madeBy"] and held["state"] != "constructing"
                if is_made or (made == "destroying" and held["state"] == made):
                    lives.setdefault(held["id"], held_value(held, what))
        told = sorted(int(n) for n in re.findall(rf"^{pattern}$", printed, re.M))
        if sorted(lives.values()) != told:
            raise TraceError(f"{trace_path} has Numbers {kind} holding "
                             f"{sorted(lives.values())}, but the program printed {told}")
    for pattern, what in ((SIZE_PRINTED, "its vector's size"), (CLASS_PRINTED, "its class")):
        for line in pattern.finditer(printed):
            step = next(s for s in trace["steps"] if line[0] + "\n" in s["output"])
            told = [(line[1], line[2])]
            if pattern is SIZE_PRINTED and line[3]:
                told.append((line[3], line[4]))
            for name, value in told:
                held = named_at(step, name)
                shown = held and (held_value(held, "items") if pattern is SIZE_PRINTED
                                  else held["type"])
                if shown != (int(value) if pattern is SIZE_PRINTED else value):
                    raise TraceError(f"{trace_path}: the program printed `{line[0]}`, but the"
                                     f" trace has {name}'s {what.split(' ', 1)[1]} {shown}"
                                     " there")
    for index, step in enumerate(trace["steps"]):
        at = {held["id"]: held["address"] for held in step["alive"]}
        for held in step["alive"]:
            frames.setdefault(held["id"], set()).add(held["frame"])
            if "formerly" in held:
                # A Number a function returned, that goes on as its caller's (see formerly).
                renamed.add(held["id"])
            if "scope" in held:
                scopes.setdefault(held["id"], set()).add(
                    step["frames"][held["scope"]]["function"])
            for each in [held] + held.get("members", []):
                target = each.get("target")
                if target and "member" not in target and at.get(target["id"]) != each["to"]:
                    raise TraceError(f"{trace_path}, step {index + 1}: {held.get('name')}"
                                     f" points at {each['to']}, but its target is"
                                     f" at {at.get(target['id'])}")
                if target and each["to"] is None:
                    raise TraceError(f"{trace_path}, step {index + 1}: {held.get('name')} is"
                                     " null, but has a target")
    moved = {life: sorted(held) for life, held in frames.items() if len(held) > 1}
    if moved:
        raise TraceError(f"{trace_path}: objects in more than one frame (id: frames): {moved}")
    owned = {life: sorted(held) for life, held in scopes.items()
             if len(held) > 1 and life not in renamed}
    if owned:
        raise TraceError(f"{trace_path}: objects named as their own by more than one function"
                         f" (id: functions): {owned}")


# What the learner's tests say first after an edit (tests/lesson/lesson_test.cpp), in the
# forms that the trace can say again: the values main reports, the lines it prints besides its
# report, and how addToMe takes its Number (the type in parentheses).
REPORTS = re.compile(r"main reports that (.*?)(?:\.|$)")
ENDED = re.compile(r"\b([AB]) ended with val (-?\d+), not (-?\d+)")
EXTRA = re.compile(r"main printed (\d+) extra lines? before its report, the first \"(.*?)\""
                   r"(?:, and (\d+) extra lines? after its report, the first \"(.*?)\")?")
AFTER_ONLY = re.compile(r"main printed (\d+) extra lines? after its report, the first \"(.*?)\"")
TAKES = re.compile(r"addToMe takes (?:its Number|a pointer to a Number) by [^(]*\(([^()]*)\)|"
                   r"addToMe takes a pointer to a Number \(([^()]*)\)")


def check_first_failure(trace_path, trace, experiment, report):
    """Raises unless what EXPERIMENT's data says of the learner's first failure after its edit
    (test_fails_with) is what its trace shows, where the data says it in a form the trace can
    say again: the build's first error, for a build that stops; else the final values that
    main reports against those of REPORT (main.cpp's report), the lines it prints before and
    after its report, and the type that addToMe takes. So a message of the learner's tests and
    the data that expects it, which hold each other in check, are held to the program too."""
    said = experiment.test_fails_with
    if said is None:
        return
    where = f"{trace_path}: {experiment.name}'s test_fails_with `{said}`"
    if "steps" not in trace:
        if said not in trace["output"]:
            raise TraceError(f"{where}, but the compiler's first error says otherwise:\n"
                             f"{trace['output']}")
        return
    printed = trace["steps"][-1]["output"].splitlines()
    # The report's lines, as the learner's tests find them: A's, and B's after it.
    line_a = next((n for n, line in enumerate(printed)
                   if line.startswith("The final value of A is ")), len(printed))
    before, after = printed[:line_a], printed[line_a + 2:]
    final = {line.split()[-3]: line.split()[-1] for line in printed
             if line.startswith("The final value of ")}
    lesson_final = {line.split()[-3]: line.split()[-1] for line in report.splitlines()}
    problems = []
    for name, value, lesson_value in ENDED.findall(" ".join(REPORTS.findall(said))):
        if (value, lesson_value) != (final.get(name), lesson_final.get(name)):
            problems.append(f"the program ends with {name} {final.get(name)}, the lesson's "
                            f"with {name} {lesson_final.get(name)}")
    extra = EXTRA.search(said)
    if extra:
        lines = [(int(extra[1]), extra[2], before)]
        if extra[3]:
            lines.append((int(extra[3]), extra[4], after))
    elif (only_after := AFTER_ONLY.search(said)):
        lines = [(int(only_after[1]), only_after[2], after)]
    else:
        lines = []
    for count, first, printed_there in lines:
        if count != len(printed_there) or printed_there[:1] != [first]:
            problems.append(f"the program prints {len(printed_there)} lines there, the first "
                            f"{printed_there[:1]}")
    if takes := TAKES.search(said):
        named = (takes[1] or takes[2]).replace("const Number&", "Number const&")
        signatures = {frame["signature"] for step in trace["steps"] for frame in step["frames"]
                      if frame["function"].endswith("::addToMe")}
        if signatures != {f"Number::addToMe({named})"}:
            problems.append(f"the trace runs {sorted(signatures)}")
    if problems:
        raise TraceError(f"{where}, but " + "; ".join(problems))


# A parameter definition: its type's words and its name, with no & or * (so taken by value).
BY_VALUE = re.compile(r"^(?:const\s+)?([A-Za-z_][\w:<>, ]*?)\s+([A-Za-z_]\w*)$")
DEFINITION = re.compile(r"(\w+)\s*\(([^()]*)\)\s*(?:const\s*)?(?::[^{]*)?\{")
LOCAL = re.compile(r"^\s*(?:const\s+)?([A-Za-z_][\w:<>]*)\s+([A-Za-z_]\w*)\s*[({=;]")
NOT_TYPES = {"return", "delete", "throw", "goto", "using", "case", "else"}
BUILT_IN = {"int", "long", "short", "char", "bool", "float", "double", "unsigned", "signed",
            "std::size_t", "size_t"}


def by_value_parameters(source):
    """{(function, parameter): type} of each parameter that a function of SOURCE (its lines)
    takes by value, as its definition writes it."""
    found = {}
    for line in source:
        definition = DEFINITION.search(line.split("//")[0])
        if not definition:
            continue
        for parameter in filter(None, (p.strip() for p in definition[2].split(","))):
            taken = BY_VALUE.match(parameter.split("=")[0].strip())
            if taken and "&" not in parameter and "*" not in parameter:
                found[(definition[1], taken[2])] = taken[1].strip()
    return found


def main_locals(source):
    """The names of the objects that main's body of SOURCE defines, as `Number A(1);`."""
    start = next(i for i, line in enumerate(source) if line.startswith("int main("))
    end = main_closing_line(source)
    return {m[2] for line in source[start + 1:end - 1]
            if (m := LOCAL.match(line.split("//")[0])) and m[1] not in NOT_TYPES}


def trivial_for_calls(source, type_name, compiler):
    """Whether the class TYPE_NAME of SOURCE is trivial for the purposes of calls, as the
    Itanium C++ ABI says (its copy or move constructor trivial, and its destructor): asked of
    COMPILER, which reads the source for it."""
    if type_name in BUILT_IN:
        return True
    probe = "\n".join([*source, "#include <type_traits>",
                       f"static_assert(std::is_trivially_destructible<{type_name}>::value && "
                       f"(std::is_trivially_copy_constructible<{type_name}>::value || "
                       f"std::is_trivially_move_constructible<{type_name}>::value), "
                       '"not trivial for calls");', ""])
    asked = subprocess.run([compiler, "-std=c++17", "-fsyntax-only", "-x", "c++", "-"],
                           input=probe, capture_output=True, text=True)
    if asked.returncode == 0:
        return True
    if "not trivial for calls" in asked.stderr:
        return False
    raise TraceError(f"{compiler} could not say whether {type_name} is trivial for calls:\n"
                     f"{asked.stderr}")


def check_frames(trace_path, trace, compiler):
    """Raises unless each object of the trace is held in the frame that the program says,
    found again without the tracer: an object that main's body defines, in main's; a
    parameter that a function takes by value, in that function's frame if its type is
    trivial for calls, and else in its caller's, where the Itanium C++ ABI has the caller make
    it and pass its address (as g++ does on x86-64 Linux, where the traces are made)."""
    source = trace["source"]
    parameters = by_value_parameters(source)
    locals_of_main = main_locals(source)
    trivial = {}
    lives = {}
    for step in trace["steps"]:
        for held in step["alive"]:
            lives.setdefault(held["id"], []).append((held, step["frames"]))
    problems = []
    for seen in lives.values():
        held, _ = seen[0]
        name = held.get("name")
        if held["role"] == "local" and name in locals_of_main:
            expected, why = 0, "main's body defines it"
        elif held["role"] == "parameter" and held.get("function"):
            function = held["function"].split("::")[-1]
            type_name = parameters.get((function, name))
            running = [index for _, frames in seen for index, frame in enumerate(frames)
                       if frame["function"] == held["function"]]
            if type_name is None or not running:
                continue
            if type_name not in trivial:
                trivial[type_name] = trivial_for_calls(source, type_name, compiler)
            expected = running[0] if trivial[type_name] else running[0] - 1
            why = (f"{function} takes it by value, and {type_name} is "
                   + ("trivial for calls" if trivial[type_name] else
                      "not trivial for calls, so the caller makes it"))
        else:
            continue
        if held["frame"] != expected:
            frames = seen[-1][1]
            problems.append(f"{name} is held in frame {held['frame']}, not in frame {expected} "
                            f"({frames[expected]['function'] if expected < len(frames) else '?'}"
                            f"): {why}")
    if problems:
        raise TraceError(f"{trace_path}: an object in another frame than the program puts it "
                         "in:\n" + "\n".join(problems))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--compiler", default="g++")
    parser.add_argument("--gdb", default="gdb")
    commands = parser.add_subparsers(dest="command", required=True)
    updating = commands.add_parser("update")
    updating.add_argument("--no-checks", action="store_true",
                          help="write alone, without the checks of the data")
    updating.add_argument("names", nargs="*", metavar="NAME")
    writing = commands.add_parser("write")
    writing.add_argument("root", type=Path)
    comparing = commands.add_parser("compare")
    comparing.add_argument("one", type=Path)
    comparing.add_argument("other", type=Path)
    checking = commands.add_parser("check")
    checking.add_argument("trace", type=Path)
    checking.add_argument("key")
    checking.add_argument("--data", type=Path,
                          help="a file that stands for the build's experiment.toml")
    arguments = parser.parse_args()
    for tool in (arguments.compiler, arguments.gdb):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not on PATH: the traces need g++ and gdb")
    if arguments.command == "update" and not arguments.no_checks and not shutil.which("cmake"):
        sys.exit("cmake is not on PATH: update checks each experiment's first failure with the "
                 "learner's tests, which CMake builds (bash .ci/install installs it)")
    try:
        if arguments.command == "update":
            update(arguments.names, arguments.compiler, arguments.gdb, not arguments.no_checks)
        elif arguments.command == "write":
            write(arguments.root.resolve(), arguments.compiler, arguments.gdb)
        elif arguments.command == "compare":
            compare(arguments.one, arguments.other)
        else:
            print(check(arguments.trace, arguments.key, arguments.compiler, arguments.data))
    except (TraceError, lesson_data.DataError, steps_session.SessionError) as error:
        sys.exit(str(error))


if __name__ == "__main__":
    main()
