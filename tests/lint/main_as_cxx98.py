#!/usr/bin/env python3
"""Checks that the lint build reads main.cpp as C++98: the compile command of the object
library main_as_cxx98, as COMPILE_COMMANDS (compile_commands.json) holds it, asks for
-std=c++98 and for no other standard.

usage: main_as_cxx98.py COMPILE_COMMANDS
"""

import json
import re
import sys


def main(path):
    commands = json.load(open(path, encoding="utf-8"))
    found = [entry for entry in commands if "main_as_cxx98" in entry["command"]]
    if len(found) != 1:
        return f"{path}: {len(found)} compile commands of main_as_cxx98, not one"
    standards = re.findall(r"-std=(\S+)", found[0]["command"])
    if standards != ["c++98"]:
        asked = ", ".join(standards) or "no standard"
        return f"{path}: main_as_cxx98 builds main.cpp with {asked}, not c++98 alone"
    print(f"{path}: main_as_cxx98 builds main.cpp as C++98")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
