"""LESSON.md, and the regions of README.md, BUILDING.md and the manual page that come from
the lesson's data (tools/lesson_data.py), doc/commands.toml, doc/exit-status.toml and main.cpp.
"""

import re
import textwrap
from pathlib import Path

import lesson_data
import links
import steps_figures


def wrapped(text, indent=""):
    """TEXT as lines of at most 100 columns, as the hand-written Markdown has them; a code span
    stays on one line, so that it can be copied whole."""
    spans = re.split(r"(`[^`]*`)", " ".join(text.split()))
    kept = "".join(s.replace(" ", "\x00") if s.startswith("`") else s for s in spans)
    lines = textwrap.fill(kept, 100, subsequent_indent=indent, break_long_words=False,
                          break_on_hyphens=False)
    return lines.replace("\x00", " ") + "\n"


def paragraphs(text):
    """Markdown prose of plain paragraphs, each wrapped."""
    return "\n".join(wrapped(p) for p in text.strip().split("\n\n"))


def standard_name(name):
    return name.replace("c++", "C++")


def fenced(language, text):
    return f"```{language}\n{text}```\n"


def link_line(source, options_list):
    """The Compiler Explorer link of each option set, and the C++ Insights link."""
    parts = []
    for index, options in enumerate(options_list):
        label = "Open in Compiler Explorer" + (f" with `{options}`" if index else "")
        parts.append(f"[{label}]({links.compiler_explorer(source, options)})")
    parts.append(f"[Open in C++ Insights]({links.cpp_insights(source)})")
    return "\n".join(parts) + "\n"


def stopping_line(edited, code):
    holding = [n for n, line in enumerate(edited.split("\n"), 1) if code in line]
    if len(holding) != 1:
        raise lesson_data.DataError(f"{len(holding)} lines of the edited main.cpp hold "
                                    f"`{code}`, not one")
    return holding[0]


def results(experiment, edited, root):
    """The folded answer: each result, its figure if it has one, then why."""
    stops = any("stops_at" in r for r in experiment.results)
    summary = "What happens" if stops else "What it prints"
    parts = [f"<details><summary>{summary}</summary>\n"]
    ranged = [r for r in experiment.results if "standards" in r]
    for result in experiment.results:
        if "standards" in result:
            first, last = map(standard_name, result["standards"])
            flags = " ".join(result["flags"])
            lead = f"Built at {first} to {last} with `{flags}`, it prints:"
        elif ranged:
            lead = "Every other build prints:"
        else:
            lead = "It prints:"
        if "stops_at" in result:
            line = stopping_line(edited, result["stops_at"])
            parts.append(wrapped(f"The build stops with its first error at "
                                 f"`{result['stops_at']}`, line {line} of the edited `main.cpp`."))
        else:
            parts.append(f"{lead}\n\n" + fenced("text", result["prints"]))
    if experiment.figure:
        parts.append(steps_figures.markdown(root, experiment.figure) + "\n")
    parts.append(paragraphs(experiment.explanation))
    parts.append("</details>\n")
    return "\n".join(parts)


def heading_anchor(heading):
    """The anchor GitHub gives a heading."""
    kept = "".join(c for c in heading.lower() if c.isalnum() or c in " -_")
    return kept.replace(" ", "-")


def experiment_heading(experiment):
    return f"{experiment.number}. {experiment.title}"


def experiment_section(experiment, source, root):
    edited = experiment.edited(source)
    return "\n".join([
        f"## {experiment_heading(experiment)}\n",
        wrapped(experiment.shows),
        fenced("diff", experiment.diff),
        link_line(edited, experiment.links),
        wrapped(f"**Guess before you open:** {experiment.guess}"),
        results(experiment, edited, root),
    ])


def lesson_md(root):
    data = lesson_data.lesson(root)
    source = Path(root, "main.cpp").read_text(encoding="utf-8")
    found = lesson_data.experiments(root)
    contents = "".join(f"{e.number}. [{e.title}](#{heading_anchor(experiment_heading(e))})\n"
                       for e in found)
    glossary = "\n".join(f"### {term['term']}\n\n{paragraphs(term['text'])}"
                         for term in data["term"])
    parts = [
        f"# {data['title']}\n",
        paragraphs(data["intro"]),
        contents,
        *[experiment_section(experiment, source, root) for experiment in found],
        f"## {data['debugger_heading']}\n",
        data["debugger"].strip() + "\n",
        "<!-- generated: debugger-session -->\n<!-- end generated: debugger-session -->\n",
        paragraphs(data["debugger_after"]),
        "## Glossary\n",
        glossary,
    ]
    return "\n".join(parts)


def outputs(root):
    return {"LESSON.md": lesson_md(root)}


def command_block(command):
    return fenced(command.get("shell", "sh"), command["text"] + "\n")


def run_table(commands):
    rows = ["| system | build and run |", "|---|---|"]
    for command in commands:
        if command.get("step") == "run":
            for system in command["systems"]:
                rows.append(f"| {system} | `{command['text']}` |")
    return "\n".join(rows) + "\n"


def condition(status, name):
    return next(c for c in status["condition"] if c["name"] == name)


def signal_sentence(status, code):
    """The sentence on the signals, each name formatted by CODE."""
    signals = status["signal"]
    ends = ", and ".join(f"by {code(s['name'])} when {s['when']}" for s in signals)
    ignored = [condition(status, s["condition"] + "SignalIgnored") for s in signals]
    statuses = {c["status"] for c in ignored}
    if len(statuses) != 1:
        raise ValueError("the signals, ignored, end the program with different statuses")
    causes = " or ".join(code(c["cause"]) for c in ignored)
    return (f"Like other command-line tools, it is ended {ends}, unless that signal is ignored "
            f"or blocked; then it fails with status {statuses.pop()} and {causes}.")


def diagnostic_example(status):
    return f"{status['diagnostic']}: {condition(status, status['example'])['cause']}"


def exit_statuses_markdown(status):
    items = "".join(wrapped(f"- {s['code']}: {s['meaning']}", "  ") for s in status["status"])
    example = wrapped("With status 1 the program first writes one line to standard error, such "
                      f"as `{diagnostic_example(status)}`.")
    return "\n".join([items, example, wrapped(signal_sentence(status, lambda w: f"`{w}`"))])


def roff_escape(text):
    return text.replace("\\", "\\e").replace("-", "\\-")


def man_report(status):
    return ".RS\n.nf\n" + roff_escape(status["report"]) + ".fi\n.RE\n"


def man_exit_status(status):
    lines = []
    for entry in status["status"]:
        lines += [".TP", f".B {entry['code']}", roff_escape(entry["meaning"])]
    lines += [".PP", "With status 1 the program first writes one line to standard error, such as",
              ".PP", ".RS", ".nf", roff_escape(diagnostic_example(status)), ".fi", ".RE", ".PP"]
    # Each name on a line of its own, in bold or italics; the sentence's last word keeps its
    # period on the same request, as .IR sets it.
    sentence = signal_sentence(status, lambda word: f"\x00{word}\x00")
    pieces = sentence.split("\x00")
    for index, piece in enumerate(pieces):
        if index % 2 == 0:
            if piece.strip() and piece != ".":
                lines.append(roff_escape(piece.strip()))
        else:
            font = "B" if piece.startswith("SIG") else "I"
            if index + 1 == len(pieces) - 1 and pieces[-1] == ".":
                lines.append(f'.{font}R "{roff_escape(piece)}" .')
            else:
                lines.append(f'.{font} "{roff_escape(piece)}"')
    return "\n".join(lines) + "\n"


BY_REFERENCE = "02-by-reference"


def man_by_reference(root):
    """What the manual page says the by-reference experiment prints, from its data."""
    (experiment,) = [e for e in lesson_data.experiments(root) if e.name == BY_REFERENCE]
    (result,) = experiment.results
    values = [line.rsplit(" ", 1)[1] for line in result["prints"].splitlines()]
    return ("Were the parameter a reference,\n.BR \"Number& other\" ,\n"
            "each call would set the caller's val to 0, and the program would print "
            f"{values[0]} for\n.B A\nand {values[1]} for\n.BR B .\n")


def regions(root):
    source = Path(root, "main.cpp").read_text(encoding="utf-8")
    commands = lesson_data.commands(root)
    status = lesson_data.exit_status(root)
    found = {
        "report": fenced("", status["report"]),
        "run-table": run_table(commands),
        "main-links": link_line(source, lesson_data.DEFAULT_LINKS) + "\n" + wrapped(
            f"Compiler Explorer builds `main.cpp` with {links.COMPILER_NAME} at "
            f"`{lesson_data.DEFAULT_LINKS[0]}` and shows what it prints; change the code there, "
            "and it runs again."),
        "exit-status": exit_statuses_markdown(status),
        "man-report": man_report(status),
        "man-exit-status": man_exit_status(status),
        "man-by-reference": man_by_reference(root),
    }
    for command in commands:
        if command.get("step") != "run":
            found[f"command.{command['id']}"] = command_block(command)
    return found
