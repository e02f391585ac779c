"""README.md's two figures, drawn from the committed traces: main.cpp's (by value) and the
by-reference experiment's, each in its first call of addToMe once `other.val = 0;` has run.
Also the README's step table and the figures' Markdown, with their words from the trace.
"""

import json
import sys
import textwrap
import types
from pathlib import Path
from xml.sax.saxutils import escape

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lesson_data  # noqa: E402

# The README's page loads each figure whole, so they stay small.
MAX_FIGURE_BYTES = 10 * 1024
MOMENT = "other.val = 0;"
# main.cpp's figure; an experiment's is the one its data names.
MAIN_FIGURE = "doc/by-value.svg"


# The figures. Addresses change from run to run, so they show frames and names, and only
# whole pixels, so that they are the same bytes everywhere. An opaque light card with dark
# text and strokes reads the same on a light and a dark page.
STYLE = (
    "text{font-family:Helvetica,Arial,sans-serif;font-size:15px;fill:#1f2328}"
    ".title{font-size:17px;font-weight:bold}"
    ".code{font-family:Menlo,Consolas,'DejaVu Sans Mono',monospace}"
    ".name{font-weight:bold;font-size:17px}"
    ".note{fill:#0a3069}"
    ".frame{fill:#f6f8fa;stroke:#57606a;stroke-width:2;stroke-dasharray:7 4}"
    ".object{fill:#ffffff;stroke:#1f2328;stroke-width:2}"
    ".arrow{stroke:#0969da;stroke-width:3;fill:none;stroke-dasharray:9 4}"
    ".tag{fill:#ffffff;stroke:#bc4c00;stroke-width:2}"
    ".name-line{stroke:#bc4c00;stroke-width:2;fill:none}"
    ".name-note{fill:#953800}"
    ".pointer{stroke:#8250df;stroke-width:3;fill:none;stroke-dasharray:2 5;stroke-linecap:round}"
    ".pointer-note{fill:#6639ba}"
)
WIDTH, HEIGHT = 700, 366
MAIN_FRAME = (20, 66, 290, 240)
CALL_FRAME = (480, 66, 200, 240)
GAP_MIDDLE = (MAIN_FRAME[0] + MAIN_FRAME[2] + CALL_FRAME[0]) // 2
OBJECT_WIDTH, OBJECT_HEIGHT, OBJECT_TOP = 104, 90, 112
ARROW_Y = OBJECT_TOP + OBJECT_HEIGHT // 2
MAIN_LEFTS = (42, 182)
OTHER_LEFT = 528
TAG_WIDTH = 110
# `this` sits under `other`; its arrow runs under main's objects to the one it points at.
THIS_TOP, THIS_HEIGHT = 232, 52
THIS_Y = THIS_TOP + THIS_HEIGHT // 2


def text(x, y, content, css_class=None, anchor=None):
    attributes = f' class="{css_class}"' if css_class else ""
    attributes += f' text-anchor="{anchor}"' if anchor else ""
    return f'<text x="{x}" y="{y}"{attributes}>{escape(content)}</text>'


def frame_box(box, label):
    x, y, width, height = box
    return [
        f'<rect class="frame" x="{x}" y="{y}" width="{width}" height="{height}" rx="10"/>',
        text(x + 14, y + 26, label),
    ]


def object_box(left, name, val):
    top, middle = OBJECT_TOP, left + OBJECT_WIDTH // 2
    return [
        f'<rect class="object" x="{left}" y="{top}" width="{OBJECT_WIDTH}"'
        f' height="{OBJECT_HEIGHT}" rx="6"/>',
        text(middle, top + 28, name, "code name", "middle"),
        f'<path class="object" d="M{left} {top + 42}h{OBJECT_WIDTH}"/>',
        text(middle, top + 72, f"val = {val}", "code", "middle"),
    ]


def arrow(from_x, to_x, label):
    """An arrow between the frames, its head at TO_X, with LABEL above it."""
    return [
        f'<path class="arrow" d="M{from_x} {ARROW_Y}H{to_x}" marker-end="url(#head)"/>',
        text(GAP_MIDDLE, ARROW_Y - 12, label, "note", "middle"),
    ]


def this_pointer(target_left, target):
    """`this` in the call's frame, and its arrow to the object at TARGET_LEFT in main's."""
    target_x = target_left + OBJECT_WIDTH // 2
    corner = 14
    return [
        f'<rect class="object" x="{OTHER_LEFT}" y="{THIS_TOP}" width="{OBJECT_WIDTH}"'
        f' height="{THIS_HEIGHT}" rx="6"/>',
        text(OTHER_LEFT + OBJECT_WIDTH // 2, THIS_Y + 6, "this", "code name", "middle"),
        f'<path class="pointer" d="M{OTHER_LEFT - 4} {THIS_Y}H{target_x + corner}'
        f"Q{target_x} {THIS_Y} {target_x} {THIS_Y - corner}"
        f'V{OBJECT_TOP + OBJECT_HEIGHT + 6}" marker-end="url(#pointer-head)"/>',
        text(GAP_MIDDLE, THIS_Y - 10, f"points at {target}", "pointer-note", "middle"),
    ]


def marker(name, colour):
    return (
        f'<marker id="{name}" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="4"'
        f' markerHeight="4" orient="auto"><path d="M0 0L10 5L0 10z" fill="{colour}"/></marker>'
    )


def svg(title, desc, body, caption):
    head = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}"'
        f' viewBox="0 0 {WIDTH} {HEIGHT}" role="img" aria-labelledby="title desc">',
        f'<title id="title">{escape(title)}</title>',
        f'<desc id="desc">{escape(desc)}</desc>',
        f"<style>{STYLE}</style>",
        f'<defs>{marker("head", "#0969da")}{marker("pointer-head", "#8250df")}'
        '<marker id="name-head" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="5"'
        ' markerHeight="5"><circle cx="5" cy="5" r="4" fill="#bc4c00"/></marker></defs>',
        f'<rect x="1" y="1" width="{WIDTH - 2}" height="{HEIGHT - 2}" rx="12" fill="#ffffff"'
        ' stroke="#d0d7de" stroke-width="2"/>',
        text(20, 38, title, "title"),
    ]
    tail = [text(20, HEIGHT - 24, caption), "</svg>"]
    return types.SimpleNamespace(text="\n".join(head + body + tail) + "\n", desc=desc,
                                 caption=caption)


def main_frame(caller):
    """main's frame with its objects, and where each object's box starts, by name."""
    if len(caller.objects) != len(MAIN_LEFTS):
        raise SystemExit(f"the figures draw {len(MAIN_LEFTS)} objects in main's frame")
    lefts = dict(zip(caller.objects, MAIN_LEFTS))
    body = frame_box(MAIN_FRAME, f"{caller.function}'s frame")
    for name, held in caller.objects.items():
        body += object_box(lefts[name], name, held.val)
    return body, lefts


def only_object(call):
    if len(call.objects) != 1:
        raise SystemExit(f"the figures draw one object in {call.function}'s frame")
    return next(iter(call.objects.items()))


def by_value(ran, statement, call, caller):
    """The frames CALL and CALLER in the call that STATEMENT made, once RAN has run."""
    name, other = only_object(call)
    source = caller.objects[other.copy_of]
    body, lefts = main_frame(caller)
    body += (
        frame_box(CALL_FRAME, f"{call.function}'s frame")
        + object_box(OTHER_LEFT, name, other.val)
        + arrow(
            lefts[other.copy_of] + OBJECT_WIDTH + 4, OTHER_LEFT - 6, f"copied from {other.copy_of}"
        )
        + this_pointer(lefts[call.this_name], call.this_name)
    )
    held = listed(f"{n}, {o.change} {o.val}" for n, o in caller.objects.items())
    return svg(
        f"By value: in {statement.rstrip(';')}, after {ran}",
        f"{caller.function}'s frame holds {held}. {call.function}'s frame, where gdb shows it"
        f" in this build, holds {name}, its own"
        f" object, copied from {other.copy_of} when the call began and now {other.val}, and"
        f" this, which points at {call.this_name}.",
        body,
        f"{name} is a copy: setting it to {other.val} leaves {other.copy_of} at {source.val}.",
    )


def by_reference(ran, statement, call, caller):
    """The frames CALL and CALLER in the call that STATEMENT made, once RAN has run."""
    name, other = only_object(call)
    target = caller.objects[other.name_for]
    body, lefts = main_frame(caller)
    name_x = CALL_FRAME[0] + CALL_FRAME[2] // 2
    tag_left = name_x - TAG_WIDTH // 2
    body += (
        frame_box(CALL_FRAME, f"{call.function}'s frame")
        + [
            f'<rect class="tag" x="{tag_left}" y="{ARROW_Y - 24}" width="{TAG_WIDTH}"'
            f' height="56" rx="28"/>',
            text(name_x, ARROW_Y + 2, name, "code name", "middle"),
            text(name_x, ARROW_Y + 22, "a reference", None, "middle"),
            f'<path class="name-line" d="M{tag_left} {ARROW_Y}'
            f'H{lefts[other.name_for] + OBJECT_WIDTH}" marker-end="url(#name-head)"/>',
            text(GAP_MIDDLE, ARROW_Y - 12, f"another name for {other.name_for}", "name-note",
                 "middle"),
        ]
        + this_pointer(lefts[call.this_name], call.this_name)
    )
    held = listed(f"{n}, {o.change} {o.val}" for n, o in caller.objects.items())
    return svg(
        f"By reference: in {statement.rstrip(';')}, after {ran}",
        f"{caller.function}'s frame holds {held}. {call.function}'s frame holds no object:"
        f" {name} is another name for {other.name_for}, and this points at {call.this_name}.",
        body,
        f"{name} is {other.name_for}: one object with two names, now {target.val}.",
    )




DRAWINGS = {"doc/by-value.svg": by_value, "doc/by-reference.svg": by_reference}


def figure_traces(root):
    """{figure: the trace it is drawn from}: main.cpp's figure, and the figure that each
    experiment's data names, from the trace of its first build."""
    found = {MAIN_FIGURE: "lesson/trace.json"}
    for version in lesson_data.catalogue(root)["versions"]:
        if version["figure"]:
            found[version["figure"]] = version["builds"][0]["trace"]
    if set(found) != set(DRAWINGS):
        raise lesson_data.DataError(f"the data names the figures {sorted(found)}, but "
                                    f"tools/steps_figures.py draws {sorted(DRAWINGS)}")
    return found


def listed(items):
    """Items in words: "A, now 3, and B, still 2"."""
    items = list(items)
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + ", and " + items[-1]


def moment(trace):
    """The step after MOMENT has run in the first call of addToMe, the step that call began
    at, and the code of main's line that made the call."""
    steps = trace["steps"]
    ran = next(i for i, step in enumerate(steps) if step["code"] == MOMENT)
    start = ran
    while steps[start - 1]["frames"][-1]["signature"] == steps[ran]["frames"][-1]["signature"]:
        start -= 1
    main_line = steps[ran]["frames"][0]["line"]
    return steps[ran + 1], steps[start], trace["source"][main_line - 1].split("//")[0].strip()


def frames_of(step, start):
    """The caller's and the call's frames of STEP as the drawing reads them: objects by name,
    each with its val, what it was copied from or names, and whether its val is what it was
    when the call began (`still`) or not (`now`)."""
    caller_frame, call_frame = step["frames"][0], step["frames"][-1]
    began = {o["name"]: o["val"] for o in start["frames"][0]["objects"]}
    first = {o["name"]: o for o in start["frames"][-1]["objects"]}
    caller = types.SimpleNamespace(function=caller_frame["function"], objects={})
    for held in caller_frame["objects"]:
        caller.objects[held["name"]] = types.SimpleNamespace(
            val=held["val"], change="still" if began.get(held["name"]) == held["val"] else "now")
    call = types.SimpleNamespace(function=call_frame["function"].split("::")[-1],
                                 this_name=call_frame.get("thisNames"), objects={})
    for held in call_frame["objects"]:
        call.objects[held["name"]] = types.SimpleNamespace(
            val=held["val"], copy_of=first[held["name"]].get("copyOf"),
            name_for=held.get("names") if held["reference"] else None)
    return call, caller


def figure(root, path):
    """The figure PATH names, drawn from its trace, with its description and its caption."""
    traced = figure_traces(root)[path]
    trace = json.loads((root / traced).read_text(encoding="utf-8"))
    step, start, statement = moment(trace)
    call, caller = frames_of(step, start)
    drawn = DRAWINGS[path](MOMENT, statement, call, caller)
    if len(drawn.text.encode("utf-8")) >= MAX_FIGURE_BYTES:
        raise SystemExit(f"the figure of {traced} is over {MAX_FIGURE_BYTES} bytes")
    return drawn


def markdown(root, path):
    """The figure PATH names as Markdown: its image, with its description as the alternative
    text, and its caption, both from the trace."""
    drawn = figure(Path(root), path)
    # Wrapped, as the alternative text may be, so that an editor shows it whole.
    image = textwrap.fill(f"![{drawn.desc}]({path})", 100, break_long_words=False)
    return f"{image}\n\n{drawn.caption}"


def outputs(root):
    return {path: figure(Path(root), path).text for path in figure_traces(root)}


def regions(root):
    """The README's by-value figure."""
    return {"by-value-figure": markdown(root, "doc/by-value.svg")}
