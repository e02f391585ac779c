#!/usr/bin/env python3
"""Checks what README.md and the manual page state against the program itself.

Usage:
  documents.py commands README
  documents.py command README SOURCE COPY INDEX
  documents.py statuses DOCUMENT PROGRAM
  documents.py manual MANPAGE PROGRAM REFERENCE

"commands" lists the commands that README.md tells a reader on Linux to type, one a line, in
the order it gives them: the command of each row of the "Run it" table whose system starts with
"Linux"; each ```sh block, whole; each code span that starts with `cmake --install ` or
`man `. "command" runs the INDEXth of them (from 1) as written, with `sh -e`, in COPY, a copy
of the repository at SOURCE that the first command makes; in it an upper-case word such as
DIR stands for a directory the reader chooses, here COPY/DIR. The command of the table must
print exactly the report, the first code block of README.md; a block whose last command runs
the program (a path ending in /pass-by-value) must print the report last; after an install,
the program must be where README.md names `DIR/...` first in the install's paragraph and run
from there, and the manual page must be where it names `DIR/.../man1`.

"statuses" runs PROGRAM where the report is written, where it cannot be (a full disk, closed
standard output), where the reader has gone and where a file size limit cuts it, each signal
ignored or not, and fails unless DOCUMENT (README.md's "Exit status", or the manual page's EXIT
STATUS) states what happens: its first listed status for the report written, its second for
the report lost; the signals, in the order it names them, for the reader gone and the size
limit; the status it names with them, and its quoted causes, in that order, for each signal
ignored; and its example diagnostic, that of a full disk.

"manual" fails unless the manual page's DESCRIPTION shows PROGRAM's report exactly, and
says the values that REFERENCE, the program with its parameter a reference, prints, as
"print X for A and Y for B".
"""

import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
from pathlib import Path

PROGRAM_NAME = "pass-by-value"
PLACEHOLDER = re.compile(r"\b[A-Z]{3,}\b")
CODE_SPAN = re.compile(r"`([^`]+)`")


class DocumentError(Exception):
    pass


# --- README.md -----------------------------------------------------------------------------


def readme_blocks(text):
    """(heading, kind, content) for each paragraph ("prose") and fenced block (its language) of
    README.md, the heading being that of the "## " section that holds it. Each list item and
    each table row is a paragraph of its own."""
    heading = ""
    paragraph = []
    fenced = None
    for line in text.split("\n"):
        if fenced is not None:
            if line.strip() == "```":
                yield heading, fenced[0], "\n".join(fenced[1])
                fenced = None
            else:
                fenced[1].append(line)
            continue
        fence = re.fullmatch(r"\s*```(\w*)\s*", line)
        starts_item = re.match(r"\s*(- |\|)", line)
        if paragraph and (fence or not line.strip() or line.startswith("#") or starts_item):
            yield heading, "prose", " ".join(paragraph)
            paragraph = []
        if fence:
            fenced = (fence.group(1), [])
        elif line.startswith("## "):
            heading = line[3:].strip()
        elif line.strip() and not line.startswith("#"):
            paragraph.append(line.strip())
    if paragraph:
        yield heading, "prose", " ".join(paragraph)


def report_of(text):
    """The report README.md shows: its first code block, above its first section."""
    for heading, kind, content in readme_blocks(text):
        if kind != "prose":
            if heading:
                break
            return content + "\n"
    raise DocumentError("README.md shows no report in a code block above its first section")


def commands(text):
    """(kind, command, paragraph) for each command README.md tells a reader on Linux to type."""
    found = []
    for heading, kind, content in readme_blocks(text):
        cells = [cell.strip() for cell in content.strip("|").split("|")]
        if kind == "prose" and heading == "Run it" and content.startswith("|") and \
                cells[0].startswith("Linux"):
            spans = CODE_SPAN.findall(content)
            if len(spans) != 1:
                raise DocumentError(f"the Linux row {content!r} holds {len(spans)} commands, "
                                    "not one")
            found.append(("table", spans[0], content))
        elif kind == "sh":
            found.append(("block", content, content))
        elif kind == "prose":
            for span in CODE_SPAN.findall(content):
                if span.startswith("cmake --install "):
                    found.append(("install", span, content))
                elif span.startswith("man "):
                    found.append(("man", span, content))
    if not any(kind == "table" for kind, _, _ in found):
        raise DocumentError('README.md\'s "Run it" table has no row for Linux')
    return found


def copy_repository(source, copy):
    """Copies the files of SOURCE that git tracks or would track, as they are now, into COPY."""
    listed = subprocess.run(
        ["git", "-C", str(source), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        capture_output=True, check=True).stdout.decode().split("\0")
    if copy.exists():
        shutil.rmtree(copy)
    for name in filter(None, listed):
        path = Path(source, name)
        if path.is_file():
            Path(copy, name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, Path(copy, name))


def with_placeholders(command, copy):
    """COMMAND with each upper-case word (DIR) replaced by a directory in COPY."""
    return PLACEHOLDER.sub(lambda word: str(Path(copy, word.group(0))), command)


def runs_the_program(command):
    last = command.strip().split("\n")[-1].split("&&")[-1].strip()
    return re.search(rf"(^|/){re.escape(PROGRAM_NAME)}$", last) is not None


def check_install(command, paragraph, copy, report, source):
    named = [span for span in CODE_SPAN.findall(paragraph) if PLACEHOLDER.match(span)
             and span != command and "/" in span]
    if not named:
        raise DocumentError(f"the paragraph of `{command}` names no `DIR/...` where it installs")
    failures = []
    program = Path(with_placeholders(named[0], copy), PROGRAM_NAME)
    if not program.is_file():
        failures.append(f"no {program} after `{command}`, where README.md says it goes")
    else:
        run = subprocess.run([str(program)], capture_output=True, stdin=subprocess.DEVNULL)
        if run.stdout != report.encode() or run.returncode != 0:
            failures.append(f"{program} prints {run.stdout!r} and exits with {run.returncode}")
    manuals = [span for span in named if span.rstrip("/").endswith("man1")]
    if not manuals:
        failures.append(f"the paragraph of `{command}` names no `DIR/.../man1`")
    else:
        page = Path(with_placeholders(manuals[0], copy), f"{PROGRAM_NAME}.1")
        if not page.is_file() or page.read_bytes() != Path(source, "doc", page.name).read_bytes():
            failures.append(f"{page} is not doc/{page.name}")
    return failures


def run_command(readme, source, copy, index):
    text = readme.read_text(encoding="utf-8")
    report = report_of(text)
    found = commands(text)
    if not 1 <= index <= len(found):
        raise DocumentError(f"README.md has {len(found)} commands, not {index}: configure again")
    kind, command, paragraph = found[index - 1]
    if index == 1:
        copy_repository(source, copy)
    environment = dict(os.environ, MANPAGER="cat", PAGER="cat")
    run = subprocess.run(["sh", "-e", "-c", with_placeholders(command, copy)], cwd=copy,
                         capture_output=True, stdin=subprocess.DEVNULL, env=environment)
    out = run.stdout.decode(errors="replace")
    print(f"$ {command}\n{out}{run.stderr.decode(errors='replace')}")
    failures = []
    if run.returncode != 0:
        failures.append(f"it exits with status {run.returncode}")
    if kind == "table" and out != report:
        failures.append(f"it prints\n{out!r}\nnot the report README.md shows\n{report!r}")
    if kind == "block" and runs_the_program(command) and not out.endswith(report):
        failures.append(f"it runs the program, but does not print the report last")
    if kind == "man" and PROGRAM_NAME not in out:
        failures.append(f"it shows no page of {PROGRAM_NAME}")
    if kind == "install" and not failures:
        failures += check_install(command, paragraph, copy, report, source)
    return [f"README.md's command `{command}`: {failure}" for failure in failures]


# --- The manual page -----------------------------------------------------------------------


def roff_sections(text):
    """{SECTION: [(kind, text), ...]} of a manual page in the man macros: each paragraph
    ("text"), its bold and italic words as `code spans`, and each line of a .nf block ("nf")."""
    sections = {}
    paragraph = []
    current = None
    filled = True

    def end_paragraph():
        if paragraph and current is not None:
            current.append(("text", " ".join(paragraph)))
        paragraph.clear()

    for line in text.split("\n"):
        line = line.replace("\\-", "-").replace("\\(aq", "'")
        request = re.match(r"\.(\w+)\s*(.*)", line)
        if not request:
            if not filled:
                end_paragraph()
                if current is not None:
                    current.append(("nf", line))
            elif line.strip():
                paragraph.append(line.strip())
            continue
        name, arguments = request.group(1), shlex.split(request.group(2))
        if name == "SH":
            end_paragraph()
            current = sections.setdefault(" ".join(arguments), [])
        elif name in ("B", "I"):
            paragraph.append(f"`{' '.join(arguments)}`")
        elif re.fullmatch(r"[BIR]{2}", name):
            # Alternating fonts: the words are joined without spaces, bold or italic in code.
            fonts = [name[i % 2] for i in range(len(arguments))]
            paragraph.append("".join(word if font == "R" else f"`{word}`"
                                     for font, word in zip(fonts, arguments)))
        elif name == "nf":
            end_paragraph()
            filled = False
        elif name == "fi":
            filled = True
        else:  # .PP, .TP, .RS, .RE, .TH: a paragraph ends
            end_paragraph()
    end_paragraph()
    return sections


# --- Exit statuses -------------------------------------------------------------------------


def run_program(program, out, *, before=None):
    """Runs PROGRAM with stdout OUT (a file object, or None for closed); returns (return code,
    stderr text). BEFORE runs in the child before it starts the program."""
    def child():
        if out is None:
            os.close(1)
        if before:
            before()
    run = subprocess.run([program], stdin=subprocess.DEVNULL, stdout=out if out else None,
                         stderr=subprocess.PIPE, preexec_fn=child)
    return run.returncode, run.stderr.decode(errors="replace")


def observed(program):
    """What PROGRAM does in each condition the documents describe."""
    seen = {}
    with open(os.devnull, "w") as null:
        seen["written"] = run_program(program, null)
    with open("/dev/full", "w") as full:
        seen["full"] = run_program(program, full)
    seen["closed"] = run_program(program, None)

    def ignore(signum):
        return lambda: signal.signal(signum, signal.SIG_IGN)

    read_end, write_end = os.pipe()
    os.close(read_end)
    with os.fdopen(write_end, "w") as gone:
        seen["gone"] = run_program(program, gone)
        seen["gone, ignored"] = run_program(program, gone, before=ignore(signal.SIGPIPE))

    def limit(signum=None):
        def before():
            resource.setrlimit(resource.RLIMIT_FSIZE, (10, resource.RLIM_INFINITY))
            if signum:
                signal.signal(signum, signal.SIG_IGN)
        return before

    scratch = Path(os.environ.get("TMPDIR", "/tmp"), f"documents.{os.getpid()}")
    try:
        with open(scratch, "w") as limited:
            seen["limit"] = run_program(program, limited, before=limit())
        with open(scratch, "w") as limited:
            seen["limit, ignored"] = run_program(program, limited, before=limit(signal.SIGXFSZ))
    finally:
        scratch.unlink(missing_ok=True)
    return seen


CONDITIONS = {
    "written": "the report written",
    "full": "a full disk",
    "closed": "standard output closed",
    "gone": "the reader gone",
    "limit": "a file size limit",
}


def describe(code):
    return f"killed by {signal.Signals(-code).name}" if code < 0 else f"status {code}"


def stated(paragraphs):
    """The statuses, the signal paragraph and the example diagnostic of a section."""
    statuses = [int(m.group(1)) for p in paragraphs
                for m in [re.match(r"(?:- |`)(\d+)(?::|`)", p)] if m]
    signals = next((p for p in paragraphs if re.search(r"`SIG[A-Z]+`", p)), None)
    diagnostic = next((span for p in paragraphs for span in CODE_SPAN.findall(p)
                       if span.startswith(f"{PROGRAM_NAME}: ")), None)
    return statuses, signals, diagnostic


def check_statuses(document, program):
    text = Path(document).read_text(encoding="utf-8")
    if text.startswith(".TH"):
        # A line of a .nf block stands apart, as a code block does in README.md.
        paragraphs = [content if kind == "text" else f"`{content}`"
                      for kind, content in roff_sections(text).get("EXIT STATUS", [])]
    else:
        paragraphs = [content for heading, kind, content in readme_blocks(text)
                      if heading == "Exit status" and kind == "prose"]
    if not paragraphs:
        raise DocumentError(f"{document} has no section on exit statuses")
    statuses, signals, diagnostic = stated(paragraphs)
    seen = observed(program)
    failures = []

    if len(statuses) != 2:
        raise DocumentError(f"{document} lists {len(statuses)} exit statuses, not two")
    for condition, status in (("written", statuses[0]), ("full", statuses[1]),
                              ("closed", statuses[1])):
        code = seen[condition][0]
        if code != status:
            failures.append(f"it lists status {status}, but with {CONDITIONS[condition]} the "
                            f"program ends with {describe(code)}")
    expected = seen["full"][1].rstrip("\n")
    if diagnostic != expected:
        failures.append(f"its example diagnostic is {diagnostic!r}; on a full disk the program "
                        f"says {expected!r}")

    if signals is None:
        raise DocumentError(f"{document} names no signal in its section on exit statuses")
    names = re.findall(r"`(SIG[A-Z]+)`", signals)
    named_statuses = [int(status) for status in re.findall(r"status (\d+)", signals)]
    causes = [span for span in CODE_SPAN.findall(signals) if not span.startswith("SIG")]
    if len(names) != 2 or len(named_statuses) != 1 or len(causes) != 2:
        raise DocumentError(f"{document}: the paragraph on signals names {names}, statuses "
                            f"{named_statuses} and causes {causes}, not two, one and two")
    for condition, name, cause in (("gone", names[0], causes[0]),
                                   ("limit", names[1], causes[1])):
        code = seen[condition][0]
        if describe(code) != f"killed by {name}":
            failures.append(f"it says {name} ends the program with {CONDITIONS[condition]}, but "
                            f"it ends with {describe(code)}")
        code, err = seen[f"{condition}, ignored"]
        if code != named_statuses[0] or not err.endswith(f": {cause}\n"):
            failures.append(f"it says status {named_statuses[0]} and {cause!r} once {name} is "
                            f"ignored, but the program ends with {describe(code)} and says "
                            f"{err!r}")
    return [f"{document}: {failure}" for failure in failures]


def check_manual(manpage, program, reference):
    sections = roff_sections(Path(manpage).read_text(encoding="utf-8"))
    description = sections.get("DESCRIPTION", [])
    shown = "".join(content + "\n" for kind, content in description if kind == "nf")
    failures = []
    report = subprocess.run([program], capture_output=True, check=True).stdout.decode()
    if shown != report:
        failures.append(f"it shows the report\n{shown!r}\nbut the program prints\n{report!r}")
    values = re.findall(r"The final value of \w+ is (\S+)",
                        subprocess.run([reference], capture_output=True, check=True)
                        .stdout.decode())
    said = [re.search(r"print (\S+) for `?A`? and (\S+) for `?B`?", content)
            for kind, content in description if kind == "text"]
    said = [list(match.groups()) for match in said if match]
    if said != [values]:
        failures.append(f"it says the reference variant prints {said}, but it prints {values}")
    return [f"{manpage}: {failure}" for failure in failures]


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "commands":
            for _, command, _ in commands(Path(argv[2]).read_text(encoding="utf-8")):
                print(command.split("\n")[0])
            return 0
        if len(argv) == 6 and argv[1] == "command":
            failures = run_command(Path(argv[2]), Path(argv[3]), Path(argv[4]), int(argv[5]))
        elif len(argv) == 4 and argv[1] == "statuses":
            failures = check_statuses(argv[2], argv[3])
        elif len(argv) == 5 and argv[1] == "manual":
            failures = check_manual(argv[2], argv[3], argv[4])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except DocumentError as error:
        failures = [str(error)]
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
