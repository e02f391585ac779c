#!/usr/bin/env python3
"""Checks what the generated documents give a reader against the data and the program.

Usage:
  check_documents.py run-commands COMMANDS
  check_documents.py conditions STATUS
  check_documents.py links ROOT MAIN LESSON README
  check_documents.py command ROOT COMMANDS STATUS COPY ID [new-copy]
  check_documents.py status STATUS PROGRAM CONDITION

"run-commands" lists the ids of the commands of COMMANDS (doc/commands.toml) to run, in
order; "conditions", the conditions of STATUS (doc/exit-status.toml). "links" fails unless
every Compiler Explorer and C++ Insights link of LESSON (LESSON.md) holds git apply's edit of
MAIN (main.cpp) for the experiment whose section holds it, with the options its data names, in
order, and every link of README holds MAIN. "command" runs the command ID of COMMANDS as
written, with `sh -e`, in COPY, a copy of ROOT that new-copy makes anew; a word DIR in it
stands for the folder COPY/DIR, quoted. It must succeed, and print what its `prints` says
(the report of STATUS). "status" runs PROGRAM in CONDITION and fails unless it ends and
writes as STATUS says.
"""

import os
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import lesson_data  # noqa: E402
import links  # noqa: E402
from repository import copy_repository  # noqa: E402

LINK = re.compile(r"\[(Open in (?:Compiler Explorer|C\+\+ Insights)[^\]]*)\]\[([^\]]+)\]")
TARGET = re.compile(r"^\[([^\]]+)\]: (\S+)$", re.M)


def find_links(text, start=0, end=None):
    """(label, url) of each reference-style link to Compiler Explorer or C++ Insights in
    TEXT[start:end], each url from its definition anywhere in TEXT."""
    targets = dict(TARGET.findall(text))
    return [(label, targets.get(name, "")) for label, name in
            LINK.findall(text, start, len(text) if end is None else end)]
SECTION = re.compile(r"^## (\d+)\. ", re.M)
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


def run_command(root, commands, status, copy, wanted, fresh):
    found = [c for c in tomllib.loads(Path(commands).read_text(encoding="utf-8"))["command"]
             if c["id"] == wanted]
    if len(found) != 1:
        return [f"{commands} has {len(found)} commands {wanted}, not one"]
    command = found[0]
    report = tomllib.loads(Path(status).read_text(encoding="utf-8"))["report"]
    if fresh:
        copy_repository(root, copy)
    text = re.sub(r"\bDIR\b", shlex.quote(str(Path(copy, "DIR"))), command["text"])
    environment = dict(os.environ, MANPAGER="cat", PAGER="cat")
    run = subprocess.run(["sh", "-e", "-c", text], cwd=copy, capture_output=True,
                         stdin=subprocess.DEVNULL, env=environment)
    out = run.stdout.decode(errors="replace")
    print(f"$ {text}\n{out}{run.stderr.decode(errors='replace')}")
    failures = []
    if run.returncode != 0:
        failures.append(f"it exits with status {run.returncode}")
    prints = command.get("prints")
    if prints == "report" and out != report:
        failures.append(f"it prints\n{out!r}\nnot the report\n{report!r}")
    if prints == "report-last" and not out.endswith(report):
        failures.append(f"it does not print the report last: it prints\n{out!r}")
    if prints not in (None, "report", "report-last"):
        failures.append(f"prints = {prints!r} is neither \"report\" nor \"report-last\"")
    return [f"the command {wanted}, `{command['text']}`: {f}" for f in failures]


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
    try:
        if len(argv) == 3 and argv[1] in ("run-commands", "conditions"):
            data = tomllib.loads(Path(argv[2]).read_text(encoding="utf-8"))
            if argv[1] == "run-commands":
                print("\n".join(c["id"] for c in data["command"] if c["run"]))
            else:
                print("\n".join(c["name"] for c in data["condition"]))
            return 0
        if len(argv) == 6 and argv[1] == "links":
            failures = check_links(Path(argv[2]), argv[3], argv[4], argv[5])
        elif len(argv) in (7, 8) and argv[1] == "command":
            failures = run_command(Path(argv[2]), argv[3], argv[4], Path(argv[5]), argv[6],
                                   argv[7:] == ["new-copy"])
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
