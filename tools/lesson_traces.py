"""The lesson's traces: builds main.cpp and each experiment's edit of it with g++, unoptimised
and with debug information, traces each build under gdb (tools/gdb_trace.py) and writes the
traces: lesson/trace.json for main.cpp, lesson/NN-name/trace.json for each experiment that
builds (trace.NAME.json for each [[build]] of an experiment.toml that lists its builds), and
lesson/NN-name/error.json, g++'s first error, for one whose build stops.

    python3 tools/lesson_traces.py update [NAME ...]
        traces main.cpp and every experiment (or those named: main.cpp, or a folder name such
        as 07-an-int) into lesson/, records the debugger session again, runs
        tools/generate.py, and checks each trace as `check` does. A file whose new trace is
        the committed one, addresses and the compiler's wording apart (see normalised), is
        left as it is.
    python3 tools/lesson_traces.py write ROOT
        the traces of this tree's sources, under ROOT
    python3 tools/lesson_traces.py compare ONE OTHER
        fails unless the traces under ONE and OTHER (two folders, or two files) are the same,
        addresses and the compiler's wording apart
    python3 tools/lesson_traces.py check TRACE [EXPERIMENT]
        fails unless TRACE, the trace of main.cpp or of the experiment in folder EXPERIMENT,
        traced the source that its data gives, its last stop is at main's closing line, it
        has printed there what the data says the program prints, and its objects agree with
        what the program printed of them (see check_lives)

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
import steps_session  # noqa: E402

SOURCE_ROOT = Path(__file__).resolve().parent.parent
TRACER = SOURCE_ROOT / "tools" / "gdb_trace.py"
DEBUG = ["-O0", "-g"]
ERROR = re.compile(r"^main\.cpp:(\d+):(\d+): error: (.*)$", re.MULTILINE)
ADDRESS = re.compile(r'"(0x[0-9a-f]+)"')
MAIN_VERSION = "main.cpp"


class TraceError(Exception):
    pass


def trace_name(build_name):
    return f"trace.{build_name}.json" if build_name else "trace.json"


def versions(names=None):
    """Each version to trace, as (folder, edit.diff or None, builds), main.cpp first: those
    NAMES names (main.cpp, or an experiment's folder name), or all."""
    found = [(folder, experiment and experiment.folder / "edit.diff", builds)
             for folder, experiment, builds in lesson_data.traced_builds(SOURCE_ROOT)]
    if not names:
        return found
    known = {MAIN_VERSION if folder.name == "lesson" else folder.name for folder, _, _ in found}
    unknown = sorted(set(names) - known)
    if unknown:
        raise TraceError(f"no experiment folder lesson/{unknown[0]}; known: {sorted(known)}")
    return [v for v in found if (MAIN_VERSION if v[0].name == "lesson" else v[0].name) in names]


def write(root, compiler, gdb, names=None):
    """Writes the traces of the versions NAMES names (or all) under ROOT; returns the paths
    written, relative to ROOT."""
    jobs = []
    for folder, edit, builds in versions(names):
        out = root / folder.relative_to(SOURCE_ROOT)
        out.mkdir(parents=True, exist_ok=True)
        for old in list(out.glob("trace*.json")) + list(out.glob("error.json")):
            old.unlink()
        for name, flags in builds:
            jobs.append((edit, compiler, [*flags, *DEBUG], out / trace_name(name), gdb))
    with concurrent.futures.ThreadPoolExecutor() as pool:
        written = list(pool.map(lambda job: build_and_trace(*job), jobs))
    return [path.relative_to(root) for path in written]


def edited_source(work, edit):
    shutil.copy(SOURCE_ROOT / "main.cpp", work / "main.cpp")
    if edit:
        subprocess.run(["git", "apply", str(edit)], cwd=work, check=True)


def build_and_trace(edit, compiler, flags, trace, gdb):
    """Builds main.cpp with EDIT applied and writes its trace at TRACE, or error.json beside
    it if the build stops; returns the path written. The trace records the compiler by its
    name, not its path."""
    build = [Path(compiler).name, *flags]
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        edited_source(work, edit)
        # The C locale's messages, in UTF-8: the same words and quotes on every machine.
        made = subprocess.run(
            [compiler, *flags, "-fno-diagnostics-color", "main.cpp", "-o", "program"],
            cwd=work, capture_output=True, text=True, env={**os.environ, "LC_ALL": "C.UTF-8"})
        if made.returncode != 0:
            error = trace.parent / "error.json"
            write_error(error, build, made.stderr, work)
            return error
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
    if path.name == "error.json":
        error = json.loads(text)
        del error["message"], error["output"]
        return json.dumps(error, ensure_ascii=False, indent=1).splitlines()
    order = {}
    return ADDRESS.sub(lambda m: f'"@{order.setdefault(m[1], len(order))}"', text).splitlines()


def traced_files(root):
    return sorted(p.relative_to(root) for p in (root / "lesson").rglob("*.json")
                  if p.name.startswith("trace") or p.name == "error.json")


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
        names = sorted(set(traced_files(one)) | set(traced_files(other)))
        if not names:
            raise TraceError(f"no traces under {one} or {other}")
        pairs = [(one / name, other / name) for name in names]
    problems = []
    for a_path, b_path in pairs:
        if not a_path.exists() or not b_path.exists():
            problems.append(f"{a_path if a_path.exists() else b_path} has no counterpart")
            continue
        problems += differences(a_path, b_path)
    if problems:
        raise TraceError("\n".join(problems))
    print(f"{len(pairs)} traces alike, addresses by the order they appear in")


def update(names, compiler, gdb):
    """Traces the versions NAMES names (or all) into the tree: a file whose trace did not
    change keeps its committed form, and a version's files that it no longer makes go."""
    with tempfile.TemporaryDirectory() as directory:
        fresh = Path(directory)
        written = write(fresh, compiler, gdb, names)
        for folder, _, _ in versions(names):
            for old in list(folder.glob("trace*.json")) + list(folder.glob("error.json")):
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
    # As the figures preset checks them: a new experiment's data and trace at once.
    for name in written:
        folder = name.parent.name
        check(SOURCE_ROOT / name, None if folder == "lesson" else folder)
    print(f"{len(written)} traces agree with the lesson's data")


def main_closing_line(source):
    """The line number of main's closing brace in SOURCE, a list of lines."""
    start = next((i for i, line in enumerate(source) if line.startswith("int main(")), None)
    if start is None:
        raise TraceError("the source has no line starting `int main(`")
    return next(i + 1 for i in range(start, len(source)) if source[i] == "}")


def check(trace_path, experiment_folder):
    """Raises unless the trace at TRACE_PATH, of main.cpp or of the experiment in
    EXPERIMENT_FOLDER (its build named by the file's name), holds what the data gives and
    the tracer does not make: the source, the last stop at main's closing line and the
    output there."""
    main_source = (SOURCE_ROOT / "main.cpp").read_text(encoding="utf-8")
    trace = json.loads(Path(trace_path).read_text(encoding="utf-8"))
    if experiment_folder is None:
        source = main_source
        status = lesson_data.exit_status(SOURCE_ROOT)
        expected = {"prints": status["report"].lstrip("\n")}
        builds = [(None, lesson_data.lesson(SOURCE_ROOT)["build"])]
        what = MAIN_VERSION
    else:
        experiment = lesson_data.Experiment(SOURCE_ROOT / "lesson" / experiment_folder)
        source = experiment.edited(main_source)
        builds = experiment.builds or [(None, lesson_data.lesson(SOURCE_ROOT)["build"])]
        what = experiment_folder
    name = Path(trace_path).name
    by_file = {trace_name(build): flags for build, flags in builds}
    if name == "error.json":
        flags = builds[0][1]
    elif name in by_file:
        flags = by_file[name]
    else:
        raise TraceError(f"{what} makes no {name}: its builds make {sorted(by_file)}")
    if experiment_folder is not None:
        standard = lesson_data.standard_of(flags, what)
        expected = experiment.result_for(standard, [f for f in flags if not f.startswith("-std=")])
    if trace["source"] != source.splitlines():
        raise TraceError(f"{trace_path} traced another source than {what}'s: trace it again "
                         "(python3 tools/lesson_traces.py update)")
    if name == "error.json":
        if "stops_at" not in expected:
            raise TraceError(f"{trace_path}: the build stops, but {what}'s data says it prints")
        if trace["code"].split("//")[0].strip() != expected["stops_at"]:
            raise TraceError(f"{trace_path} stops at `{trace['code'].strip()}`, but {what}'s "
                             f"data says it stops at `{expected['stops_at']}`")
        return f"{trace_path} stops where {what}'s data says"
    if "prints" not in expected:
        raise TraceError(f"{trace_path}: the build ran, but {what}'s data says it stops")
    closing = main_closing_line(trace["source"])
    last = trace["steps"][-1]
    if last["frames"][0]["line"] != closing:
        raise TraceError(f"{trace_path} ends in main at line {last['frames'][0]['line']}, not "
                         f"at main's closing line {closing}")
    if last["output"] != expected["prints"]:
        raise TraceError(f"{trace_path} ends having printed\n{last['output']}but {what}'s data "
                         f"says it prints\n{expected['prints']}")
    check_lives(trace_path, trace)
    return f"{trace_path} ends at main's closing line, having printed what {what}'s data says"


# What the lesson's programs print of their objects, where their source prints it: each
# line a constructor or destructor prints, the kind of object it says was made (or destroyed)
# and what of it the number is; a vector's size, and a class, as main prints them.
PRINTED = (
    (r"copied a Number holding (-?\d+)", "made by the copy constructor", "copy", "val"),
    (r"copied a Number and its (\d+) ints", "made by the copy constructor", "copy", "items"),
    (r"moved a Number and its (\d+) ints", "made by the move constructor", "move", "items"),
    (r"destroyed a Number holding (-?\d+)", "destroyed by the destructor", "destroying", "val"),
)
SIZE_PRINTED = re.compile(r"^(\w+)'s vector now holds (\d+) ints$", re.M)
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
    frames, scopes = {}, {}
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
            held = named_at(step, line[1])
            shown = held and (held_value(held, "items") if pattern is SIZE_PRINTED
                              else held["type"])
            if shown != (int(line[2]) if pattern is SIZE_PRINTED else line[2]):
                raise TraceError(f"{trace_path}: the program printed `{line[0]}`, but the trace"
                                 f" has {line[1]}'s {what.split(' ', 1)[1]} {shown} there")
    for index, step in enumerate(trace["steps"]):
        at = {held["id"]: held["address"] for held in step["alive"]}
        for held in step["alive"]:
            frames.setdefault(held["id"], set()).add(held["frame"])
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
    owned = {life: sorted(held) for life, held in scopes.items() if len(held) > 1}
    if owned:
        raise TraceError(f"{trace_path}: objects named as their own by more than one function"
                         f" (id: functions): {owned}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--compiler", default="g++")
    parser.add_argument("--gdb", default="gdb")
    commands = parser.add_subparsers(dest="command", required=True)
    updating = commands.add_parser("update")
    updating.add_argument("names", nargs="*", metavar="NAME")
    writing = commands.add_parser("write")
    writing.add_argument("root", type=Path)
    comparing = commands.add_parser("compare")
    comparing.add_argument("one", type=Path)
    comparing.add_argument("other", type=Path)
    checking = commands.add_parser("check")
    checking.add_argument("trace", type=Path)
    checking.add_argument("experiment", nargs="?")
    arguments = parser.parse_args()
    for tool in (arguments.compiler, arguments.gdb):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not on PATH: the traces need g++ and gdb")
    try:
        if arguments.command == "update":
            update(arguments.names, arguments.compiler, arguments.gdb)
        elif arguments.command == "write":
            write(arguments.root.resolve(), arguments.compiler, arguments.gdb)
        elif arguments.command == "compare":
            compare(arguments.one, arguments.other)
        else:
            print(check(arguments.trace, arguments.experiment))
    except (TraceError, lesson_data.DataError, steps_session.SessionError) as error:
        sys.exit(str(error))


if __name__ == "__main__":
    main()
