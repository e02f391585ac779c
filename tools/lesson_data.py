"""The lesson's data, as the generator and the checks read it.

Each experiment is a folder lesson/NN-name/ (NN gives the order) holding:

  edit.diff        `git diff` of main.cpp: the edit the experiment makes
  experiment.toml  what the documents say of it:
    title        the heading, Markdown
    shows        what it shows, and each piece of syntax that its diff brings in (the list
                 `syntax` of lesson.toml): the text before the diff, which gives no answer
    guess        the prompt a reader answers before opening the result
    [[choice]]   optional, one for each answer the guess offers at {choices}:
      says       the answer, as the guess words it
      prints     lines that follow each other in the output if it is the answer, or
      builds     true or false: whether the build succeeds if it is the answer
    explanation  a few lines of Markdown: why, in plain words
    deeper       optional: Markdown folded under "Going deeper": the exact rules, and where
                 each holds (the standard, a compiler, an ABI)
    links        optional: the compiler options of each Compiler Explorer link
                 (default: one link, at -std=c++17)
    test_fails_with  what the first failure that the README's test command prints after
                     this edit says (the compiler's first error, where the build stops), or
    test_passes      true, for an edit after which that command still passes
    warns        optional: the warning that every build of the edit gives, as GCC and Clang
                 name it (-Wsizeof-array-argument): the one warning the checks let through
    figure       optional: a figure of doc/ drawn from this experiment's trace, shown with
                 its result
    [[build]]    optional: the builds that tools/lesson_traces.py traces, each a choice of
                 the step-through page, its trace lesson/NN-name/trace.NAME.json
      name       a few words for the file name and the page's choice
      flags      the standard and flags that it builds with
                 (default: one build, lesson.toml's `build`, its trace trace.json)
    [[result]]   one for every build, and one for each range of standards with flags:
      prints     the whole output (standard output; nothing on stderr, status 0), or
      stops_at   the code on the line where the build stops with its first error
      standards  optional, with flags: ["c++FIRST", "c++LAST"], the range it holds for
      flags      optional, with standards: the compiler flags it holds with ([] for none)
      built      optional: the words that name the builds it holds for, where the lesson
                 says more than "Built at {range}" or "Every other build" (a library, a
                 compiler's option)
    [[ask]]      one or more: a question the step-through page asks, at the step where the
                 answer shows; the page's builder finds the answer in the trace (see Ask)
      at         the code of the line about to run when it is asked (not for "builds")
      run        optional: its Nth run (default 1)
      build      optional, with [[build]]s: the name of the one build it is asked in
      kind       "object" (the box of the object the line changes), "names" (the box that
                 the reference or pointer `of` names, or points at), "value" (`of` once the
                 line has run), "output" (the next line the program prints, or "nothing") or
                 "builds" (whether the build stops)
      of         for "value": NAME.val, or NAME.MEMBER for the size of a vector member; for
                 "names": the name of a reference or a pointer, or NAME.MEMBER for a pointer
                 member
      question   what the page asks
      [[ask.choice]]  two or more:
        says     a box's name, a value, a printed line, or "it builds" or "it stops"
        why      one sentence: why it is right, or the misconception it shows and the
                 experiment that shows that ({experiment:NAME}, or {program} for main.cpp's);
                 the page says "Right" or "Not this time" before it

The prose names no value, line or count by hand; the generator writes each from the data or
the trace, in place of
  {experiment:NAME}  a link to the experiment of folder NN-NAME, as "experiment N"
  {A}, {B}           the value the report gives each at the end
  {A@N}, {B@N}       its value in main after the Nth call of addToMe ({A@0}: before the first),
                     from the trace of the build at DEFAULT_LINKS (in lesson.toml, main.cpp's)
  {line}             the line where the build stops
  {range}            the standards of the result with a range, as "C++98 to C++14"
  {after}            the first standard after that range
  {choices}          the choices' answers, as "X or Y"
Standards (C++17), and names with digits such as x86-64, are written as they are.

lesson/lesson.toml holds the lesson page's own prose, its parts, its glossary, the build traced
by default (`build`), the questions the page asks in main.cpp's walk (`[[ask]]`, as above),
and, in its table how_to_choose, the sections that end the first part and the last: their
headings (heading, more_heading) and intros, and each rule's text and the experiments that show
it (shown_by: folder names without their NN-, so that a renumbering keeps them). A rule that
only the first part's experiments show ends the first part; the others end the last. Its list `syntax` names each piece of
syntax that a diff uses and where the lesson explains it (see syntax_problems).
doc/commands.toml and doc/exit-status.toml say what they hold at their top.

A comment on a line that a diff adds never gives the answer to the experiment's guess: it
states no value (`B is still 2`), says nothing of the caller's objects, and does not say
whether the program builds (see ANSWERING_COMMENTS).

The lesson's catalogue, catalogue(ROOT), written as lesson/index.json by tools/generate.py, is
what the tools and the checks read of the lesson's versions, main.cpp's and each experiment's:
each with its builds, each build's trace file and key on the step-through page, and the tests
that each implies (see catalogue). experiments(ROOT) is the one place that finds the
experiments' folders.
"""

import copy
import functools
import json
import os
import re
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import steps_comments  # noqa: E402

TOOLCHAINS = Path(__file__).resolve().parent.parent / "data" / "toolchains.json"
# The standards, oldest first, each the -std= names GCC and Clang accept for it, its final
# name first: the one list of them, data/toolchains.json.
STANDARDS = json.loads(TOOLCHAINS.read_text(encoding="utf-8"))["standards"]
DEFAULT_LINKS = ["-std=c++17"]


REPOSITORY = Path(__file__).resolve().parent.parent


# An experiment's folder, lesson/NN-name: its number, and its name, which a renumbering keeps.
EXPERIMENT_FOLDER = re.compile(r"(\d\d)-([a-z0-9+-]+)")


class DataError(Exception):
    pass


class MissingKey(DataError, KeyError):
    def __str__(self):
        return self.args[0]


class Table(dict):
    """A table of a data file, which names the file and the key when a key it lacks is read."""

    def __init__(self, items, where):
        super().__init__(items)
        self.where = where

    def __missing__(self, key):
        raise MissingKey(f"{self.where}: missing key {key!r}")


def tables(value, where):
    """VALUE, as tomllib reads it, with each table a Table that names WHERE it is."""
    if isinstance(value, dict):
        return Table({k: tables(v, f"{where}, {k}") for k, v in value.items()}, where)
    if isinstance(value, list):
        return [tables(v, f"{where} {i + 1}") for i, v in enumerate(value)]
    return value


PLACEHOLDER = re.compile(r"\{(experiment:[a-z0-9+-]+|[AB](?:@\d)?|line|range|after|choices)\}")
# Digits joined to a name (C++17, x86-64, C4239, /W4) are no value; nor are these, which stand
# apart: a defect report, a section of the standard, and a compiler's or a tool's version.
NAMED = re.compile(r"CWG \d+|\[[a-z.]+\]/\d+|(?:GCC|Clang|g\+\+|clang\+\+|CMake|Visual Studio) "
                   r"\d+(?:\.\d+)*(?: to \d+)?|version \d+(?:\.\d+)*")


def hand_numbers(text):
    """The numbers TEXT states by hand: outside code spans, link targets, placeholders and
    names with digits."""
    kept = re.sub(r"`[^`]*`|\]\([^)]*\)|" + PLACEHOLDER.pattern, " ", text)
    return re.findall(r"(?<![\w+\-/.])\d+(?:\.\d+)*(?![\w+\-])", NAMED.sub(" ", kept))


def check_prose(text, where):
    """Fails on a value stated by hand, or a placeholder that the generator does not fill."""
    numbers = hand_numbers(text)
    if numbers:
        raise DataError(f"{where} states {', '.join(numbers)} by hand: write each value from "
                        "the data ({A}, {B@1}, {line}, {range}, {experiment:NAME})")
    unknown = [m for m in re.findall(r"\{[^{}\s]*\}", re.sub(r"`[^`]*`", "", text))
               if not PLACEHOLDER.fullmatch(m)]
    if unknown:
        raise DataError(f"{where}: {', '.join(unknown)} is no placeholder the generator fills")


def standard_index(name):
    """The position of a standard in STANDARDS, from any name -std= takes for it."""
    for index, spellings in enumerate(STANDARDS):
        if name in spellings:
            return index
    raise DataError(f"{name} is not a standard known here")


def standard_of(flags, where):
    """The standard that FLAGS, a build's flags, name with their one -std=."""
    named = [flag[len("-std="):] for flag in flags if flag.startswith("-std=")]
    if len(named) != 1:
        raise DataError(f"{where}: flags {flags} name {len(named)} standards, not one")
    standard_index(named[0])
    return named[0]


ASK_KINDS = ("object", "names", "value", "output", "builds")
BUILDS_SAYS = ("it builds", "it stops")
# In the page's questions, {program} names main.cpp's walk besides the lesson's placeholders.
PROGRAM = "{program}"


class Ask:
    """A question of the step-through page, from an [[ask]] table at WHERE (see the module's
    docstring); BUILDS are the names of its version's [[build]]s."""

    def __init__(self, data, where, builds):
        self.where = where
        self.kind = data["kind"]
        if self.kind not in ASK_KINDS:
            raise DataError(f"{where}: kind {self.kind!r} is none of {', '.join(ASK_KINDS)}")
        self.at = data.get("at")
        if (self.at is None) != (self.kind == "builds"):
            raise DataError(f"{where}: `at`, the line it is asked at, is given for every kind "
                            "but \"builds\", and only then")
        self.run = data.get("run", 1)
        if not isinstance(self.run, int) or self.run < 1:
            raise DataError(f"{where}: run {self.run!r} is not 1 or more")
        self.build = data.get("build")
        if self.build is not None and self.build not in builds:
            raise DataError(f"{where}: build {self.build!r} is none of its [[build]]s "
                            f"{builds}")
        self.of = data.get("of")
        if (self.of is not None) != (self.kind in ("value", "names")):
            raise DataError(f"{where}: `of` names what a \"value\" or a \"names\" question asks "
                            "about, and is given only for one")
        shape = r"[A-Za-z_]\w*\.[A-Za-z_]\w*" if self.kind == "value" else \
            r"[A-Za-z_]\w*(\.[A-Za-z_]\w*)?"
        if self.of is not None and not re.fullmatch(shape, self.of):
            raise DataError(f"{where}: of {self.of!r} is not NAME.val or NAME.MEMBER"
                            + ("" if self.kind == "value" else ", or NAME"))
        self.question = data["question"]
        check_prose(self.question.replace(PROGRAM, ""), f"{where}: question")
        self.choices = data.get("choice", [])
        if len(self.choices) < 2:
            raise DataError(f"{where}: {len(self.choices)} choices; a question offers two or "
                            "more, the misconception's answer among them")
        said = [choice["says"] for choice in self.choices]
        if len(set(said)) != len(said):
            raise DataError(f"{where}: two choices say the same: {said}")
        for choice in self.choices:
            if not str(choice.get("why", "")).strip():
                raise DataError(f"{where}: the choice {choice['says']!r} has no `why`: each "
                                "choice says why it is right, or which misconception it shows")
            check_prose(choice["why"].replace(PROGRAM, ""),
                        f"{where}: the why of {choice['says']!r}")
            if re.match(r"(Right|Wrong|Not this time)\b", choice["why"]):
                raise DataError(f"{where}: the why of {choice['says']!r} begins with its verdict;"
                                " the page says Right or Not this time before the why")
        if self.kind == "builds" and sorted(said) != sorted(BUILDS_SAYS):
            raise DataError(f"{where}: a \"builds\" question's choices are "
                            f"{' and '.join(BUILDS_SAYS)}, not {said}")


def asks(data, where, builds=()):
    """The questions of DATA, a version's data file read at WHERE: one or more."""
    found = [Ask(each, f"{where}: [[ask]] {number}", list(builds))
             for number, each in enumerate(data.get("ask", []), 1)]
    if not found:
        raise DataError(f"{where}: no [[ask]]: the step-through page asks at least one question "
                        "in each walk")
    unasked = [build for build in builds
               if not any(ask.build in (None, build) for ask in found)]
    if unasked:
        raise DataError(f"{where}: no [[ask]] for the build(s) {', '.join(unasked)}: the "
                        "step-through page asks at least one question in each walk, and a "
                        "question with `build` is asked in that build's alone")
    return found


# What a comment on a line that an edit adds must not say, as it would give the answer away,
# each with the reason a failure names.
ANSWERING_COMMENTS = [
    (re.compile(r"\b[A-Za-z_]\w* (?:becomes|is still) -?\d+\b"), "states a value"),
    (re.compile(r"\bcaller", re.I), "says what a line does to the caller's object"),
    (re.compile(r"\b(?:build|builds|built|error|refuses?)\b", re.I), "says whether it builds"),
]


def added_lines(diff):
    """The lines that DIFF adds, without their +."""
    return [line[1:] for line in diff.splitlines()
            if line.startswith("+") and not line.startswith("+++")]


def answering_comments(diff):
    """The problems of the comments on the lines that DIFF adds."""
    found = []
    for line in added_lines(diff):
        comment = line.partition("//")[2].strip()
        for pattern, reason in ANSWERING_COMMENTS:
            if comment and pattern.search(comment):
                found.append(f"the comment `// {comment}` {reason}, which gives the answer away")
    return found


class Experiment:
    def __init__(self, folder, diff_path=None, data_path=None):
        """The experiment of FOLDER, or of the given edit.diff and experiment.toml files."""
        self.folder = Path(folder)
        self.name = self.folder.name
        folder_name = EXPERIMENT_FOLDER.fullmatch(self.name)
        self.number = int(folder_name[1]) if folder_name else None
        where = data_path or self.folder / "experiment.toml"
        data = read_toml(where)
        self.diff = Path(diff_path or self.folder / "edit.diff").read_text(encoding="utf-8")
        self.title = data["title"]
        self.shows = data["shows"]
        self.guess = data["guess"]
        self.explanation = data["explanation"].strip()
        self.deeper = data.get("deeper", "").strip()
        self.choices = data.get("choice", [])
        self.links = data.get("links", DEFAULT_LINKS)
        self.test_passes = data.get("test_passes", False) is True
        self.test_fails_with = None if self.test_passes else data["test_fails_with"]
        self.figure = data.get("figure")
        self.warns = data.get("warns")
        self.results = data["result"]
        for build in data.get("build", []):
            if set(build) != {"name", "flags"}:
                raise DataError(f"{where}: each [[build]] has a name and flags, no more")
            standard_of(build["flags"], f"{where}: [[build]] {build['name']}")
        self.builds = [(build["name"], build["flags"]) for build in data.get("build", [])]
        self.asks = asks(data, where, [name for name, _ in self.builds])
        everywhere = [r for r in self.results if "standards" not in r]
        if len(everywhere) != 1:
            raise DataError(f"{self.name}: {len(everywhere)} results for every other build, "
                            "not one")
        for result in self.results:
            if ("prints" in result) == ("stops_at" in result):
                raise DataError(f"{self.name}: a result needs one of prints and stops_at")
            if ("standards" in result) != ("flags" in result):
                raise DataError(f"{self.name}: a range of standards comes with its flags")
        for field in ("title", "shows", "guess", "explanation", "deeper"):
            check_prose(getattr(self, field), f"{where}: {field}")
        for result in self.results:
            check_prose(result.get("built", ""), f"{where}: result, built")
        for choice in self.choices:
            check_prose(choice["says"], f"{where}: choice")
        for problem in answering_comments(self.diff):
            raise DataError(f"lesson/{self.name}/edit.diff: {problem}")
        if ("{choices}" in self.guess) != bool(self.choices):
            raise DataError(f"{where}: the guess must offer {{choices}} exactly when it "
                            "has choices")
        if self.choices and not [c for c in self.choices if self.is_answer(c)]:
            raise DataError(f"{where}: the guess offers "
                            f"{' or '.join(c['says'] for c in self.choices)}, "
                            "and none of them is what the program does")

    def everywhere(self):
        """The result of every build that no range names."""
        return next(r for r in self.results if "standards" not in r)

    def is_answer(self, choice):
        result = self.everywhere()
        if "builds" in choice:
            return choice["builds"] == ("prints" in result)
        return "prints" in result and ("\n" + choice["prints"].strip("\n") + "\n"
                                       in "\n" + result["prints"])

    def final_value(self, name):
        """What the report says NAME holds at the end."""
        lines = self.everywhere().get("prints", "").splitlines()
        found = [line.rsplit(" ", 1)[1] for line in lines
                 if line.startswith(f"The final value of {name} is ")]
        if len(found) != 1:
            raise DataError(f"{self.name}: {{{name}}}, but it prints no final value of {name}")
        return found[0]

    def result_for(self, standard, flags):
        """The result stated for a build at STANDARD (any -std= name) with FLAGS."""
        index = standard_index(standard)
        for result in self.results:
            if "standards" in result and result["flags"] == list(flags):
                first, last = map(standard_index, result["standards"])
                if first <= index <= last:
                    return result
        return self.everywhere()

    def run_flags(self, default):
        """The flags of each build the lesson gives a command for, in order: each build the page
        walks (DEFAULT, lesson.toml's `build`, where the data names none), then the oldest
        standard of each range of standards that the answer speaks of, which every compiler
        knows."""
        found = [list(flags) for _, flags in self.builds] or [list(default)]
        for result in self.results:
            if "standards" in result:
                found.append([f"-std={result['standards'][0]}", *result["flags"]])
        return [list(f) for f in dict.fromkeys(tuple(f) for f in found)]

    def edited(self, source):
        """SOURCE, the text of main.cpp, with this experiment's edit applied by git apply."""
        try:
            return apply_diff(self.diff, source)
        except DataError as error:
            raise DataError(f"lesson/{self.name}/edit.diff: {error}") from error


# The commands that the lesson gives for an experiment, in order: make its edit, build and run
# it (once for each of its builds), and undo the edit. FOLDER is the experiment's folder, NN-name.
APPLY = "git apply lesson/{folder}/edit.diff"
BUILD_AND_RUN = "c++ {flags} main.cpp -o pass-by-value && ./pass-by-value"
UNDO = "git checkout main.cpp"


def lesson_commands(folder, flags_list):
    """[(command, flags of its build or None)] for the experiment in FOLDER, built with each
    of FLAGS_LIST."""
    builds = [(BUILD_AND_RUN.format(flags=" ".join(flags)), flags) for flags in flags_list]
    return [(APPLY.format(folder=folder), None), *builds, (UNDO, None)]


def git_apply(diff, source):
    """(edited text, git's messages) of SOURCE with DIFF applied by `git apply`."""
    with tempfile.TemporaryDirectory() as work:
        Path(work, "main.cpp").write_text(source, encoding="utf-8")
        Path(work, "edit.diff").write_text(diff, encoding="utf-8")
        # Outside any repository, git apply patches the files under its working directory.
        environment = {**os.environ, "GIT_CEILING_DIRECTORIES": str(Path(work).parent)}
        applied = subprocess.run([os.environ.get("GIT", "git"), "apply", "--verbose",
                                  "edit.diff"], cwd=work, env=environment,
                                 capture_output=True, encoding="utf-8")
        if applied.returncode != 0:
            raise DataError(f"git apply refuses the diff:\n{applied.stderr}")
        return Path(work, "main.cpp").read_text(encoding="utf-8"), applied.stderr


def apply_diff(diff, source):
    return git_apply(diff, source)[0]


def experiments(root):
    """Each experiment, in order: the one place that finds their folders, lesson/NN-name/."""
    folders = sorted(p for p in Path(root, "lesson").iterdir()
                     if p.is_dir() and EXPERIMENT_FOLDER.fullmatch(p.name))
    found = [Experiment(folder) for folder in folders]
    numbers = [experiment.number for experiment in found]
    if numbers != list(range(1, len(found) + 1)):
        raise DataError(f"the experiments are numbered {numbers}, not 1 to {len(found)}")
    return found


def syntax_problems(data, found):
    """Where the lesson uses a piece of syntax before it explains it. DATA is lesson.toml; each
    entry of its `syntax` has a `token` (a regular expression over the code of the lines that a
    diff adds), `in` (the folder name, without its NN-, of the experiment that explains it) and
    `says` (words of that explanation, in that experiment's shows: the text the lesson gives
    before its diff). FOUND is the experiments, in order. A token used by an experiment's diff
    before the one that explains it fails, and so does an explanation that does not hold its
    words before its diff, whether it says them after it (in its guess or its answer) or not."""
    problems = []
    flat = lambda text: " ".join(text.split())
    for entry in data.get("syntax", []):
        token = re.compile(entry["token"])
        explaining = [e for e in found if e.name.split("-", 1)[1] == entry["in"]]
        if len(explaining) != 1:
            problems.append(f"syntax {entry['token']!r}: no experiment lesson/NN-{entry['in']}")
            continue
        where = explaining[0]
        if entry["says"] not in flat(where.shows):
            later = entry["says"] in flat(" ".join([where.guess, where.explanation]))
            problems.append(
                f"syntax {entry['token']!r}: experiment {where.name} explains it only after its "
                f"diff, in its guess or answer: say {entry['says']!r} in its shows, before the diff"
                if later else
                f"syntax {entry['token']!r}: experiment {where.name} does not say "
                f"{entry['says']!r} before its diff, in its shows")
        for experiment in found:
            if experiment.number >= where.number:
                break
            code = [line.partition("//")[0] for line in added_lines(experiment.diff)]
            used = next((line.strip() for line in code if token.search(line)), None)
            if used:
                problems.append(f"experiment {experiment.name} uses {entry['token']!r} in "
                                f"`{used}`, which no sentence before it explains: experiment "
                                f"{where.name} does")
    return problems


def read_toml(path):
    """The data file PATH, whose tables name it, as the repository does where it is in it, when
    a key they lack is read."""
    path = Path(path)
    try:
        where = path.resolve().relative_to(REPOSITORY).as_posix()
    except ValueError:
        where = str(path)
    try:
        return tables(tomllib.loads(path.read_text(encoding="utf-8")), where)
    except (OSError, tomllib.TOMLDecodeError) as error:
        raise DataError(f"{where}: {error}") from error


INDEX = "lesson/index.json"
MAIN_KEY, MAIN_NAME, MAIN_TITLE = "program", "main.cpp", "The program as it is"
BROWSER_GROUPS = "tests/browser/groups.json"
# The compilers that the experiments check builds each experiment with.
EXPERIMENT_COMPILERS = ("g++", "clang++")


def trace_file(folder, build_name, stops):
    """Where the trace of a build of the version in FOLDER is: trace.json, or trace.NAME.json
    for a named build; error.json (error.NAME.json) for one that stops."""
    stem = "error" if stops else "trace"
    return f"{folder}/{stem}.{build_name}.json" if build_name else f"{folder}/{stem}.json"


def build_key(version_key, build_name):
    return f"{version_key}-{build_name}" if build_name else version_key


def catalogue(root):
    """The lesson's catalogue, made once a process for each ROOT (see made_catalogue), as a
    copy that the caller may change."""
    return copy.deepcopy(made_catalogue(str(Path(root).resolve())))


@functools.lru_cache(maxsize=None)
def made_catalogue(root):
    """The lesson's catalogue: {"versions": [...]}, main.cpp's version first, then each
    experiment's, as lesson/index.json holds it. A version has its key on the step-through
    page ("program", or the folder's name), folder, number (0 for main.cpp), name ("main.cpp",
    or the folder's name without its NN-, which a renumbering keeps), title, data and diff
    files (None for main.cpp), links, figure, the ranges of standards its results name (each
    {"standards": [first, last], "flags": [...]}), builds, and the tests it implies. A build has
    its key on the page (the version's, then -NAME for a named [[build]]), name (None for the
    default build, lesson.toml's `build`), flags, trace file (see trace_file), whether it
    stops, what the data says it prints or the code where it stops, whether its source has
    comments that tools/steps_comments.py checks, and the tests it implies. Tests are
    {preset: [test name or shell pattern]}: what .ci/check-reports requires the preset to
    pass, and the CMake of the checks makes; and so are the catalogue's wrongInputs, those
    that the kinds of its versions imply (see WRONG_INPUTS)."""
    root = Path(root)
    default = [(None, lesson(root)["build"])]
    standard_of(default[0][1], "lesson/lesson.toml: build")
    groups = json.loads((root / BROWSER_GROUPS).read_text(encoding="utf-8"))
    main_source = (root / "main.cpp").read_text(encoding="utf-8")
    report = {"prints": exit_status(root)["report"].lstrip("\n")}
    versions = [version_entry(MAIN_KEY, "lesson", 0, MAIN_NAME, MAIN_TITLE, None,
                              DEFAULT_LINKS, None, default, lambda flags: report,
                              main_source, groups)]
    for experiment in experiments(root):
        def result(flags, experiment=experiment):
            standard = standard_of(flags, experiment.name)
            return experiment.result_for(standard, [f for f in flags if not f.startswith("-std=")])
        versions.append(version_entry(
            experiment.name, f"lesson/{experiment.name}", experiment.number,
            EXPERIMENT_FOLDER.fullmatch(experiment.name)[2], experiment.title, experiment,
            experiment.links, experiment.figure, experiment.builds or default, result,
            experiment.edited(main_source), groups))
    return {"versions": versions, "wrongInputs": wrong_inputs(versions)}


# The wrong inputs that each kind of version implies, by preset: those that show a check fails
# on that kind, which a lesson with one of them must have, whatever CMake and data/wrong-inputs
# list (each writes the other's list, so they cannot say what it must hold).
WRONG_INPUTS = {
    "an experiment": {"experiments": [
        "experiments.FailsOnAValueWrittenByHand", "experiments.FailsOnAnUnknownPlaceholder",
        "experiments.FailsOnAnEditThatIsNotFormatted", "experiments.FailsOnAHunkThatMoves"],
        "documents": ["documents.Generated.FailsNamingAMissingKey",
                      "documents.LinksResolve.FailsOnADeadWalk"]},
    "a build of an experiment that runs": {"experiments": [
        "experiments.FailsOnAWrongOutput", "experiments.FailsOnAWarning",
        "experiments.FailsOnAWrongFirstFailure", "experiments.FailsOnATextAfterTheFirstFailure"]},
    "a build that stops": {
        "experiments": ["experiments.FailsOnAWrongLine", "experiments.FailsOnALineOneOff",
                        "experiments.FailsOnAStoppedBuildShownTwice"],
        "figures": ["figures.TracesUnchanged.FailsOnAWrongErrorLine",
                    "figures.TraceAgreesWithData.FailsOnAnotherStop"],
        "browser": ["browser.FailsOnABuildErrorBeforeItsGuess"]},
    "a result for a range of standards": {
        "experiments": ["experiments.FailsOnARangeOneStandardTooWide"]},
    "a program that prints its copies": {
        "figures": ["figures.TraceAgreesWithData.FailsOnACopyLeftOut"]},
    "a program that prints its deaths": {
        "figures": ["figures.TraceAgreesWithData.FailsOnADeathLeftOut"]},
    "more than one Compiler Explorer link": {
        "documents": ["documents.Generated.FailsOnAStaleSecondLink"]},
}


def wrong_inputs(versions):
    """{preset: [test]}: the wrong inputs that the kinds of VERSIONS imply (WRONG_INPUTS)."""
    experiments = [v for v in versions if v["diff"]]
    builds = [b for v in experiments for b in v["builds"]]
    printed = "".join(b.get("prints", "") for b in builds)
    present = {
        "an experiment": experiments,
        "a build of an experiment that runs": [b for b in builds if not b["stops"]],
        "a build that stops": [b for b in builds if b["stops"]],
        "a result for a range of standards": [v for v in experiments if v["ranges"]],
        "a program that prints its copies": "copied a Number holding" in printed,
        "a program that prints its deaths": "destroyed a Number holding" in printed,
        "more than one Compiler Explorer link": [v for v in versions if len(v["links"]) > 1],
    }
    implied = {}
    for kind, tests in WRONG_INPUTS.items():
        if present[kind]:
            for preset, names in tests.items():
                implied.setdefault(preset, []).extend(names)
    return implied


def version_entry(key, folder, number, name, title, experiment, links, figure, builds, result,
                  source, groups):
    """One version of the catalogue; RESULT(flags) is the data's result for a build."""
    builds_made = []
    comments = steps_comments.claimed(source.splitlines())
    for build_name, flags in builds:
        expected = result(flags)
        stops = "stops_at" in expected
        made = {"key": build_key(key, build_name), "name": build_name, "flags": list(flags),
                "trace": trace_file(folder, build_name, stops), "stops": stops}
        if stops:
            made["stopsAt"] = expected["stops_at"]
        else:
            made["prints"] = expected["prints"]
        made["comments"] = comments and not stops
        figures = [f"figures.TraceAgreesWithData.{made['key']}"]
        if made["comments"]:
            figures.append(f"figures.Comments.{made['key']}")
        browser = [f"browser.{made['key']}.{group}"
                   for group in groups["stopped" if stops else "traced"]]
        if not stops:
            browser.append(f"browser.memory.{made['key']}")
        made["tests"] = {"figures": figures, "browser": browser}
        builds_made.append(made)
    tests = {}
    if experiment:
        tests["experiments"] = [f"experiments.{key}.{test}" for test in (
            "GitApplies", "Formatted", *(f"{c}.*" for c in EXPERIMENT_COMPILERS),
            "LearnerTests")]
        tests["documents"] = [f"documents.LessonCommands.{key}"]
    ranges = [{"standards": list(r["standards"]), "flags": list(r["flags"])}
              for r in (experiment.results if experiment else []) if "standards" in r]
    return {"key": key, "folder": folder, "number": number, "name": name, "title": title,
            "data": f"{folder}/experiment.toml" if experiment else None,
            "diff": f"{folder}/edit.diff" if experiment else None,
            "links": list(links), "figure": figure, "ranges": ranges, "builds": builds_made,
            "tests": tests}


def version_named(found, name):
    """The version of the catalogue FOUND that NAME names: its key (a folder's name, or
    "program"), its name ("main.cpp", or a folder's name without NN-)."""
    for version in found["versions"]:
        if name in (version["key"], version["name"]):
            return version
    known = [v["key"] for v in found["versions"]]
    raise DataError(f"no version of the lesson is named {name}: its versions are {known}")


def built(found, key):
    """(version, build) of the catalogue FOUND whose build has the key KEY."""
    for version in found["versions"]:
        for build in version["builds"]:
            if build["key"] == key:
                return version, build
    known = [b["key"] for v in found["versions"] for b in v["builds"]]
    raise DataError(f"no build of the lesson has the key {key}: its builds are {known}")


INDEX_NOTE = ("Generated by tools/generate.py from lesson/, main.cpp and "
              "tests/browser/groups.json (tools/lesson_data.py, catalogue): edit those, not this.")


def outputs(root):
    """lesson/index.json, for tools/generate.py: the catalogue, a build a line."""
    found = catalogue(root)
    compact = lambda value: json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    versions = []
    for version in found["versions"]:
        head = compact({k: v for k, v in version.items() if k != "builds"})
        builds = ",\n".join("  " + compact(build) for build in version["builds"])
        versions.append(f'{head[:-1]},"builds":[\n{builds}\n]}}')
    text = ('{"generated":' + compact(INDEX_NOTE) + ',"versions":[\n'
            + ",\n".join(versions) + '\n],\n"wrongInputs":' + compact(found["wrongInputs"])
            + "}\n")
    return {INDEX: text}



def commands(root):
    return read_toml(Path(root, "doc", "commands.toml"))["command"]


def exit_status(root):
    return read_toml(Path(root, "doc", "exit-status.toml"))


def lesson(root):
    return read_toml(Path(root, "lesson", "lesson.toml"))


def program_asks(root, data_path=None):
    """The questions the step-through page asks in main.cpp's walk, from lesson/lesson.toml or
    the file DATA_PATH."""
    where = Path(data_path or Path(root, "lesson", "lesson.toml"))
    return asks(read_toml(where), where.as_posix())
