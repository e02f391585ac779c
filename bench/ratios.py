#!/usr/bin/env python3
"""Prints each command's mean time from hyperfine's JSON export, and its ratio to the first
command's, the compiler-only line (whose ratio is 1.00).

usage: ratios.py LOOP_JSON
"""

import json
import sys


def table(results):
    """The lines to print for hyperfine's RESULTS, the compiler-only line first."""
    base = results[0]["mean"]
    lines = [f"{'':22}{'mean (s)':>10}{'ratio':>8}"]
    for result in results:
        lines.append(f"{result['command']:22}{result['mean']:10.3f}{result['mean'] / base:8.2f}")
    return lines


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        sys.exit(0 if sys.argv[1:] in (["-h"], ["--help"]) else 2)
    with open(sys.argv[1], encoding="utf-8") as export:
        print("\n".join(table(json.load(export)["results"])))
