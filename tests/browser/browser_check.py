"""Runs one part of a browser test (steps.test.mjs, or the one --test names) on the page
assembled with TEMPLATE standing for the template of its name (tools/steps/page.js, say): the
wrong inputs of the browser check are such templates. With --only, only the tests of the part
whose names match PATTERN run, as node's --test-name-pattern takes it: the one test that must
catch the wrong input.
"""

import argparse
import subprocess
import sys
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent.parent


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("node")
    parser.add_argument("--test", default="steps.test.mjs")
    parser.add_argument("--only", metavar="PATTERN")
    parser.add_argument("work", metavar="WORK_DIR")
    parser.add_argument("part")
    parser.add_argument("template", nargs="*")
    arguments = parser.parse_args()
    replaced = [f"--template={path}" for path in arguments.template]
    subprocess.run([sys.executable, str(SOURCE_ROOT / "tools" / "steps_page.py"),
                    f"--out={arguments.work}", *replaced], check=True)
    test = SOURCE_ROOT / "tests" / "browser" / arguments.test
    only = [f"--test-name-pattern={arguments.only}"] if arguments.only else []
    page = Path(arguments.work) / "doc" / "steps.html"
    run = subprocess.run([arguments.node, *only, str(test), str(page), arguments.part])
    sys.exit(run.returncode)


if __name__ == "__main__":
    main()
