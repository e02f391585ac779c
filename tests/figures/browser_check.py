"""Runs one part of the browser test (see steps.test.mjs) on the page assembled with
TEMPLATE standing for the template of its name (tools/steps/page.js, say): the wrong inputs
of the figures preset are such templates.

usage: browser_check.py NODE WORK_DIR PART [TEMPLATE]
"""

import subprocess
import sys
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent.parent


def main():
    node, work, part, *template = sys.argv[1:]
    replaced = [f"--template={path}" for path in template]
    subprocess.run([sys.executable, str(SOURCE_ROOT / "tools" / "steps_page.py"),
                    f"--out={work}", *replaced], check=True)
    test = SOURCE_ROOT / "tests" / "browser" / "steps.test.mjs"
    result = subprocess.run([node, str(test), str(Path(work) / "doc" / "steps.html"), part])
    sys.exit(result.returncode)


main()
