"""Traces the lesson again in a copy of the repository whose traces were made on another
machine, and fails unless every trace, error and the debugger session are left byte for byte
as they were.

    python3 tests/figures/unchanged_retrace.py COPY TRACE

COPY is emptied first; TRACE stands for lesson/trace.json in it. Another machine is stood for
by moving every address of the copy's traces and session by the same amount, as where the
stack lies differs from one machine to the next, by another path of the thread library in the
session, and by other quotes of the compiler in each error.
"""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import lesson_data  # noqa: E402
import repository  # noqa: E402

ADDRESS = re.compile(r"0x[0-9a-f]{8,}")
ELSEWHERE = 0x1000
# What else another machine's tools write: (the start of a file's name, text, the other
# machine's text).
OTHER_MACHINE = [("debugger-session", "/lib/x86_64-linux-gnu/", "/usr/lib64/"),
                 ("error", "\u2018", "'"), ("error", "\u2019", "'")]


def traced(copy):
    """The traces and errors that the lesson's catalogue names in COPY, and the session."""
    return sorted([*(copy / build["trace"]
                     for version in lesson_data.catalogue(copy)["versions"]
                     for build in version["builds"]),
                   copy / "lesson" / "debugger-session.json"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("copy", type=Path)
    parser.add_argument("trace", type=Path, help="the file that stands for lesson/trace.json")
    arguments = parser.parse_args()
    copy = arguments.copy.resolve()
    repository.copy_repository(ROOT, copy)
    shutil.copy(arguments.trace, copy / "lesson" / "trace.json")
    before = {}
    for path in traced(copy):
        text = ADDRESS.sub(lambda m: hex(int(m[0], 16) + ELSEWHERE), path.read_text("utf-8"))
        for name, here, there in OTHER_MACHINE:
            if path.name.startswith(name):
                text = text.replace(here, there)
        path.write_text(text, encoding="utf-8")
        before[path] = text
    # The traces and files alone: what update then checks of the data, other checks check.
    subprocess.run([sys.executable, str(copy / "tools" / "lesson_traces.py"), "update",
                    "--no-checks"],
                   check=True)
    changed = [path.relative_to(copy) for path in traced(copy)
               if path.read_text(encoding="utf-8") != before.get(path)]
    changed += [path.relative_to(copy) for path in before if not path.exists()]
    if changed:
        sys.exit("tracing the unchanged lesson again rewrote " + ", ".join(map(str, changed)))
    print(f"the {len(before)} traced files are as they were, addresses from another machine")


if __name__ == "__main__":
    main()
