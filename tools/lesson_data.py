"""The lesson's data, as the generator and the checks read it.

Each experiment is a folder lesson/NN-name/ (NN gives the order) holding:

  edit.diff        `git diff` of main.cpp: the edit the experiment makes
  experiment.toml  what the documents say of it:
    title        the heading, Markdown
    shows        one sentence: what it shows
    guess        the prompt a reader answers before opening the result
    explanation  a few lines of Markdown: why
    links        optional: the compiler options of each Compiler Explorer link
                 (default: one link, at -std=c++17)
    test_fails_with  optional: the first failure that the README's test command prints
                     after this edit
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
      flags      optional, with standards: the compiler flags it holds with

lesson/lesson.toml holds the lesson page's own prose, its glossary and the build traced by
default (`build`); doc/commands.toml and
doc/exit-status.toml say what they hold at their top.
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


class DataError(Exception):
    pass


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


class Experiment:
    def __init__(self, folder, diff_path=None, data_path=None):
        """The experiment of FOLDER, or of the given edit.diff and experiment.toml files."""
        self.folder = Path(folder)
        self.name = self.folder.name
        prefix = self.name.split("-", 1)[0]
        self.number = int(prefix) if prefix.isdigit() else None
        data_path = Path(data_path or self.folder / "experiment.toml")
        try:
            data = tomllib.loads(data_path.read_text(encoding="utf-8"))
        except (OSError, tomllib.TOMLDecodeError) as error:
            raise DataError(f"{data_path}: {error}") from error
        self.diff = Path(diff_path or self.folder / "edit.diff").read_text(encoding="utf-8")
        self.title = data["title"]
        self.shows = data["shows"]
        self.guess = data["guess"]
        self.explanation = data["explanation"].strip()
        self.links = data.get("links", DEFAULT_LINKS)
        self.test_fails_with = data.get("test_fails_with")
        self.figure = data.get("figure")
        self.results = data["result"]
        for build in data.get("build", []):
            if set(build) != {"name", "flags"}:
                raise DataError(f"{data_path}: each [[build]] has a name and flags, no more")
            standard_of(build["flags"], f"{data_path}: [[build]] {build['name']}")
        self.builds = [(build["name"], build["flags"]) for build in data.get("build", [])]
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
    return tomllib.loads(Path(path).read_text(encoding="utf-8"))


def traced_builds(root):
    """Each version that the traces show, as (folder, experiment or None, builds): main.cpp
    first, then each experiment. A build is (name, flags); the name is None for the one build
    of a version traced at lesson.toml's `build`, whose trace is trace.json."""
    default = [(None, lesson(root)["build"])]
    standard_of(default[0][1], f"{Path(root, 'lesson', 'lesson.toml')}: build")
    found = [(Path(root, "lesson"), None, default)]
    for experiment in experiments(root):
        found.append((experiment.folder, experiment, experiment.builds or default))
    return found


def commands(root):
    return read_toml(Path(root, "doc", "commands.toml"))["command"]


def exit_status(root):
    return read_toml(Path(root, "doc", "exit-status.toml"))


def lesson(root):
    return read_toml(Path(root, "lesson", "lesson.toml"))
