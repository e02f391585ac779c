"""The lesson's debugger session, as data: lesson/debugger-session.json holds the gdb command
line and the commands a reader types, and what a real gdb run printed for each (recorded
here). The program is built by the lesson's own `debug-build` command of doc/commands.toml, as
the lesson shows it. The lesson shows the session through regions() below.

    python3 tools/steps_session.py record DATA COMMANDS
        runs the session and writes what gdb printed, unless it printed what DATA holds,
        addresses, process ids and the lines about the thread library apart
        (tools/lesson_traces.py update runs it)
    python3 tools/steps_session.py check DATA COMMANDS
        runs it again: fails unless gdb prints the same, with the same exceptions, and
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
import tomllib
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent
# Printed before each command's output, to tell one command's output from the next.
MARK = "@@ next command @@"
# What changes from run to run, or from system to system, and what the lesson leaves out.
VARYING = [(re.compile(r"0x[0-9a-f]+"), "0x..."), (re.compile(r"process \d+"), "process ...")]
LEFT_OUT = re.compile(r"^\[Thread debugging using|^Using host libthread_db")
BUILD = "debug-build"


class SessionError(Exception):
    pass


def debug_build(commands_path):
    """The lesson's command that builds the program to debug."""
    commands = tomllib.loads(Path(commands_path).read_text(encoding="utf-8"))["command"]
    found = [command["text"] for command in commands if command["id"] == BUILD]
    if len(found) != 1:
        raise SessionError(f"{commands_path}: {len(found)} commands with id {BUILD}, not one")
    return found[0]


def run(data, build, gdb="gdb"):
    """What gdb prints for each of DATA's commands, a list of lines each, on the program that
    the command BUILD builds."""
    with tempfile.TemporaryDirectory() as directory:
        work = Path(directory)
        shutil.copy(SOURCE_ROOT / "main.cpp", work)
        subprocess.run(shlex.split(build), cwd=work, check=True)
        options = shlex.split(data["gdb"])[1:]
        arguments = [gdb, *options[:-1], "-batch", "-nx"]
        for command in data["commands"]:
            arguments += ["-ex", f"echo {MARK}\\n", "-ex", command]
        # Its errors in their place among the outputs, and no status: a command that fails
        # shows as what it printed.
        result = subprocess.run([*arguments, options[-1]], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, stdin=subprocess.DEVNULL,
                                cwd=work)
    outputs = result.stdout.split(MARK + "\n")[1:]
    if len(outputs) != len(data["commands"]):
        raise SessionError(f"gdb ran {len(outputs)} of the session's "
                           f"{len(data['commands'])} commands")
    return [output.splitlines() for output in outputs]


def normalised(printed):
    lines = [[line for line in each] for each in printed]
    for each in lines:
        for index, line in enumerate(each):
            for pattern, replacement in VARYING:
                line = pattern.sub(replacement, line)
            each[index] = line
    return lines


def compared(printed):
    """PRINTED as the check and the recording compare it: normalised, without the lines the
    lesson leaves out, which name the system's thread library."""
    return [[line for line in each if not LEFT_OUT.match(line)] for each in normalised(printed)]


def address(printed, commands, wanted):
    found = re.fullmatch(r"\$\d+ = \(Number \*\) (0x[0-9a-f]+)",
                         "\n".join(printed[commands.index(wanted)]))
    if not found:
        raise SessionError(f"`{wanted}` printed no address")
    return found[1]


def check(path, commands_path):
    data = json.loads(Path(path).read_text(encoding="utf-8"))
    printed = run(data, debug_build(commands_path))
    if compared(printed) != compared(data["printed"]):
        for command, want, got in zip(data["commands"], compared(data["printed"]),
                                      compared(printed)):
            if want != got:
                raise SessionError(f"{path} has, under `(gdb) {command}`\n" + "\n".join(want)
                                   + "\nbut gdb printed\n" + "\n".join(got))
    if address(printed, data["commands"], "print &other") == \
            address(printed, data["commands"], "print &B"):
        raise SessionError("`print &other` and `print &B` printed the same address")
    print(f"gdb printed what {path} holds, for its {len(data['commands'])} commands")


def record(path, commands_path, gdb="gdb"):
    """Runs the session of the data at PATH and writes what gdb printed, unless that is what
    it holds, addresses and process ids apart; returns whether it wrote."""
    data = json.loads(Path(path).read_text(encoding="utf-8"))
    printed = run(data, debug_build(commands_path), gdb)
    if compared(printed) == compared(data["printed"]):
        return False
    data["printed"] = printed
    Path(path).write_text(json.dumps(data, indent=1, ensure_ascii=False) + "\n",
                          encoding="utf-8")
    return True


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
    parser = argparse.ArgumentParser(description="Records or checks the lesson's debugger "
                                     "session.")
    parser.add_argument("command", choices=["record", "check"])
    parser.add_argument("data", type=Path, help="lesson/debugger-session.json")
    parser.add_argument("commands", type=Path, help="doc/commands.toml")
    arguments = parser.parse_args()
    try:
        if arguments.command == "record":
            record(arguments.data, arguments.commands)
        else:
            check(arguments.data, arguments.commands)
    except SessionError as error:
        sys.exit(str(error))


if __name__ == "__main__":
    main()
