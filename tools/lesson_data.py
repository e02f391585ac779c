"""The lesson's data, as the generator and the checks read it.

Each experiment is a folder lesson/NN-name/ (NN gives the order) holding:

  edit.diff        `git diff` of main.cpp: the edit the experiment makes
  experiment.toml  what the documents say of it:
    title        the heading, Markdown
    shows        one sentence: what it shows
    guess        the prompt a reader answers before opening the result
    explanation  a few lines of Markdown: why
    deeper       optional: Markdown, the exact detail a beginner does not need first, shown
                 folded as "Going deeper"
    links        optional: the compiler options of each Compiler Explorer link
                 (default: one link, at -std=c++17)
    test_fails_with  what the first failure that the README's test command prints after
                     this edit says (the compiler's first error, where the build stops), or
    test_passes      true, for an edit after which that command still passes
    [[result]]   one for every build, and one for each range of standards with flags:
      prints     the whole output (standard output; nothing on stderr, status 0), or
      stops_at   the code on the line where the build stops with its first error
      standards  optional, with flags: ["c++FIRST", "c++LAST"], the range it holds for
      flags      optional, with standards: the compiler flags it holds with ([] for none)

In guess, explanation and deeper, {experiment:NAME} stands for a link to the experiment whose
folder is NN-NAME, written with its number.

lesson/lesson.toml holds the lesson page's own prose and its glossary, and, in its table
how_to_choose, the section after the experiments: its heading, and each rule's text and the
experiments that show it (shown_by: folder names without their NN-, so that a renumbering keeps
them); doc/commands.toml and doc/exit-status.toml say what they hold at their top.
"""

import json
import os
import subprocess
import tempfile
import tomllib
from pathlib import Path

TOOLCHAINS = Path(__file__).resolve().parent.parent / "tests" / "toolchains.json"
# The standards, oldest first, each the -std= names GCC and Clang accept for it, its final
# name first: the one list of them, tests/toolchains.json.
STANDARDS = json.loads(TOOLCHAINS.read_text(encoding="utf-8"))["standards"]
DEFAULT_LINKS = ["-std=c++17"]


REPOSITORY = Path(__file__).resolve().parent.parent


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


def standard_index(name):
    """The position of a standard in STANDARDS, from any name -std= takes for it."""
    for index, spellings in enumerate(STANDARDS):
        if name in spellings:
            return index
    raise DataError(f"{name} is not a standard known here")


class Experiment:
    def __init__(self, folder, diff_path=None, data_path=None):
        """The experiment of FOLDER, or of the given edit.diff and experiment.toml files."""
        self.folder = Path(folder)
        self.name = self.folder.name
        prefix = self.name.split("-", 1)[0]
        self.number = int(prefix) if prefix.isdigit() else None
        data = read_toml(data_path or self.folder / "experiment.toml")
        self.diff = Path(diff_path or self.folder / "edit.diff").read_text(encoding="utf-8")
        self.title = data["title"]
        self.shows = data["shows"]
        self.guess = data["guess"]
        self.explanation = data["explanation"].strip()
        self.deeper = data.get("deeper", "").strip()
        self.links = data.get("links", DEFAULT_LINKS)
        self.test_passes = data.get("test_passes", False) is True
        self.test_fails_with = None if self.test_passes else data["test_fails_with"]
        self.results = data["result"]
        everywhere = [r for r in self.results if "standards" not in r]
        if len(everywhere) != 1:
            raise DataError(f"{self.name}: {len(everywhere)} results for every other build, "
                            "not one")
        for result in self.results:
            if ("prints" in result) == ("stops_at" in result):
                raise DataError(f"{self.name}: a result needs one of prints and stops_at")
            if ("standards" in result) != ("flags" in result):
                raise DataError(f"{self.name}: a range of standards comes with its flags")

    def result_for(self, standard, flags):
        """The result stated for a build at STANDARD (any -std= name) with FLAGS."""
        index = standard_index(standard)
        for result in self.results:
            if "standards" in result and result["flags"] == list(flags):
                first, last = map(standard_index, result["standards"])
                if first <= index <= last:
                    return result
        return next(r for r in self.results if "standards" not in r)

    def edited(self, source):
        """SOURCE, the text of main.cpp, with this experiment's edit applied by git apply."""
        return apply_diff(self.diff, source)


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
    folders = sorted(p for p in Path(root, "lesson").iterdir()
                     if p.is_dir() and p.name[:2].isdigit())
    found = [Experiment(folder) for folder in folders]
    numbers = [experiment.number for experiment in found]
    if numbers != list(range(1, len(found) + 1)):
        raise DataError(f"the experiments are numbered {numbers}, not 1 to {len(found)}")
    return found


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


def commands(root):
    return read_toml(Path(root, "doc", "commands.toml"))["command"]


def exit_status(root):
    return read_toml(Path(root, "doc", "exit-status.toml"))


def lesson(root):
    return read_toml(Path(root, "lesson", "lesson.toml"))
