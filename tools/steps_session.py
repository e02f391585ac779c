"""The lesson's debugger session, as data: lesson/debugger-session.json holds the build
command, the gdb command line and the commands a reader types, and what a real gdb run
printed for each (recorded here). The lesson shows it through regions() below.

    python3 tools/steps_session.py record DATA   runs the session and writes what gdb printed
    python3 tools/steps_session.py check DATA    runs it again: fails unless gdb prints the
                                                 same, addresses and process ids apart, and
                                                 unless `print &other` and `print &B` differ
"""

import argparse
import json
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent
# Printed before each command's output, to tell one command's output from the next.
MARK = "@@ next command @@"
# What changes from run to run, or from system to system, and what the lesson leaves out.
VARYING = [(re.compile(r"0x[0-9a-f]+"), "0x..."), (re.compile(r"process \d+"), "process ...")]
LEFT_OUT = re.compile(r"^\[Thread debugging using|^Using host libthread_db")


class SessionError(Exception):
    pass


def run(data, gdb="gdb"):
    """What gdb prints for each of DATA's commands, a list of lines each."""
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        shutil.copy(SOURCE_ROOT / "main.cpp", work)
        subprocess.run(shlex.split(data["build"]), cwd=work, check=True)
        options = shlex.split(data["gdb"])[1:]
        arguments = [gdb, *options[:-1], "-batch", "-nx"]
        for command in data["commands"]:
            arguments += ["-ex", f"echo {MARK}\\n", "-ex", command]
        result = subprocess.run([*arguments, options[-1]], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, cwd=work, check=True)
    outputs = result.stdout.split(MARK + "\n")[1:]
    if len(outputs) != len(data["commands"]):
        raise SessionError(f"gdb ran {len(outputs)} of the session's {len(data['commands'])} commands")
    return [output.splitlines() for output in outputs]


def normalised(printed):
    lines = [[line for line in each] for each in printed]
    for each in lines:
        for index, line in enumerate(each):
            for pattern, replacement in VARYING:
                line = pattern.sub(replacement, line)
            each[index] = line
    return lines


def address(printed, commands, wanted):
    found = re.fullmatch(r"\$\d+ = \(Number \*\) (0x[0-9a-f]+)",
                         "\n".join(printed[commands.index(wanted)]))
    if not found:
        raise SessionError(f"`{wanted}` printed no address")
    return found[1]


def check(path):
    data = json.loads(Path(path).read_text(encoding="utf-8"))
    printed = run(data)
    if normalised(printed) != normalised(data["printed"]):
        for command, want, got in zip(data["commands"], normalised(data["printed"]),
                                      normalised(printed)):
            if want != got:
                raise SessionError(f"{path} has, under `(gdb) {command}`\n" + "\n".join(want)
                         + "\nbut gdb printed\n" + "\n".join(got))
    if address(printed, data["commands"], "print &other") == \
            address(printed, data["commands"], "print &B"):
        raise SessionError("`print &other` and `print &B` printed the same address")
    print(f"gdb printed what {path} holds, for its {len(data['commands'])} commands")


def record(path):
    data = json.loads(Path(path).read_text(encoding="utf-8"))
    data["printed"] = run(data)
    Path(path).write_text(json.dumps(data, indent=1, ensure_ascii=False) + "\n",
                          encoding="utf-8")


def session_text(data):
    """The session as the lesson shows it: what the reader types after `(gdb)`, and under it
    what gdb prints, addresses as `0x...` and each run of lines left out as one `...`."""
    lines = [f"$ {data['gdb']}"]
    for command, printed in zip(data["commands"], normalised(data["printed"])):
        lines.append(f"(gdb) {command}")
        for line in printed:
            if LEFT_OUT.match(line):
                if lines[-1] != "...":
                    lines.append("...")
            else:
                lines.append(line)
    return "```text\n" + "\n".join(lines) + "\n```"


def regions(root):
    data = json.loads((Path(root) / "lesson" / "debugger-session.json").read_text(encoding="utf-8"))
    return {"debugger-session": session_text(data)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n")[1])
    parser.add_argument("action", choices=["record", "check"])
    parser.add_argument("data", type=Path, help="lesson/debugger-session.json")
    arguments = parser.parse_args()
    try:
        {"record": record, "check": check}[arguments.action](arguments.data)
    except SessionError as error:
        sys.exit(str(error))


if __name__ == "__main__":
    main()
