"""Runs the gdb session of README.md's "Watch it in a debugger" as written and checks what it
says gdb prints.

usage: debugger_session.py GDB README PROGRAM

The section's ```text block is a line `$ gdb OPTIONS PATH`, then `(gdb) COMMAND` lines, each
followed by the lines gdb prints for it, if the README shows them. This runs GDB with OPTIONS in
batch mode, each COMMAND given by -ex in order and PROGRAM (a debug build) in place of PATH. It
fails unless gdb prints each line the README shows, in order, and unless `print &other` and
`print &B` print two different addresses, as the prose says.
"""

import re
import shlex
import subprocess
import sys


def session(readme):
    """The shell line of the section's text block, its commands, and the lines it shows."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = text.split("\n## Watch it in a debugger\n", 1)[1].split("\n## ", 1)[0]
    block = section.split("\n```text\n", 1)[1].split("\n```", 1)[0].splitlines()
    shell, lines = block[0], block[1:]
    if not shell.startswith("$ gdb "):
        sys.exit(f"{readme}: the session starts with {shell!r}, not `$ gdb ...`")
    commands = [line[len("(gdb) ") :] for line in lines if line.startswith("(gdb) ")]
    shown = [line for line in lines if not line.startswith("(gdb) ")]
    return shell, commands, shown


def printed_address(output, commands, wanted):
    """The address that the command WANTED printed: gdb numbers the values that print
    commands print $1, $2, ... in turn."""
    prints = [command for command in commands if command.split()[0] in ("print", "p")]
    number = prints.index(wanted) + 1
    found = re.search(rf"^\${number} = \(Number \*\) (0x[0-9a-f]+)$", output, re.MULTILINE)
    if not found:
        sys.exit(f"`{wanted}` printed no address, as ${number}")
    return found[1]


def main():
    gdb, readme, program = sys.argv[1:]
    shell, commands, shown = session(readme)
    options = shlex.split(shell[len("$ gdb ") :])[:-1]
    arguments = [gdb, *options, "-batch", "-nx"]
    for command in commands:
        arguments += ["-ex", command]
    result = subprocess.run(
        [*arguments, program], capture_output=True, text=True, stdin=subprocess.DEVNULL
    )
    print(result.stdout, result.stderr, sep="")
    if result.returncode != 0:
        sys.exit(f"gdb failed with status {result.returncode}")

    output = result.stdout.splitlines()
    position = 0
    for line in shown:
        try:
            position = output.index(line, position) + 1
        except ValueError:
            sys.exit(f"{readme} shows {line!r}, which gdb did not print after the lines before it")
    addresses = {printed_address(result.stdout, commands, c) for c in ("print &other", "print &B")}
    if len(addresses) != 2:
        sys.exit("`print &other` and `print &B` printed the same address")


main()
