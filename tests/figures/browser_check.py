"""Runs one part of a browser test (steps.test.mjs, or the one --test names) on the page
assembled with TEMPLATE standing for the template of its name (tools/steps/page.js, say): the
wrong inputs of the figures preset are such templates.

usage: browser_check.py NODE [--test FILE] WORK_DIR PART [TEMPLATE]
"""

import subprocess
import sys
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent.parent


def main():
    arguments = sys.argv[1:]
    test = "steps.test.mjs"
    if "--test" in arguments:
        at = arguments.index("--test")
        test = arguments[at + 1]
        del arguments[at:at + 2]
    node, work, part, *template = arguments
    replaced = [f"--template={path}" for path in template]
    subprocess.run([sys.executable, str(SOURCE_ROOT / "tools" / "steps_page.py"),
                    f"--out={work}", *replaced], check=True)
    test = SOURCE_ROOT / "tests" / "browser" / test
    result = subprocess.run([node, str(test), str(Path(work) / "doc" / "steps.html"), part])
    sys.exit(result.returncode)


main()
