#!/usr/bin/env python3
"""Writes and checks README.md's "Open in Compiler Explorer" links.

A link is `[Open in Compiler Explorer](https://godbolt.org/clientstate/STATE)`, or
`[Open in Compiler Explorer with `OPTIONS`](...)`, where STATE is Compiler Explorer's client
state, JSON, zlib-deflated and base64-encoded (URL-safe alphabet): one C++ session holding a
source, a compiler and an execution pane, both with OPTIONS (DEFAULT_OPTIONS if the link
names none). The link under "## Run it with nothing installed" holds main.cpp; each link in
"## Try it" holds main.cpp with the experiment whose diff comes before it applied, and each
experiment has one at least.

Usage:
  compiler_explorer.py write README SOURCE   rewrites every link's STATE from SOURCE
  compiler_explorer.py check README SOURCE   fails unless every link holds what it should
"""

import base64
import json
import re
import sys
import zlib
from pathlib import Path

import try_it

COMPILER = "g132"  # Compiler Explorer's id of GCC 13.2
DEFAULT_OPTIONS = "-std=c++17"
LINK = re.compile(r"\[Open in Compiler Explorer(?: with `(?P<options>[^`]+)`)?\]"
                  r"\(https://godbolt\.org/clientstate/(?P<state>[A-Za-z0-9_=-]*)\)")
PROGRAM_SECTION = "## Run it with nothing installed"


class LinkError(Exception):
    pass


def encode(source, options):
    state = {"sessions": [{
        "id": 1,
        "language": "c++",
        "source": source,
        "compilers": [{"id": COMPILER, "options": options}],
        "executors": [{"compiler": {"id": COMPILER, "libs": [], "options": options}}],
    }]}
    packed = zlib.compress(json.dumps(state, separators=(",", ":")).encode("utf-8"), 9)
    return base64.urlsafe_b64encode(packed).decode("ascii")


def decode(state):
    data = base64.urlsafe_b64decode(state)
    if data[:1] == b"\x78":  # a zlib stream; plain JSON starts with "{"
        data = zlib.decompress(data)
    return json.loads(data)


def section_span(readme, heading):
    start = readme.find(f"\n{heading}\n")
    if start < 0:
        raise LinkError(f'no "{heading}" section')
    end = readme.find("\n## ", start + 1)
    return start, len(readme) if end < 0 else end


def expected_links(readme, source):
    """Each link's match and the source it must hold."""
    start, end = section_span(readme, PROGRAM_SECTION)
    program_links = list(LINK.finditer(readme, start, end))
    if len(program_links) != 1:
        raise LinkError(f'"{PROGRAM_SECTION}" holds {len(program_links)} links, not one')
    wanted = [(program_links[0], source)]

    names = [experiment.name for experiment in try_it.experiments(readme)]
    start, end = section_span(readme, try_it.HEADING)
    diffs = [m.start() for m in re.finditer(r"^```diff$", readme[start:end], re.M)]
    if len(diffs) != len(names):
        raise LinkError(f"Try it has {len(diffs)} ```diff blocks and {len(names)} experiments")
    bounds = [start + at for at in diffs] + [end]
    for index, name in enumerate(names):
        links = list(LINK.finditer(readme, bounds[index], bounds[index + 1]))
        if not links:
            raise LinkError(f"experiment {name} has no Compiler Explorer link")
        edited = try_it.edited_source(readme, source, name)
        wanted += [(link, edited) for link in links]
    before = list(LINK.finditer(readme, start, bounds[0]))
    if before:
        raise LinkError("a link in Try it before its first experiment")
    return wanted


def problems(link, source):
    options = link["options"] or DEFAULT_OPTIONS
    try:
        state = decode(link["state"])
        (session,) = state["sessions"]
        compilers, executors = session["compilers"], session["executors"]
    except (ValueError, KeyError, TypeError, zlib.error) as error:
        return [f"it holds no client state of one session: {error!r}"]
    found = []
    if session.get("language") != "c++":
        found.append(f"its language is {session.get('language')!r}, not 'c++'")
    if session.get("source") != source:
        found.append("its source is not the one it should hold: run `compiler_explorer.py write`")
    if not compilers or any(not c.get("id") or c.get("options") != options for c in compilers):
        found.append(f"it sets no compiler, or one without the options {options!r}")
    compilers_run = [executor.get("compiler", {}) for executor in executors]
    if not compilers_run or any(
            not c.get("id") or c.get("options") != options for c in compilers_run):
        found.append(f"it sets no execution, or one without the options {options!r}")
    return found


def main(argv):
    if len(argv) != 4 or argv[1] not in ("write", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    readme_path = Path(argv[2])
    readme = readme_path.read_text(encoding="utf-8")
    source = Path(argv[3]).read_text(encoding="utf-8")
    try:
        wanted = expected_links(readme, source)
    except (LinkError, try_it.ReadmeError) as error:
        print(f"README.md, Compiler Explorer links: {error}", file=sys.stderr)
        return 1
    if argv[1] == "write":
        for link, linked_source in sorted(wanted, key=lambda pair: -pair[0].start()):
            state = encode(linked_source, link["options"] or DEFAULT_OPTIONS)
            readme = readme[: link.start("state")] + state + readme[link.end("state") :]
        readme_path.write_text(readme, encoding="utf-8")
        return 0
    failures = []
    for link, linked_source in wanted:
        line = readme.count("\n", 0, link.start()) + 1
        for problem in problems(link, linked_source):
            failures.append(f"README.md:{line}: the link {problem}")
    print("\n".join(failures), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
