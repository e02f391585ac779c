"""Builds the program as README.md's "Watch it in a debugger" says, runs its gdb session as
written and checks that gdb prints what the README shows.

usage: debugger_session.py GDB README SOURCE_DIR WORK_DIR

The section's first ```sh block is the build command, run in WORK_DIR with a copy of
SOURCE_DIR's main.cpp. Its ```text block is a line `$ gdb OPTIONS PATH`, then `(gdb) COMMAND`
lines, each followed by the lines gdb prints for it. This runs GDB with OPTIONS in batch mode
on PATH in WORK_DIR, each COMMAND given by -ex in order, and fails unless each command prints
the lines shown under it. Runs of spaces and tabs compare as one space; `...` in a line stands
for any text, and a line that is `...` alone for any lines, none included: that is how the
README marks what it leaves out. It also fails unless `print &other` and `print &B` print two
different addresses, as the prose says.
"""

import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

# Printed before each command's output, to tell one command's output from the next.
MARK = "@@ next command @@"
TRIMMED = "..."


def section_of(readme):
    text = Path(readme).read_text(encoding="utf-8")
    return text.split("\n## Watch it in a debugger\n", 1)[1].split("\n## ", 1)[0]


def fenced(section, language):
    return section.split(f"\n```{language}\n", 1)[1].split("\n```", 1)[0].splitlines()


def session(section, readme):
    """The shell line of the section's text block, and its commands, each with the lines it
    shows under it."""
    block = fenced(section, "text")
    shell, lines = block[0], block[1:]
    if not shell.startswith("$ gdb "):
        sys.exit(f"{readme}: the session starts with {shell!r}, not `$ gdb ...`")
    commands = []
    for line in lines:
        if line.startswith("(gdb) "):
            commands.append((line[len("(gdb) ") :], []))
        elif not commands:
            sys.exit(f"{readme}: the session shows {line!r} before any command")
        else:
            commands[-1][1].append(line)
    return shell, commands


def squeezed(line):
    return " ".join(line.split())


def matches(shown, printed):
    """Whether the lines SHOWN, with their `...`, stand for the lines PRINTED."""
    if not shown:
        return not printed
    if shown[0] == TRIMMED:
        return any(matches(shown[1:], printed[skip:]) for skip in range(len(printed) + 1))
    pattern = ".*".join(re.escape(part) for part in squeezed(shown[0]).split(TRIMMED))
    return bool(printed) and bool(re.fullmatch(pattern, squeezed(printed[0]))) and matches(
        shown[1:], printed[1:])


def printed_address(outputs, commands, wanted):
    index = [command for command, _ in commands].index(wanted)
    found = re.fullmatch(r"\$\d+ = \(Number \*\) (0x[0-9a-f]+)", "\n".join(outputs[index]))
    if not found:
        sys.exit(f"`{wanted}` printed no address: {outputs[index]}")
    return found[1]


def main():
    gdb, readme, source_dir, work_dir = sys.argv[1:]
    section = section_of(readme)
    build = fenced(section, "sh")
    work = Path(work_dir)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    shutil.copy(Path(source_dir, "main.cpp"), work)
    for command in build:
        subprocess.run(command, shell=True, cwd=work, check=True)

    shell, commands = session(section, readme)
    options = shlex.split(shell[len("$ gdb ") :])
    arguments = [gdb, *options[:-1], "-batch", "-nx"]
    for command, _ in commands:
        arguments += ["-ex", f"echo {MARK}\\n", "-ex", command]
    result = subprocess.run([*arguments, options[-1]], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, cwd=work)
    print(result.stdout, result.stderr, sep="")
    if result.returncode != 0:
        sys.exit(f"gdb failed with status {result.returncode}")

    outputs = result.stdout.split(MARK + "\n")[1:]
    if len(outputs) != len(commands):
        sys.exit(f"gdb ran {len(outputs)} of the session's {len(commands)} commands")
    outputs = [output.splitlines() for output in outputs]
    for (command, shown), printed in zip(commands, outputs):
        if not matches(shown, printed):
            sys.exit(f"{readme} shows under `(gdb) {command}`\n" + "\n".join(shown)
                     + "\nbut gdb printed\n" + "\n".join(printed))
    addresses = {printed_address(outputs, commands, c) for c in ("print &other", "print &B")}
    if len(addresses) != 2:
        sys.exit("`print &other` and `print &B` printed the same address")


main()
