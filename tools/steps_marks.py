"""The marks that the step-through page and the README's figures draw, from their one home,
data/marks.json (which says what it holds): read and checked here, and written as SVG heads for
both. tools/steps_page.py writes the page's style and key from them, tools/steps_figures.py the
figures' style; the browser test reads the file itself.
"""

import json
from pathlib import Path

import lesson_data

MARKS = Path(__file__).resolve().parent.parent / "data" / "marks.json"
HEADS = {
    "triangle": '<path d="M0 0L10 5L0 10z"/>',
    "open": '<path class="open" d="M1 1L9 5L1 9"/>',
    "dot": '<circle cx="5" cy="5" r="4"/>',
    "square": '<rect x="1.5" y="1.5" width="7" height="7"/>',
    "bar": '<path class="open" d="M5 0V10"/>',
}
# A box's border as an SVG stroke's dashes.
BORDER_DASHES = {"solid": None, "dashed": "6 3", "dotted": "2 3"}


def read_marks(path=MARKS):
    """The marks of PATH, checked: each line's head is one drawn here and each box's border one
    a figure draws, and, since print draws every line black, no two lines alike in their dash
    and head, nor two boxes in their border."""
    marks = json.loads(Path(path).read_text(encoding="utf-8"))
    lines = {**marks["lines"], "null": marks["null"]}
    for kind, mark in lines.items():
        if mark["head"] not in HEADS:
            raise lesson_data.DataError(f"{path}: the mark {kind} has the head {mark['head']!r},"
                                        f" none of {', '.join(HEADS)}")
    seen = {}
    for kind, mark in marks["lines"].items():
        look = (mark["dash"], mark["head"])
        if look in seen:
            raise lesson_data.DataError(f"{path}: the marks {seen[look]} and {kind} share the"
                                        f" dash {mark['dash']} and the head {mark['head']}, so"
                                        " that print, in black, cannot tell them apart")
        seen[look] = kind
    borders = {}
    for kind, box in marks["boxes"].items():
        if box["border"] not in BORDER_DASHES:
            raise lesson_data.DataError(f"{path}: the box {kind} has the border"
                                        f" {box['border']!r}, none of {', '.join(BORDER_DASHES)}")
        if kind in ("object", "reference", "pointer"):
            if box["border"] in borders:
                raise lesson_data.DataError(f"{path}: the boxes {borders[box['border']]} and"
                                            f" {kind} share the border {box['border']}, so that"
                                            " in grey they differ by their corners alone")
            borders[box["border"]] = kind
    return marks


def markers(marks, prefix="", painted=False):
    """An SVG <marker> for the head of each line of MARKS, and null's, ids PREFIX+KIND-head:
    PAINTED in its colour on a light page, or left to the style's class `head KIND`."""
    made = []
    for kind, mark in [*marks["lines"].items(), ("null", marks["null"])]:
        point = "5" if mark["head"] in ("dot", "square", "bar") else "9"
        fill = "none" if mark["head"] in ("open", "bar") else mark["light"]
        paint = f' fill="{fill}" stroke="{mark["light"]}" stroke-width="1.6"' if painted else ""
        made.append(f'<marker id="{prefix}{kind}-head" class="head {kind}" viewBox="0 0 10 10"'
                    f' refX="{point}" refY="5" markerWidth="4" markerHeight="4"'
                    f' orient="auto-start-reverse"{paint}>{HEADS[mark["head"]]}</marker>')
    return "\n".join(made)
