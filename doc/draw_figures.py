"""Traces pass-by-value under gdb, draws doc/by-value.svg, doc/by-reference.svg and the
step-through page doc/steps.html from what it sees, and checks README.md's step table against
the same trace.

gdb runs it, for its Python API; it adds two gdb commands:

    gdb -q -batch -nx -x doc/draw_figures.py \\
        -ex 'draw-figures BY_VALUE_PROGRAM BY_REFERENCE_PROGRAM DIRECTORY'
    gdb -q -batch -nx -x doc/draw_figures.py -ex 'check-step-table README.md PROGRAM'

BY_VALUE_PROGRAM is main.cpp built as the debug preset builds it (unoptimised, with debug
information, linked dynamically), BY_REFERENCE_PROGRAM the same with
`void addToMe(Number& other)`. The page is put together from doc/steps/ (its HTML, style and
script) and the trace of both. The figures preset builds both programs and runs these commands
as tests; `cmake --build --preset figures --target figures` redraws the figures and the page
in doc/.
"""

import base64
import hashlib
import html
import json
import os
import re
import shlex
import tempfile
from xml.sax.saxutils import escape

import gdb

TRACED_FUNCTIONS = ("main", "Number::addToMe")
# The README's page loads each figure whole, so they stay small.
MAX_FIGURE_BYTES = 10 * 1024


class Object:
    """A Number as the trace sees it: its val and address, whether its name is a reference
    to it, and, in a call, where it came from (see annotate_calls)."""

    def __init__(self, value, is_reference):
        self.val = int(value["val"])
        self.address = int(value.address)
        self.is_reference = is_reference
        self.copy_of = None
        self.name_for = None


class Frame:
    """One function's frame: its Numbers by name, in the order they are declared, and the
    address that `this` holds, if the function is a method."""

    def __init__(self, frame):
        self.function = frame.name().split("::")[-1]
        self.objects, self.this = objects_of(frame)
        self.this_name = None
        self.declared = frame.function().line


class Stop:
    """The program stopped before running a line of code: which line, in which call (depth 0
    is main), the frames from main's on, the objects that exist there by name (the innermost
    frame's win), and all that the program had printed by then."""

    def __init__(self, frame, output):
        sal = frame.find_sal()
        self.line = sal.line
        self.source = sal.symtab.fullname()
        self.code = code_of(frame)
        self.output = output
        self.frames = []
        while True:
            self.frames.insert(0, Frame(frame))
            if frame.name() == "main":
                break
            frame = frame.older()
        self.depth = len(self.frames) - 1
        self.objects = {}
        for held in self.frames:
            self.objects.update(held.objects)


def code_of(frame):
    """The code of the line FRAME is about to run, without its comment."""
    sal = frame.find_sal()
    with open(sal.symtab.fullname(), encoding="utf-8") as source:
        line = source.read().splitlines()[sal.line - 1]
    return line.split("//")[0].strip()


def objects_of(frame):
    """The Numbers that FRAME's function holds by name, and the address in `this` (None in a
    function that is no method). Its parameters exist, and the locals whose declaration has
    run: main runs straight through, so those declared on an earlier line than the one it is
    about to run."""
    line = frame.find_sal().line
    objects = {}
    this = None
    block = frame.block()
    while block is not None:
        for symbol in block:
            if symbol.is_argument and symbol.name == "this":
                this = int(symbol.value(frame))
                continue
            exists = symbol.is_argument or (symbol.is_variable and symbol.line < line)
            if not exists:
                continue
            value = symbol.value(frame)
            is_reference = value.type.code == gdb.TYPE_CODE_REF
            if is_reference:
                value = value.referenced_value()
            if value.type.strip_typedefs().name == "Number":
                objects[symbol.name] = Object(value, is_reference)
        if block.function is not None:
            break
        block = block.superblock
    return objects, this


def name_at(frame, address, what):
    """The name of the object at ADDRESS in FRAME; fails if FRAME holds none there."""
    found = [name for name, held in frame.objects.items() if held.address == address]
    if len(found) != 1:
        raise gdb.GdbError(f"{what}: no object of {frame.function} is at that address")
    return found[0]


def annotate_calls(stops):
    """Names, in each call's frame, the caller's object that `this` points at, the one that
    each reference names (both by address), and the one that each other object was copied
    from: the caller's only object that held the copy's value when the call began. A copy
    whose source that cannot tell apart fails, rather than be drawn with a guess."""
    for index, stop in enumerate(stops):
        for depth in range(1, len(stop.frames)):
            call, caller = stop.frames[depth], stop.frames[depth - 1]
            began = index == 0 or stops[index - 1].depth < depth
            where = f"line {stop.line}, in {call.function}"
            if call.this is not None:
                call.this_name = name_at(caller, call.this, f"{where}: this")
            for name, held in call.objects.items():
                if held.is_reference:
                    held.name_for = name_at(caller, held.address, f"{where}: {name}")
                elif began:
                    sources = [n for n, o in caller.objects.items() if o.val == held.val]
                    if len(sources) != 1:
                        raise gdb.GdbError(f"{where}: cannot tell whom {name} was copied from")
                    held.copy_of = sources[0]
                else:
                    held.copy_of = stops[index - 1].frames[depth].objects[name].copy_of


def trace(program):
    """Runs PROGRAM from the start of main until it returns, a line at a time, going into
    each call of addToMe and over every other call, and returns a Stop for each line."""
    gdb.execute(f'file "{program}"', to_string=True)
    gdb.execute("delete", to_string=True)
    gdb.execute("break Number::addToMe", to_string=True)
    with tempfile.TemporaryDirectory() as directory:
        # The report goes to a file, not to mix with gdb's output, and is read at each stop.
        report = os.path.join(directory, "report")
        gdb.execute(f"start > {shlex.quote(report)}", to_string=True)
        stops = []
        while gdb.selected_inferior().pid and gdb.newest_frame().name() in TRACED_FUNCTIONS:
            with open(report, encoding="utf-8") as printed:
                stops.append(Stop(gdb.newest_frame(), printed.read()))
            gdb.execute("next", to_string=True)
        if gdb.selected_inferior().pid:
            gdb.execute("kill", to_string=True)
    annotate_calls(stops)
    return stops


def point_of(step, stops, start):
    """The index in STOPS, from START on, of the program point that STEP names. STEP is the
    first cell of a row of the step table:

    - "`STATEMENT` begins...": the call that STATEMENT makes has begun, at the first stop in
      the function called;
    - "`STATEMENT`...": STATEMENT has run, at the next stop in its own call;
    - "the call returns...": the call of STOPS[START] has returned, at the next stop in its
      caller.
    """

    def first(begin, wanted, missing):
        found = next((i for i in range(begin, len(stops)) if wanted(stops[i])), None)
        if found is None:
            raise gdb.GdbError(f"{step}: {missing}")
        return found

    quoted = re.match(r"`([^`]+)`( begins)?", step)
    if quoted:
        statement, begins = quoted.groups()
        at = first(start, lambda stop: stop.code == statement, "the program runs no such line")
        depth = stops[at].depth
        if begins:
            if at + 1 == len(stops) or stops[at + 1].depth <= depth:
                raise gdb.GdbError(f"{step}: the line calls nothing traced")
            return at + 1
        return first(at + 1, lambda stop: stop.depth <= depth, "the line never ends")
    if step.startswith("the call returns"):
        depth = stops[start].depth
        return first(start + 1, lambda stop: stop.depth < depth, "no call returns there")
    raise gdb.GdbError(f"{step}: names no program point")


def step_table(readme):
    """The header and rows of the first table under README's "## What it shows", as lists
    of cells."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = text.split("\n## What it shows\n", 1)[1].split("\n## ", 1)[0]
    lines = section[section.index("\n|") + 1 :].split("\n\n", 1)[0].splitlines()
    rows = [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in lines]
    # The second row is the line under the header.
    return rows[0], rows[2:]


class CheckStepTable(gdb.Command):
    """check-step-table README PROGRAM: fails unless each value in README's step table is
    the one the trace of PROGRAM observes at that step; an empty cell, that the object does
    not exist there."""

    def __init__(self):
        super().__init__("check-step-table", gdb.COMMAND_USER)

    def invoke(self, argument, from_tty):
        readme, program = gdb.string_to_argv(argument)
        header, rows = step_table(readme)
        names = [cell.strip("`").removesuffix(".val") for cell in header[1:]]
        stops = trace(program)
        errors = []
        point = 0
        for row in rows:
            point = point_of(row[0], stops, point)
            objects = stops[point].objects
            for name, cell in zip(names, row[1:]):
                seen = str(objects[name].val) if name in objects else ""
                if cell != seen:
                    errors.append(
                        f"{row[0]}: {name}.val is {cell or 'empty'} in {readme},"
                        f" {seen or 'empty'} in the program"
                    )
        if errors:
            raise gdb.GdbError("\n".join(errors))


def call_of(stops, index):
    """The statement in the caller that made the call STOPS[INDEX] is in, as written, such
    as `A.addToMe(B);`."""
    depth = stops[index].depth
    while stops[index].depth >= depth:
        index -= 1
    return stops[index].code


def expect(stop, values, other_is_b, program):
    """Fails unless STOP holds these VALUES (name to val) and `other` is what OTHER_IS_B
    says: a reference at B's address, or an object at an address of its own; and unless
    `this` points at A."""
    moment = stop.objects
    seen = {name: moment[name].val for name in moment}
    if seen != values:
        raise gdb.GdbError(f"{program}: expected {values} after `other.val = 0;`, saw {seen}")
    addresses = {moment[name].address for name in moment}
    is_b = moment["other"].address == moment["B"].address
    distinct = len(addresses) == (2 if other_is_b else 3)
    if is_b != other_is_b or not distinct or moment["other"].is_reference != other_is_b:
        relation = "is" if other_is_b else "is not"
        raise gdb.GdbError(f"{program}: expected that `other` {relation} `B`, saw otherwise")
    if stop.frames[-1].this != moment["A"].address:
        raise gdb.GdbError(f"{program}: expected that `this` points at `A`, saw otherwise")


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
    ".arrow{stroke:#0969da;stroke-width:3;fill:none}"
    ".pointer{stroke:#8250df;stroke-width:3;fill:none}"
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
        f'<defs>{marker("head", "#0969da")}{marker("pointer-head", "#8250df")}</defs>',
        f'<rect x="1" y="1" width="{WIDTH - 2}" height="{HEIGHT - 2}" rx="12" fill="#ffffff"'
        ' stroke="#d0d7de" stroke-width="2"/>',
        text(20, 38, title, "title"),
    ]
    tail = [text(20, HEIGHT - 24, caption), "</svg>"]
    return "\n".join(head + body + tail) + "\n"


def main_frame(caller):
    """main's frame with its objects, and where each object's box starts, by name."""
    if len(caller.objects) != len(MAIN_LEFTS):
        raise gdb.GdbError(f"the figures draw {len(MAIN_LEFTS)} objects in main's frame")
    lefts = dict(zip(caller.objects, MAIN_LEFTS))
    body = frame_box(MAIN_FRAME, f"{caller.function}'s frame")
    for name, held in caller.objects.items():
        body += object_box(lefts[name], name, held.val)
    return body, lefts


def only_object(call):
    if len(call.objects) != 1:
        raise gdb.GdbError(f"the figures draw one object in {call.function}'s frame")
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
    held = ", ".join(f"{n}, now {o.val}" for n, o in caller.objects.items())
    return svg(
        f"By value: in {statement.rstrip(';')}, after {ran}",
        f"{caller.function}'s frame holds {held}. {call.function}'s frame holds {name}, its own"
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
    body += (
        frame_box(CALL_FRAME, f"{call.function}'s frame")
        + [
            text(name_x, ARROW_Y + 6, name, "code name", "middle"),
            text(name_x, ARROW_Y + 30, "(a reference)", None, "middle"),
        ]
        + arrow(
            name_x - 36,
            lefts[other.name_for] + OBJECT_WIDTH + 6,
            f"another name for {other.name_for}",
        )
        + this_pointer(lefts[call.this_name], call.this_name)
    )
    held = ", ".join(f"{n}, now {o.val}" for n, o in caller.objects.items())
    return svg(
        f"By reference: in {statement.rstrip(';')}, after {ran}",
        f"{caller.function}'s frame holds {held}. {call.function}'s frame holds no object:"
        f" {name} is another name for {other.name_for}, and this points at {call.this_name}.",
        body,
        f"{name} is {other.name_for}: one object with two names, now {target.val}.",
    )


# The step-through page: each stop of the trace, in words and as data that the page's script
# draws. Both are made here, from the trace, so that the page says nothing the program did not.


def quoted(code):
    return f"`{code}`"


def changes(before, stop):
    """What running BEFORE's line did that STOP shows, in words: objects made, values
    changed (a reference's are its object's), and what the program printed."""
    said = []
    for depth, frame in enumerate(stop.frames):
        old = before.frames[depth].objects if depth < len(before.frames) else {}
        for name, held in frame.objects.items():
            if name not in old:
                said.append(f"{name} is made, with val {held.val}")
            elif not held.is_reference and old[name].val != held.val:
                said.append(f"{name}.val is now {held.val} (it was {old[name].val})")
    printed = stop.output[len(before.output) :]
    said += [f"the program prints “{line}”" for line in printed.splitlines()]
    return said


def happened(stops, index):
    """What has just happened at STOPS[INDEX], in words, code in backquotes."""
    stop = stops[index]
    if index == 0:
        return f"{stop.frames[0].function} has begun."
    before = stops[index - 1]
    if stop.depth > before.depth:
        call = stop.frames[-1]
        said = [f"{quoted(before.code)} has begun: `this` points at {call.this_name}"]
        for name, held in call.objects.items():
            if held.is_reference:
                said.append(f"{name} is another name for {held.name_for}")
            else:
                said.append(
                    f"{name} is a new object, a copy of {held.copy_of}, with val {held.val}"
                )
        return ", and ".join(said) + "."
    if stop.depth < before.depth:
        ended = before.frames[-1].objects.items()
        gone = " and ".join(
            f"the name {name}" if held.is_reference else f"the copy {name}" for name, held in ended
        )
        return f"{quoted(call_of(stops, index - 1))} has ended, and {gone} with it."
    said = changes(before, stop)
    return f"{quoted(before.code)} has run" + (": " + ", and ".join(said) if said else "") + "."


def step_data(stops, index):
    """STOPS[INDEX] as the page's script draws it."""
    stop = stops[index]
    before = stops[index - 1] if index else None
    frames = []
    for depth, frame in enumerate(stop.frames):
        old = before.frames[depth].objects if before and depth < len(before.frames) else {}
        objects = []
        for name, held in frame.objects.items():
            shown = {"name": name}
            if held.is_reference:
                shown["nameFor"] = held.name_for
            else:
                shown["val"] = held.val
                if held.copy_of:
                    shown["copyOf"] = held.copy_of
                if name in old and old[name].val != held.val:
                    shown["was"] = old[name].val
            objects.append(shown)
        shown_frame = {"function": frame.function, "objects": objects}
        if frame.this_name:
            shown_frame["this"] = frame.this_name
        frames.append(shown_frame)
    next_line = f"Next: line {stop.line}, {quoted(stop.code)}."
    return {
        "line": stop.line,
        "code": stop.code,
        "says": f"{happened(stops, index)} {next_line}",
        "frames": frames,
        "output": stop.output,
    }


PAGE_PARTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "steps")
# The page loads nothing: its style and script are inline, allowed by their hashes alone.
CSP = (
    "default-src 'none'; style-src '{style}'; script-src '{script}'; base-uri 'none';"
    " form-action 'none'"
)
MAX_PAGE_BYTES = 64 * 1024


def csp_hash(text):
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def listing(key, label, source):
    """SOURCE's lines as an ordered list, each with its number, comments apart."""
    rows = []
    for number, line in enumerate(source, 1):
        code, slash, comment = line.partition("//")
        shown = html.escape(code, quote=False)
        if slash:
            shown += f'<span class="comment">{html.escape(slash + comment, quote=False)}</span>'
        rows.append(
            f'<li id="{key}-line-{number}"><span class="number" aria-hidden="true">{number}</span>'
            f"<code>{shown or ' '}</code></li>"
        )
    hidden = "" if key == LESSONS[0].key else " hidden"
    return (
        f'<ol class="listing" id="listing-{key}" tabindex="0"'
        f' aria-label="main.cpp, {label}"{hidden}>\n' + "\n".join(rows) + "\n</ol>"
    )


def chooser(key, label, signature):
    checked = " checked" if key == LESSONS[0].key else ""
    return (
        f'<label><input type="radio" name="version" id="choose-{key}" value="{key}"{checked}>'
        f" {label}: <code>{html.escape(signature)}</code></label>"
    )


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def walk_json(version):
    """VERSION as JSON, a step a line, so that a change to one step is a change to one line."""
    steps = ",\n".join(compact(step) for step in version["steps"])
    head = compact({key: value for key, value in version.items() if key != "steps"})
    return f'{head[:-1]},"steps":[\n{steps}\n]}}'


def page(walks):
    """The step-through page, for WALKS: (lesson, stops) pairs."""
    versions, listings, choosers = [], [], []
    for lesson, stops in walks:
        with open(stops[0].source, encoding="utf-8") as file:
            source = file.read().splitlines()
        call = next(stop for stop in stops if stop.depth).frames[1]
        signature = source[call.declared - 1].strip().removesuffix("{").strip()
        versions.append(
            {
                "key": lesson.key,
                "hash": lesson.hash,
                "label": lesson.label,
                "steps": [step_data(stops, index) for index in range(len(stops))],
            }
        )
        listings.append(listing(lesson.key, lesson.label, source))
        choosers.append(chooser(lesson.key, lesson.label, signature))
    parts = {}
    for name in ("page.html", "page.css", "page.js"):
        with open(os.path.join(PAGE_PARTS, name), encoding="utf-8") as file:
            parts[name] = file.read()
    data = "{\"versions\":[\n" + ",\n".join(map(walk_json, versions)) + "\n]}"
    filled = {
        "{{csp}}": CSP.format(style=csp_hash(parts["page.css"]), script=csp_hash(parts["page.js"])),
        "{{style}}": parts["page.css"],
        "{{script}}": parts["page.js"],
        "{{trace}}": data.replace("</", "<\\/"),
        "{{choosers}}": "\n".join(choosers),
        "{{listings}}": "\n".join(listings),
    }
    text = parts["page.html"]
    for placeholder, content in filled.items():
        if text.count(placeholder) != 1:
            raise gdb.GdbError(f"page.html must hold {placeholder} once")
        text = text.replace(placeholder, content)
    return text


class Lesson:
    """One version of main.cpp: its figure, how the figure draws it and what the trace must
    show for it to be true, and its walk on the page (its key, the URL's step prefix, its
    name)."""

    def __init__(self, figure, draw, values, other_is_b, key, hash_prefix, label):
        self.figure, self.draw, self.values, self.other_is_b = figure, draw, values, other_is_b
        self.key, self.hash, self.label = key, hash_prefix, label


# BY_VALUE_PROGRAM is drawn first, BY_REFERENCE_PROGRAM second.
LESSONS = (
    Lesson("by-value.svg", by_value, {"A": 3, "B": 2, "other": 0}, False, "value", "step-",
           "by value"),
    Lesson("by-reference.svg", by_reference, {"A": 3, "B": 0, "other": 0}, True, "reference",
           "by-reference-step-", "by reference"),
)


def write(directory, file_name, content, limit):
    encoded = content.encode("utf-8")
    if len(encoded) >= limit:
        raise gdb.GdbError(f"{file_name} is {len(encoded)} bytes, too large for the page")
    with open(os.path.join(directory, file_name), "wb") as file:
        file.write(encoded)


class DrawFigures(gdb.Command):
    """draw-figures BY_VALUE_PROGRAM BY_REFERENCE_PROGRAM DIRECTORY: writes by-value.svg and
    by-reference.svg in DIRECTORY, drawn from the two programs in their first call of
    addToMe once `other.val = 0;` has run, and steps.html, every stop of both."""

    def __init__(self):
        super().__init__("draw-figures", gdb.COMMAND_USER)

    def invoke(self, argument, from_tty):
        by_value_program, by_reference_program, directory = gdb.string_to_argv(argument)
        programs = (by_value_program, by_reference_program)
        walks = []
        for program, lesson in zip(programs, LESSONS):
            stops = trace(program)
            point = point_of("`other.val = 0;`", stops, 0)
            moment = stops[point]
            expect(moment, lesson.values, lesson.other_is_b, program)
            call, caller = moment.frames[-1], moment.frames[-2]
            figure = lesson.draw(stops[point - 1].code, call_of(stops, point), call, caller)
            write(directory, lesson.figure, figure, MAX_FIGURE_BYTES)
            walks.append((lesson, stops))
        write(directory, "steps.html", page(walks), MAX_PAGE_BYTES)


CheckStepTable()
DrawFigures()
