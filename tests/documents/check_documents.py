#!/usr/bin/env python3
"""Checks what the generated documents give a reader against the data and the program.

Usage:
  check_documents.py run-commands COMMANDS CHECK
  check_documents.py commands COMMANDS
  check_documents.py conditions STATUS
  check_documents.py links ROOT MAIN LESSON README
  check_documents.py anchors ROOT NAME[=FILE]...
  check_documents.py marked ROOT ATTRIBUTES
  check_documents.py limits LIMITS PRESETS
  check_documents.py command ROOT COMMANDS STATUS COPY ID[,ID...] [new-copy [NAME=FILE...]]
  check_documents.py status STATUS PROGRAM CONDITION
  check_documents.py lesson-experiments ROOT
  check_documents.py lesson-commands ROOT COPY NAME DATA

"run-commands" lists the ids of the commands of COMMANDS (doc/commands.toml) that the check
CHECK runs (its `check`, documents unless it names another), in order;
"commands" fails unless each command there is as the file's format says; "conditions", the
conditions of STATUS (doc/exit-status.toml). "links" fails unless every Compiler Explorer and
C++ Insights link of LESSON (LESSON.md) holds git apply's edit of MAIN (main.cpp) for the
experiment whose section holds it, with the options its data names, in order, and every link of
README holds MAIN. "anchors" fails unless every link of each document NAME
(repository-relative; FILE stands in for its text) to a file names one that git tracks in ROOT,
and every link to an anchor (`#x`, `NAME#x`) names one that GitHub gives a heading or an
element of that file. "marked" fails unless each file that tools/generate.py writes opens with
a comment saying so, where its format allows one, and the file ATTRIBUTES (.gitattributes)
marks each of them and each trace linguist-generated. "limits" fails unless the input waits of
LIMITS (the process suite's limits.json) and the test timeouts of PRESETS (CMakePresets.json)
are within the bounds written here. "command" runs the commands ID of
COMMANDS, in order, as written, with `sh -e`, in COPY, a copy of ROOT that new-copy makes anew,
each FILE copied over its NAME there; a word DIR in one stands for the folder COPY/DIR, quoted.
Each must succeed, and print what its `prints` says (the report of STATUS, its `line`, or what
the command it is the same as prints), whether or not it has one. "status" runs PROGRAM in
CONDITION and fails unless it ends and writes as STATUS says. "lesson-experiments" lists the
folder names of the experiments. "lesson-commands" runs, in COPY (a copy of ROOT made a git
repository, as a clone is), the commands that LESSON.md gives for the experiment NAME, as a
reader types them: it fails unless `git apply` makes the edit, each build prints what DATA (the
experiment's experiment.toml) says for it, or stops with its first error on the line DATA
names, and `git checkout main.cpp` gives back the original main.cpp.
"""

import json
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import generate  # noqa: E402
import lesson_data  # noqa: E402
import links  # noqa: E402
from repository import copy_repository  # noqa: E402

LINK = re.compile(r"\[(Open in (?:Compiler Explorer|C\+\+ Insights)[^\]]*)\]\[([^\]]+)\]")
DEFINITION = re.compile(r"^\[([^\]]+)\]: (\S+)$", re.M)


def find_links(text, start=0, end=None):
    """(label, url) of each reference-style link to Compiler Explorer or C++ Insights in
    TEXT[start:end], each url from its definition anywhere in TEXT."""
    targets = dict(DEFINITION.findall(text))
    return [(label, targets.get(name, "")) for label, name in
            LINK.findall(text, start, len(text) if end is None else end)]
SECTION = re.compile(r"^## (\d+)\. ", re.M)
FENCE = re.compile(r"^(```|~~~).*?^\1[ \t]*$", re.M | re.S)
CODE_SPAN = re.compile(r"(`+)(?!`).+?(?<!`)\1(?!`)", re.S)
HEADING = re.compile(r"^#{1,6}[ \t]+(.+?)(?:[ \t]+#+)?[ \t]*$", re.M)
# An element's id or name: within one tag, so that a page's long script is read at once.
ELEMENT_ID = re.compile(r"""<[a-zA-Z][^<>]*?\s(?:id|name)\s*=\s*["']([^"']+)["']""")
TARGET = re.compile(r"\]\(<?([^()\s>]+)>?(?:\s+\"[^\"]*\")?\)|^\[[^\]]+\]:\s*(\S+)|"
                    r"""\bhref\s*=\s*["']([^"']+)["']""", re.M)
INSIGHTS_FIELDS = {"insightsOptions": links.INSIGHTS_STANDARD, "std": links.INSIGHTS_STANDARD,
                   "rev": "1.0"}


def link_problems(label, url, source, options):
    """What is wrong with one link that should hold SOURCE (with OPTIONS, for Compiler
    Explorer)."""
    try:
        if "Insights" in label:
            held, fields = links.decode_cpp_insights(url)
            if fields != INSIGHTS_FIELDS:
                return [f"its fields are {fields}, not {INSIGHTS_FIELDS}"]
            held_options = None
        else:
            held, held_options = links.decode_compiler_explorer(url)
    except (ValueError, KeyError, TypeError) as error:
        return [f"it does not decode: {error!r}"]
    found = []
    if held != source:
        found.append("it holds another source than it should")
    if held_options is not None and set(held_options) != {options}:
        found.append(f"its options are {sorted(set(held_options))}, not {options!r}")
    return found


def check_links(root, main_path, lesson, readme):
    main = Path(main_path).read_text(encoding="utf-8")
    failures = []
    text = Path(readme).read_text(encoding="utf-8")
    readme_links = find_links(text)
    if len(readme_links) != 2:
        failures.append(f"{readme}: {len(readme_links)} links, not one of each kind")
    for label, url in readme_links:
        failures += [f"{readme}: {label}: {p}" for p in
                     link_problems(label, url, main, lesson_data.DEFAULT_LINKS[0])]
    text = Path(lesson).read_text(encoding="utf-8")
    starts = list(SECTION.finditer(text))
    experiments = lesson_data.experiments(root)
    if [int(m.group(1)) for m in starts] != [e.number for e in experiments]:
        failures.append(f"{lesson}: its numbered sections are not the experiments")
        return failures
    ends = [m.start() for m in starts[1:]] + [text.find("\n## ", starts[-1].end())]
    for experiment, start, end in zip(experiments, starts, ends):
        where = f"{lesson}, experiment {experiment.name}"
        try:
            edited = experiment.edited(main)
        except lesson_data.DataError as error:
            failures.append(f"{where}: {error}")
            continue
        found = find_links(text, start.start(), end)
        explorer = [f for f in found if "Insights" not in f[0]]
        insights = [f for f in found if "Insights" in f[0]]
        if len(explorer) != len(experiment.links) or len(insights) != 1:
            failures.append(f"{where}: {len(explorer)} Compiler Explorer and {len(insights)} "
                            f"C++ Insights links, not {len(experiment.links)} and 1")
            continue
        for (label, url), options in zip(explorer, experiment.links):
            failures += [f"{where}: {label}: {p}" for p in link_problems(label, url, edited,
                                                                        options)]
        failures += [f"{where}: {insights[0][0]}: {p}"
                     for p in link_problems(insights[0][0], insights[0][1], edited, None)]
    return failures


def github_anchors(text):
    """The anchors that GitHub gives the headings and elements of the Markdown TEXT: a
    heading's rendered text lowercased, every character but letters, digits, spaces, - and _
    removed, spaces made -, and -1, -2... added to a repeated one; and each id or name."""
    text = FENCE.sub("", text)
    anchors = set(ELEMENT_ID.findall(text))
    seen = {}
    for heading in HEADING.findall(text):
        rendered = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
        rendered = re.sub(r"<[^>]+>|[`*]", "", rendered)
        slug = re.sub(r"[^\w\- ]", "", rendered.strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else f"{slug}-{count}")
    return anchors


def link_targets(text):
    """The targets of the links of the Markdown TEXT, outside code."""
    text = CODE_SPAN.sub("", FENCE.sub("", text))
    return [next(g for g in m.groups() if g) for m in TARGET.finditer(text)]


STEPS_PAGE = "doc/steps.html"
WALKS = re.compile(r'<script type="application/json" id="trace">(.*?)</script>', re.S)


def walk_anchors(page):
    """The anchors that the step-through page's script opens: each program's name (its first
    build), each build's, and each with -step-N for a step it has, and step-N of the first."""
    versions = json.loads(WALKS.search(page)[1])["versions"]
    found = set()
    for version in versions:
        for index, build in enumerate(version["builds"]):
            keys = [build["key"]] + ([version["key"]] if index == 0 else [])
            found.update(keys)
            found.update(f"{key}-step-{n}" for key in keys
                         for n in range(1, len(build["steps"]) + 1))
    first = versions[0]["builds"][0]
    return found | {f"step-{n}" for n in range(1, len(first["steps"]) + 1)}


def anchors_of(name, text):
    """The anchors of the document NAME: as GitHub gives them, and on the step-through page
    those its script opens as well."""
    found = github_anchors(text)
    return found | walk_anchors(text) if name == STEPS_PAGE else found


def check_anchors(root, documents):
    """What is dead among the links of DOCUMENTS ({repository-relative name: path of its
    text}) to a file or an anchor: a file must be tracked by git in ROOT, an anchor must be
    one that GitHub gives."""
    tracked = set(subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True,
                                 check=True).stdout.decode().split("\0"))
    folders = {str(parent) for name in tracked for parent in Path(name).parents}
    found = {}

    def anchors_read(linked):
        """The anchors of the document LINKED, read once."""
        if linked not in found:
            text = Path(documents.get(linked, root / linked)).read_text(encoding="utf-8")
            found[linked] = anchors_of(linked, text)
        return found[linked]

    failures = []
    for name, path in documents.items():
        for target in link_targets(Path(path).read_text(encoding="utf-8")):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue
            file, _, anchor = target.partition("#")
            linked = os.path.normpath(Path(name).parent / file) if file else name
            if file and linked not in tracked and linked not in folders:
                failures.append(f"{name}: the link {target} names {linked}, which git does not "
                                "track")
            elif not anchor:
                continue
            elif linked not in tracked or not linked.endswith((".md", ".html")):
                failures.append(f"{name}: the link {target} points into {linked}, which has "
                                "no anchors")
            elif anchor not in anchors_read(linked):
                failures.append(f"{name}: the link {target}: {linked} has no anchor {anchor}")
    return failures


# What each kind of `prints` asks of a command's standard output OUT, given the command, the
# report, and SAME_AS(ID), the output of the command ID in the same copy, and what it is
# called; one table, so that a kind spelt otherwise in the data is refused.
PRINTS = {
    "report": (lambda out, command, report, same_as: out == report,
               lambda command, report: f"the report\n{report!r}"),
    "report-last": (lambda out, command, report, same_as: out.endswith(report),
                    lambda command, report: f"something ending with the report\n{report!r}"),
    "line": (lambda out, command, report, same_as: any(
                 line.startswith(command["line"]) for line in out.splitlines()),
             lambda command, report: f"a line starting with {command['line']!r}"),
    "same-as": (lambda out, command, report, same_as: out == same_as(command["same_as"]),
                lambda command, report: f"what the command {command['same_as']} prints"),
}
COMMAND_KEYS = {"id", "text", "systems", "run", "prints", "line", "same_as", "about", "jobs",
                "step", "shell", "check"}


def command_problems(command):
    """What in one command of doc/commands.toml is not as the file's format says."""
    found = [f"it has the key {key!r}, which the format does not name"
             for key in sorted(set(command) - COMMAND_KEYS)]
    found += [f"it has no {key!r}" for key in ("id", "text", "systems", "run", "jobs")
              if key not in command]
    prints = command.get("prints")
    if prints is not None and prints not in PRINTS:
        found.append(f"prints = {prints!r} is none of {', '.join(PRINTS)}")
    for key, kind in (("line", "line"), ("same_as", "same-as")):
        if (key in command) != (prints == kind):
            found.append(f'it has a {key} if and only if prints = "{kind}", and not otherwise')
    if "{line}" in command.get("about", "") and "line" not in command:
        found.append("its about names {line}, which it does not give")
    return found


def check_commands(commands):
    data = tomllib.loads(Path(commands).read_text(encoding="utf-8"))["command"]
    ids = [c.get("id") for c in data]
    failures = [f"{commands}: the id {i} is given twice" for i in sorted(set(ids))
                if ids.count(i) > 1]
    for command in data:
        problems = command_problems(command)
        if "same_as" in command and command["same_as"] not in ids:
            problems.append(f"its same_as names no command: {command['same_as']}")
        failures += [f"{commands}, the command {command.get('id')}: {p}" for p in problems]
    return failures


# The most that a limit may be: a limit raised until a loaded machine no longer reaches it hides
# a hang, and CONTRIBUTING.md, whose region is written from the limits, would show it as right.
MOST_INPUT_WAIT = {"inputWaitSeconds": 5, "inputWaitSecondsUnderALauncher": 60}
MOST_TEST_TIMEOUT = 300


def check_limits(limits, presets):
    """What is over its bound among the input waits of LIMITS (the process suite's limits)
    and the test timeouts of PRESETS (CMakePresets.json)."""
    waits = json.loads(Path(limits).read_text(encoding="utf-8"))
    failures = [f"{limits}: {key} is {waits.get(key)}, not a number of seconds up to {most}"
                for key, most in MOST_INPUT_WAIT.items()
                if not isinstance(waits.get(key), (int, float)) or not 0 < waits[key] <= most]
    for preset in json.loads(Path(presets).read_text(encoding="utf-8")).get("testPresets", []):
        timeout = preset.get("execution", {}).get("timeout")
        if timeout is not None and not 0 < timeout <= MOST_TEST_TIMEOUT:
            failures.append(f"{presets}: the test preset {preset['name']} has a timeout of "
                            f"{timeout} s, over {MOST_TEST_TIMEOUT} s")
    return failures


HEADER = re.compile(r"(<!DOCTYPE html>\n)?<!-- (Generated|Assembled) by tools/\S+ .*?-->\n",
                    re.S)
# JSON has no comments: a generated JSON file's first key says so.
JSON_HEADER = re.compile(r'\{"generated":"Generated by tools/\S+ ')


def check_marked(root, attributes):
    """What is wrong with how the generated files say what they are: each that generate.py
    writes opens with a comment saying so, where its format has comments (Markdown, HTML and
    SVG), or with a key "generated" that says so (JSON), and each of them and of the traces
    (lesson/**/*.json) is linguist-generated by the ATTRIBUTES file (.gitattributes), as git
    reads it."""
    outputs, _ = generate.collect(root)
    failures = [f"{path} does not open with a comment saying it is generated"
                for path, text in sorted(outputs.items())
                if path.endswith((".md", ".html", ".svg")) and not HEADER.match(text)]
    failures += [f"{path} does not open with a \"generated\" key saying it is generated"
                 for path, text in sorted(outputs.items())
                 if path.endswith(".json") and not JSON_HEADER.match(text)]
    traces = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "lesson/**.json"],
                            capture_output=True, check=True).stdout.decode().split("\0")
    generated = sorted(outputs) + sorted(filter(None, traces))
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["git", "init", "-q", work], check=True)
        shutil.copyfile(attributes, Path(work, ".gitattributes"))
        said = subprocess.run(["git", "-C", work, "check-attr", "-z", "linguist-generated",
                               "--", *generated], capture_output=True, check=True).stdout
    fields = said.decode().split("\0")
    for path, value in zip(fields[0::3], fields[2::3]):
        if value not in ("set", "true"):
            failures.append(f"{attributes} does not mark {path} linguist-generated")
    return failures


def run_commands(root, commands, status, copy, wanted, fresh, replaced):
    """Runs the commands WANTED in order in COPY (made anew if FRESH, with each file of
    REPLACED, {repository-relative name: path}, copied over its own), and what is wrong."""
    data = tomllib.loads(Path(commands).read_text(encoding="utf-8"))["command"]
    report = tomllib.loads(Path(status).read_text(encoding="utf-8"))["report"]
    if fresh:
        copy_repository(root, copy)
        for name, path in replaced.items():
            shutil.copyfile(path, Path(copy, name))

    def run(command):
        text = re.sub(r"\bDIR\b", shlex.quote(str(Path(copy, "DIR"))), command["text"])
        environment = dict(os.environ, MANPAGER="cat", PAGER="cat")
        done = subprocess.run(["sh", "-e", "-c", text], cwd=copy, capture_output=True,
                              stdin=subprocess.DEVNULL, env=environment)
        out = done.stdout.decode(errors="replace")
        print(f"$ {text}\n{out}{done.stderr.decode(errors='replace')}")
        return done.returncode, out

    def same_as(other):
        found = [c for c in data if c["id"] == other]
        return run(found[0])[1] if len(found) == 1 else None

    failures = []
    for name in wanted:
        found = [c for c in data if c["id"] == name]
        if len(found) != 1:
            failures.append(f"{commands} has {len(found)} commands {name}, not one")
            break
        command = found[0]
        problems = command_problems(command)
        if not problems:
            code, out = run(command)
            if code != 0:
                problems.append(f"it exits with status {code}")
            prints = command.get("prints")
            if prints is not None and not PRINTS[prints][0](out, command, report, same_as):
                problems.append(f"it prints\n{out!r}\nnot what prints = {prints!r} says, "
                                f"{PRINTS[prints][1](command, report)}")
        failures += [f"the command {name}, `{command['text']}`: {f}" for f in problems]
        if problems:
            break
    return failures


FIRST_ERROR = re.compile(r"^main\.cpp:(\d+):\d+: (?:fatal )?error: ", re.M)
WARNING = re.compile(r"^main\.cpp:\d+:\d+: warning: .*\[(-W[\w-]+)\]$", re.M)


def build_problems(experiment, edited, flags, done):
    """What is wrong with the build and run DONE of EXPERIMENT's EDITED main.cpp with FLAGS."""
    standard = lesson_data.standard_of(flags, experiment.name)
    result = experiment.result_for(standard, [f for f in flags if not f.startswith("-std=")])
    out, err = done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
    if "stops_at" in result:
        first = FIRST_ERROR.search(err)
        lines = [n for n, line in enumerate(edited.split("\n"), 1) if result["stops_at"] in line]
        if done.returncode == 0 or not first or [int(first.group(1))] != lines:
            return [f"the data says the build stops at `{result['stops_at']}`, line {lines}, "
                    f"but it {'succeeds' if done.returncode == 0 else 'stops otherwise'}:\n{err}"]
        return []
    problems = []
    if done.returncode != 0:
        problems.append(f"it exits with status {done.returncode}:\n{err}")
    if out != result["prints"]:
        problems.append(f"the data says it prints\n{result['prints']!r}\nbut it prints\n{out!r}")
    said = [line for line in err.splitlines() if ": warning: " in line or ": error: " in line]
    if any(WARNING.match(line) is None or not line.endswith(f"[{experiment.warns}]")
           for line in said):
        problems.append(f"the build says what the data does not:\n{err}")
    return problems


def run_lesson_commands(root, copy, name, data):
    """What is wrong with the commands that LESSON.md gives for the experiment NAME, run in
    COPY, a fresh copy of ROOT made a git repository, against DATA, its experiment.toml."""
    experiment = lesson_data.Experiment(Path(root, "lesson", name), None, data)
    default = lesson_data.lesson(root)["build"]
    copy_repository(root, copy)
    identity = dict(os.environ, GIT_AUTHOR_NAME="reader", GIT_AUTHOR_EMAIL="reader@example.org",
                    GIT_COMMITTER_NAME="reader", GIT_COMMITTER_EMAIL="reader@example.org",
                    GIT_CEILING_DIRECTORIES=str(Path(copy).resolve().parent))
    for setup in (["git", "init", "-q"], ["git", "add", "-A"], ["git", "commit", "-q", "-m", "x"]):
        subprocess.run(setup, cwd=copy, env=identity, check=True, capture_output=True)
    original = Path(copy, "main.cpp").read_text(encoding="utf-8")
    edited = experiment.edited(original)
    failures = []
    for command, flags in lesson_data.lesson_commands(name, experiment.run_flags(default)):
        done = subprocess.run(["sh", "-c", command], cwd=copy, capture_output=True,
                              stdin=subprocess.DEVNULL, env=identity)
        print(f"$ {command}\n{done.stdout.decode(errors='replace')}"
              f"{done.stderr.decode(errors='replace')}")
        now = Path(copy, "main.cpp").read_text(encoding="utf-8")
        if flags is not None:
            problems = build_problems(experiment, edited, flags, done)
        elif done.returncode != 0:
            problems = [f"it exits with status {done.returncode}"]
        elif command == lesson_data.UNDO:
            problems = [] if now == original else ["main.cpp is not the original again"]
        else:
            problems = [] if now == edited else ["main.cpp is not the edited one"]
        failures += [f"`{command}`: {problem}" for problem in problems]
        if problems:
            break
    return failures


def in_condition(program, name):
    """(status, or minus the signal, stdout, stderr) of PROGRAM run in the condition NAME."""
    known = {"Written", "FullDisk", "StdoutClosed"} | {
        prefix + suffix for prefix in ("ReaderGone", "SizeLimit")
        for suffix in ("", "SignalIgnored", "SignalBlocked")}
    if name not in known:
        raise KeyError(f"no condition {name} is known here")
    signum = signal.SIGPIPE if name.startswith("ReaderGone") else signal.SIGXFSZ

    def before():
        if name.endswith("SignalIgnored"):
            signal.signal(signum, signal.SIG_IGN)
        elif name.endswith("SignalBlocked"):
            signal.pthread_sigmask(signal.SIG_BLOCK, [signum])
        if name.startswith("SizeLimit"):
            resource.setrlimit(resource.RLIMIT_FSIZE, (10, resource.RLIM_INFINITY))
        if name == "StdoutClosed":
            os.close(1)

    def run(out):
        done = subprocess.run([program], stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.PIPE, preexec_fn=before)
        return done.returncode, done.stderr.decode(errors="replace")

    if name in ("Written", "StdoutClosed"):
        done = subprocess.run([program], stdin=subprocess.DEVNULL, capture_output=True,
                              preexec_fn=before)
        return (done.returncode, done.stdout.decode(errors="replace"),
                done.stderr.decode(errors="replace"))
    if name == "FullDisk":
        with open("/dev/full", "w") as full:
            code, err = run(full)
        return code, "", err
    if name.startswith("ReaderGone"):
        read_end, write_end = os.pipe()
        os.close(read_end)
        with os.fdopen(write_end, "w") as gone:
            code, err = run(gone)
        return code, "", err
    with tempfile.TemporaryFile("w") as limited:
        code, err = run(limited)
    return code, "", err


def check_status(status_path, program, name):
    data = tomllib.loads(Path(status_path).read_text(encoding="utf-8"))
    conditions = [c for c in data["condition"] if c["name"] == name]
    if len(conditions) != 1:
        return [f"{status_path} has {len(conditions)} conditions {name}, not one"]
    (stated,) = conditions
    code, out, err = in_condition(program, name)
    failures = []
    if "signal" in stated:
        if code != -getattr(signal, stated["signal"]):
            failures.append(f"it says {stated['signal']} ends the program, but it "
                            f"{describe(code)}")
    elif code != stated["status"]:
        failures.append(f"it says status {stated['status']}, but the program {describe(code)}")
    if "signal" in stated and [s["name"] for s in data["signal"] if s["condition"] == name] != [
            stated["signal"]]:
        failures.append(f"no [[signal]] names {stated['signal']} for this condition")
    if "status" in stated and stated["status"] not in [s["code"] for s in data["status"]]:
        failures.append(f"status {stated['status']} is not among those listed")
    said = f"{data['diagnostic']}: {stated['cause']}\n" if "cause" in stated else ""
    if "signal" not in stated and err != said:
        failures.append(f"it says the program writes {said!r} to stderr, but it writes {err!r}")
    if name == "Written" and out != data["report"]:
        failures.append(f"the program prints {out!r}, not the report {data['report']!r}")
    return [f"{status_path}, {name}: {f}" for f in failures]


def describe(code):
    return f"is killed by {signal.Signals(-code).name}" if code < 0 else f"exits with {code}"


def main(argv):
    if argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    try:
        if len(argv) == 4 and argv[1] == "run-commands":
            data = tomllib.loads(Path(argv[2]).read_text(encoding="utf-8"))
            print("\n".join(c["id"] for c in data["command"]
                            if c["run"] and c.get("check", "documents") == argv[3]))
            return 0
        if len(argv) == 3 and argv[1] == "conditions":
            data = tomllib.loads(Path(argv[2]).read_text(encoding="utf-8"))
            print("\n".join(c["name"] for c in data["condition"]))
            return 0
        if len(argv) == 3 and argv[1] == "lesson-experiments":
            print("\n".join(e.name for e in lesson_data.experiments(Path(argv[2]))))
            return 0
        if len(argv) == 3 and argv[1] == "commands":
            failures = check_commands(argv[2])
        elif len(argv) == 6 and argv[1] == "lesson-commands":
            failures = run_lesson_commands(Path(argv[2]), Path(argv[3]), argv[4], argv[5])
        elif len(argv) == 4 and argv[1] == "limits":
            failures = check_limits(argv[2], argv[3])
        elif len(argv) == 4 and argv[1] == "marked":
            failures = check_marked(Path(argv[2]), argv[3])
        elif len(argv) == 6 and argv[1] == "links":
            failures = check_links(Path(argv[2]), argv[3], argv[4], argv[5])
        elif len(argv) > 3 and argv[1] == "anchors":
            root = Path(argv[2])
            failures = check_anchors(root, {name: file or root / name for name, _, file in
                                            (a.partition("=") for a in argv[3:])})
        elif len(argv) >= 7 and argv[1] == "command" and argv[7:8] in ([], ["new-copy"]) and all(
                "=" in a for a in argv[8:]):
            replaced = dict(a.split("=", 1) for a in argv[8:])
            failures = run_commands(Path(argv[2]), argv[3], argv[4], Path(argv[5]),
                                    argv[6].split(","), argv[7:8] == ["new-copy"], replaced)
        elif len(argv) == 5 and argv[1] == "status":
            failures = check_status(argv[2], argv[3], argv[4])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (lesson_data.DataError, KeyError, tomllib.TOMLDecodeError) as error:
        failures = [f"the data is not as its format says: {error}"]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
