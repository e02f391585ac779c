"""LESSON.md, and the regions of README.md, BUILDING.md and the manual page that come from
the lesson's data (tools/lesson_data.py), doc/commands.toml, doc/exit-status.toml and main.cpp.
"""

import json
import re
import textwrap
from pathlib import Path

import lesson_data
import links
import steps_figures


def wrapped(text, indent=""):
    """TEXT as lines of at most 100 columns, as the hand-written Markdown has them; a code span
    stays on one line, so that it can be copied whole, and so does a sum such as 1 + 2 = 3."""
    text = re.sub(r"(?<=[\d`]) ([+=]) (?=[\d`])", "\x00\\1\x00", " ".join(text.split()))
    spans = re.split(r"(`[^`]*`)", text)
    kept = "".join(s.replace(" ", "\x00") if s.startswith("`") else s for s in spans)
    lines = textwrap.fill(kept, 100, subsequent_indent=indent, break_long_words=False,
                          break_on_hyphens=False)
    return lines.replace("\x00", " ") + "\n"


def paragraphs(text):
    """Markdown prose of plain paragraphs, each wrapped."""
    return "\n".join(wrapped(p) for p in text.strip().split("\n\n"))


REFERENCE = re.compile(r"\{experiment:([a-z0-9+-]+)\}")
NUMBER_WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
                "seventeen", "eighteen", "nineteen", "twenty"]


def number_word(count):
    if count < len(NUMBER_WORDS):
        return NUMBER_WORDS[count]
    tens, ones = divmod(count, 10)
    if tens < 10 and count >= 20:
        word = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty",
                "ninety"][tens]
        return word + (f"-{NUMBER_WORDS[ones]}" if ones else "")
    return str(count)


def experiment_named(found, name, where):
    """The experiment whose folder is NN-NAME: named so, a reference survives a renumbering;
    WHERE names the reference in an error."""
    for experiment in found:
        if experiment.name.split("-", 1)[1] == name:
            return experiment
    raise lesson_data.DataError(f"{where}: no experiment lesson/NN-{name}")


def anchor_of(experiment):
    """The link target of an experiment's heading in LESSON.md."""
    return "#" + heading_anchor(experiment_heading(experiment))


def references(text, found):
    """TEXT with each {experiment:NAME} written as a link to the experiment NN-NAME."""
    def link(match):
        experiment = experiment_named(found, match.group(1), match.group(0))
        return f"[experiment {experiment.number}]({anchor_of(experiment)})"

    return REFERENCE.sub(link, text)


def main_values(root, key, name):
    """[{name: val}] of A and B in main before the first call of addToMe and after each, from
    the trace of the build at the default options of the version whose key in the lesson's
    catalogue is KEY; NAME names it in an error."""
    (version,) = [v for v in lesson_data.catalogue(root)["versions"] if v["key"] == key]
    default = [build for build in version["builds"] if not build["stops"] and
               build["flags"][:len(lesson_data.DEFAULT_LINKS)] == lesson_data.DEFAULT_LINKS]
    if not default:
        raise lesson_data.DataError(f"{name}: no trace of the build at "
                                    f"{' '.join(lesson_data.DEFAULT_LINKS)}")
    trace = json.loads(Path(root, default[0]["trace"]).read_text(encoding="utf-8"))
    # main's statements, each as the first step in main on its line: a call returns to its line.
    in_main = [step for step in trace["steps"] if len(step["frames"]) == 1
               and step["frames"][0]["function"] == "main"]
    statements = [step for index, step in enumerate(in_main)
                  if index == 0 or step["line"] != in_main[index - 1]["line"]]
    calls = [index for index, step in enumerate(statements) if "addToMe(" in step["code"]]
    moments = [calls[0]] + [index + 1 for index in calls]
    return [{o["name"]: o["val"] for o in statements[m]["frames"][0]["objects"] if "val" in o}
            for m in moments]


def traced_value(key, root, version, name):
    """The value of {A@N} or {B@N}, KEY, in the trace of the version VERSION (its key)."""
    variable, moment = key.split("@")
    values = main_values(root, version, name)
    if int(moment) >= len(values) or variable not in values[int(moment)]:
        raise lesson_data.DataError(f"{name}: {{{key}}}, but the trace has no {variable} "
                                    f"after call {moment}")
    return str(values[int(moment)][variable])


def filled(text, experiment, edited, found):
    """TEXT with each placeholder of tools/lesson_data.py written from the data or the trace."""
    text = references(text, found)
    ranged = [r for r in experiment.results if "standards" in r]

    def value(match):
        key = match.group(1)
        if key in ("A", "B"):
            return experiment.final_value(key)
        if "@" in key:
            return traced_value(key, experiment.folder.parent.parent, experiment.name,
                                experiment.name)
        if key == "line":
            (stop,) = [r["stops_at"] for r in experiment.results if "stops_at" in r]
            return str(stopping_line(edited, stop))
        if key in ("range", "after"):
            if len(ranged) != 1:
                raise lesson_data.DataError(f"{experiment.name}: {{{key}}} needs one range")
            first, last = ranged[0]["standards"]
            if key == "range":
                return range_name([first, last])
            later = lesson_data.STANDARDS[lesson_data.standard_index(last) + 1][0]
            return standard_name(later)
        if key == "choices":
            return " or ".join(c["says"] for c in experiment.choices)
        raise lesson_data.DataError(f"{experiment.name}: {{{key}}} is not filled here")

    return lesson_data.PLACEHOLDER.sub(value, text)


def standard_name(name):
    return name.replace("c++", "C++")


def fenced(language, text):
    return f"```{language}\n{text}```\n"


def link_line(source, options_list, prefix):
    """(the Compiler Explorer link of each option set and the C++ Insights link, as
    reference-style links named PREFIX..., their definitions), so that a line a reader reads
    stays short."""
    parts, targets = [], []
    for index, options in enumerate(options_list):
        label = "Open in Compiler Explorer" + (f" with `{options}`" if index else "")
        name = f"{prefix}explorer" + (f"-{index + 1}" if index else "")
        parts.append(f"[{label}][{name}]")
        targets.append(f"[{name}]: {links.compiler_explorer(source, options)}")
    parts.append(f"[Open in C++ Insights][{prefix}insights]")
    targets.append(f"[{prefix}insights]: {links.cpp_insights(source)}")
    return "\n".join(parts) + "\n", "\n".join(targets) + "\n"


def stopping_line(edited, code):
    holding = [n for n, line in enumerate(edited.split("\n"), 1) if code in line]
    if len(holding) != 1:
        raise lesson_data.DataError(f"{len(holding)} lines of the edited main.cpp hold "
                                    f"`{code}`, not one")
    return holding[0]


def results(experiment, edited, found):
    """The folded answer: each result, its figure if it has one, then why; then, folded again,
    the exact rules."""
    stops = any("stops_at" in r for r in experiment.results)
    summary = "What happens" if stops else "What it prints"
    parts = [f"<details><summary>{summary}</summary>\n"]
    ranged = [r for r in experiment.results if "standards" in r]
    for result in experiment.results:
        if "built" in result:
            built = filled(result["built"], experiment, edited, found)
        elif "standards" in result:
            built = f"Built at {range_name(result['standards'])}"
            if result["flags"]:
                built += f" with `{' '.join(result['flags'])}`"
        elif ranged:
            built = "Every other build"
        else:
            built = ""
        if "stops_at" in result:
            line = stopping_line(edited, result["stops_at"])
            stops = (f"the build stops with its first error at `{result['stops_at']}`, line "
                     f"{line} of the edited `main.cpp`.")
            parts.append(wrapped(f"{built}, {stops}" if built else stops[0].upper() + stops[1:]))
        else:
            lead = f"{built}, it prints:" if "standards" in result or "built" in result else (
                f"{built} prints:" if built else "It prints:")
            parts.append(f"{lead}\n\n" + fenced("text", result["prints"]))
    if experiment.figure:
        root = experiment.folder.parent.parent
        parts.append(steps_figures.markdown(root, experiment.figure) + "\n")
    parts.append(paragraphs(filled(experiment.explanation, experiment, edited, found)))
    parts.append("</details>\n")
    if experiment.deeper:
        parts += ["<details><summary>Going deeper</summary>\n",
                  paragraphs(filled(experiment.deeper, experiment, edited, found)),
                  "</details>\n"]
    return "\n".join(parts)


def range_name(standards):
    """"C++98", "C++98 to C++14", or "C++98 or C++03" for two names of one standard, for a
    result's range of standards."""
    first, last = map(standard_name, standards)
    if first == last:
        return first
    same = len({lesson_data.standard_index(s) for s in standards}) == 1
    return f"{first} or {last}" if same else f"{first} to {last}"


def heading_anchor(heading):
    """The anchor GitHub gives a heading."""
    kept = "".join(c for c in heading.lower() if c.isalnum() or c in " -_")
    return kept.replace(" ", "-")


def experiment_heading(experiment):
    return f"{experiment.number}. {experiment.title}"


def commands_block(folder, flags_list):
    """The shell block of the lesson's commands for the experiment in FOLDER."""
    commands = lesson_data.lesson_commands(folder, flags_list)
    return fenced("sh", "".join(f"{command}\n" for command, _ in commands))


def experiment_section(experiment, source, found, default):
    edited = experiment.edited(source)
    opened, targets = link_line(edited, experiment.links, f"{experiment.number}-")
    diff = f"lesson/{experiment.name}/edit.diff"
    return "\n".join([
        f"## {experiment_heading(experiment)}\n",
        paragraphs(filled(experiment.shows, experiment, edited, found)),
        f"Its edit, [`{diff}`]({diff}):\n",
        fenced("diff", experiment.diff),
        wrapped(filled(f"**Guess before you open:** {experiment.guess}", experiment, edited,
                       found)),
        "Then run it:\n",
        commands_block(experiment.name, experiment.run_flags(default)),
        "Or see what the edited program does in your browser:\n",
        opened + f"[Step through it](doc/steps.html#{experiment.name})\n",
        results(experiment, edited, found),
        targets,
    ])


def choosing(choose, found, parts):
    """The rules of How to choose in two lists: those that the first part's experiments show by
    themselves, which end the first part, and the others, which end the last part, so that no
    rule gives an answer away before its experiment's guess."""
    first = parts[0][1]

    def in_first(rule):
        return all(experiment_named(found, name, "lesson/lesson.toml: how_to_choose") in first
                   for name in rule["shown_by"])
    return ([rule for rule in choose["rule"] if in_first(rule)],
            [rule for rule in choose["rule"] if not in_first(rule)])


def how_to_choose(choose, found, heading, intro, rules):
    """A section of How to choose: HEADING, INTRO, and each of RULES, then links to the
    experiments that show it, named by their folders without the number."""
    lines = []
    for rule in rules:
        shown = sorted((experiment_named(found, name, "lesson/lesson.toml: how_to_choose")
                        for name in rule["shown_by"]), key=lambda e: e.number)
        numbers = [f"[{e.number}]({anchor_of(e)})" for e in shown]
        experiments = "experiments " if len(numbers) > 1 else "experiment "
        links_to = experiments + " and ".join([", ".join(numbers[:-1]), numbers[-1]] if
                                              len(numbers) > 1 else numbers)
        lines.append(wrapped(f"- {rule['text'].strip()} ({links_to})", "  "))
    return "\n".join([f"## {heading}\n", paragraphs(intro), "".join(lines)])


def prose(data, key, found):
    """The lesson page's prose KEY, its references and main.cpp's values written."""
    where = f"{data.where}: {key}"
    lesson_data.check_prose(data[key], where)
    root = found[0].folder.parent.parent

    def value(match):
        if "@" not in match.group(1):
            raise lesson_data.DataError(f"{where}: {match.group(0)} is for an experiment")
        return traced_value(match.group(1), root, lesson_data.MAIN_KEY, lesson_data.MAIN_NAME)

    return lesson_data.PLACEHOLDER.sub(value, references(data[key], found))


def glossary_entry(term, found):
    parts = [f"### {term['term']}\n", paragraphs(prose(term, "text", found))]
    if "deeper" in term:
        parts += ["<details><summary>Going deeper</summary>\n",
                  paragraphs(prose(term, "deeper", found)), "</details>\n"]
    return "\n".join(parts)


def parts_of(data, found):
    """[(part, its experiments)]: each part of lesson.toml's `part` with the experiments from
    the one after the last part's `last` to its own `last` (the last part, to the end)."""
    parts, start = [], 0
    for index, part in enumerate(data["part"]):
        if index + 1 < len(data["part"]):
            last = experiment_named(found, part["last"], f"lesson/lesson.toml: part {index + 1}")
            end = found.index(last) + 1
        else:
            end = len(found)
        if end <= start:
            raise lesson_data.DataError(f"lesson/lesson.toml: part {index + 1} holds no experiment")
        parts.append((part, found[start:end]))
        start = end
    return parts


def contents_of(parts, choose, later):
    """The contents: each part's heading, then its experiments, the first part's ending with the
    section after its experiments, and the last part's with the rest of How to choose (if LATER,
    its rules, are any)."""
    lines = []
    for index, (part, shown) in enumerate(parts):
        heading = f"**[{part['heading']}](#{heading_anchor(part['heading'])})**"
        ending = choose["heading"] if index == 0 else (
            choose["more_heading"] if later and index == len(parts) - 1 else None)
        if ending:
            heading += f", then [{ending}](#{heading_anchor(ending)})"
        lines.append(heading + "\n")
        lines.append("".join(f"{e.number}. [{e.title}]({anchor_of(e)})\n" for e in shown))
    return "\n".join(lines)


def lesson_md(root):
    data = lesson_data.lesson(root)
    source = Path(root, "main.cpp").read_text(encoding="utf-8")
    found = lesson_data.experiments(root)
    default = data["build"]
    problems = lesson_data.syntax_problems(data, found)
    if problems:
        raise lesson_data.DataError("lesson/lesson.toml: " + "\n".join(problems))
    parts = parts_of(data, found)
    glossary = "\n".join(glossary_entry(term, found) for term in data["term"])
    choose = data["how_to_choose"]
    first_rules, later_rules = choosing(choose, found, parts)
    body = []
    for index, (part, shown) in enumerate(parts):
        body += [f"## {part['heading']}\n", paragraphs(prose(part, "intro", found))]
        body += [experiment_section(experiment, source, found, default) for experiment in shown]
        if index == 0:
            body.append(how_to_choose(choose, found, choose["heading"],
                                      prose(choose, "intro", found), first_rules))
        if index == len(parts) - 1 and later_rules:
            body.append(how_to_choose(choose, found, choose["more_heading"],
                                      prose(choose, "more_intro", found), later_rules))
    sections = [
        f"# {data['title']}\n",
        paragraphs(prose(data, "intro", found)),
        paragraphs(prose(data, "edits", found)),
        commands_block("NN-name", [default]),
        paragraphs(prose(data, "edits_after", found)),
        contents_of(parts, choose, later_rules),
        *body,
        f"## {data['debugger_heading']}\n",
        prose(data, "debugger", found).strip() + "\n",
        "<!-- generated: debugger-session -->\n<!-- end generated: debugger-session -->\n",
        paragraphs(prose(data, "debugger_after", found)),
        "## Glossary\n",
        glossary,
    ]
    return "\n".join(sections)


LESSON_HEADER = ("<!-- Generated by tools/generate.py from lesson/, doc/commands.toml,\n"
                 "     doc/exit-status.toml and main.cpp: edit those, not this. -->\n")


def outputs(root):
    return {"LESSON.md": LESSON_HEADER + lesson_md(root)}


def command_block(command):
    block = fenced(command.get("shell", "sh"), command["text"] + "\n")
    if "about" in command:
        block += "\n" + wrapped(command["about"].format(line=command.get("line")))
    return block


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


# The experiment that the manual page tells of, by its name, which a renumbering keeps.
BY_REFERENCE = "by-reference"


def man_by_reference(root):
    """What the manual page says the by-reference experiment prints, from its data."""
    experiment = experiment_named(lesson_data.experiments(root), BY_REFERENCE,
                                  "the manual page's by-reference experiment")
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
        "main-links": link_line(source, lesson_data.DEFAULT_LINKS, "main-")[0] + "\n" + wrapped(
            f"Compiler Explorer builds `main.cpp` with {links.COMPILER_NAME} at "
            f"`{lesson_data.DEFAULT_LINKS[0]}` and shows what it prints; change the code there, "
            "and it runs again."),
        "exit-status": exit_statuses_markdown(status),
        "man-report": man_report(status),
        "man-exit-status": man_exit_status(status),
        "man-by-reference": man_by_reference(root),
        "main-link-targets": link_line(source, lesson_data.DEFAULT_LINKS, "main-")[1],
        "lesson-summary": wrapped("- " + lesson_data.lesson(root)["readme_summary"].strip().replace(
            "{count}", number_word(len(lesson_data.experiments(root)))), "  "),
    }
    for command in commands:
        if command.get("step") != "run":
            found[f"command.{command['id']}"] = command_block(command)
    return found
