"""Traces pass-by-value under gdb, draws doc/by-value.svg and doc/by-reference.svg from what
it sees, and checks README.md's step table against the same trace.

gdb runs it, for its Python API; it adds two gdb commands:

    gdb -q -batch -nx -x doc/draw_figures.py \\
        -ex 'draw-figures BY_VALUE_PROGRAM BY_REFERENCE_PROGRAM DIRECTORY'
    gdb -q -batch -nx -x doc/draw_figures.py -ex 'check-step-table README.md PROGRAM'

BY_VALUE_PROGRAM is main.cpp built as the debug preset builds it (unoptimised, with debug
information, linked dynamically), BY_REFERENCE_PROGRAM the same with
`void addToMe(Number& other)`. The figures preset builds both and runs these commands as
tests; `cmake --build --preset figures --target figures` redraws the figures in doc/.
"""

import re
from xml.sax.saxutils import escape

import gdb

TRACED_FUNCTIONS = ("main", "Number::addToMe")
# The README's page loads each figure whole, so they stay small.
MAX_FIGURE_BYTES = 10 * 1024


class Object:
    """A Number as the trace sees it: its val and address, and whether its name is a
    reference to it."""

    def __init__(self, value, is_reference):
        self.val = int(value["val"])
        self.address = int(value.address)
        self.is_reference = is_reference


class Stop:
    """The program stopped before running a line of code: in which call (depth 0 is main),
    and the objects that exist there, by name."""

    def __init__(self, frame):
        self.code = code_of(frame)
        self.depth = 0
        self.objects = {}
        while frame.name() != "main":
            self.depth += 1
            self.objects = {**objects_of(frame), **self.objects}
            frame = frame.older()
        self.objects = {**objects_of(frame), **self.objects}


def code_of(frame):
    """The code of the line FRAME is about to run, without its comment."""
    sal = frame.find_sal()
    with open(sal.symtab.fullname(), encoding="utf-8") as source:
        line = source.read().splitlines()[sal.line - 1]
    return line.split("//")[0].strip()


def objects_of(frame):
    """The Numbers that FRAME's function holds by name: its parameters, and the locals whose
    declaration has run (main runs straight through, so that is those declared on an earlier
    line than the one it is about to run)."""
    line = frame.find_sal().line
    objects = {}
    block = frame.block()
    while block is not None:
        for symbol in block:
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
    return objects


def trace(program):
    """Runs PROGRAM from the start of main until it returns, a line at a time, going into
    each call of addToMe and over every other call, and returns a Stop for each line."""
    gdb.execute(f'file "{program}"', to_string=True)
    gdb.execute("delete", to_string=True)
    gdb.execute("break Number::addToMe", to_string=True)
    gdb.execute("start > /dev/null", to_string=True)  # the report would mix with the trace
    stops = []
    while gdb.selected_inferior().pid and gdb.newest_frame().name() in TRACED_FUNCTIONS:
        stops.append(Stop(gdb.newest_frame()))
        gdb.execute("next", to_string=True)
    if gdb.selected_inferior().pid:
        gdb.execute("kill", to_string=True)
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


def moment_in_first_call(program):
    """The objects of PROGRAM in its first call of addToMe, once `other.val = 0;` has run."""
    stops = trace(program)
    return stops[point_of("`other.val = 0;`", stops, 0)].objects


def expect(moment, values, other_is_b, program):
    """Fails unless MOMENT holds these VALUES (name to val) and `other` is what OTHER_IS_B
    says: a reference at B's address, or an object at an address of its own."""
    seen = {name: moment[name].val for name in moment}
    if seen != values:
        raise gdb.GdbError(f"{program}: expected {values} after `other.val = 0;`, saw {seen}")
    addresses = {moment[name].address for name in moment}
    is_b = moment["other"].address == moment["B"].address
    distinct = len(addresses) == (2 if other_is_b else 3)
    if is_b != other_is_b or not distinct or moment["other"].is_reference != other_is_b:
        relation = "is" if other_is_b else "is not"
        raise gdb.GdbError(f"{program}: expected that `other` {relation} `B`, saw otherwise")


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
)
WIDTH, HEIGHT = 700, 286
MAIN_FRAME = (20, 66, 290, 160)
CALL_FRAME = (480, 66, 200, 160)
GAP_MIDDLE = (MAIN_FRAME[0] + MAIN_FRAME[2] + CALL_FRAME[0]) // 2
OBJECT_WIDTH, OBJECT_HEIGHT, OBJECT_TOP = 104, 90, 112
ARROW_Y = OBJECT_TOP + OBJECT_HEIGHT // 2
A_LEFT, B_LEFT, OTHER_LEFT = 42, 182, 528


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


def svg(title, desc, body, caption):
    head = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}"'
        f' viewBox="0 0 {WIDTH} {HEIGHT}" role="img" aria-labelledby="title desc">',
        f'<title id="title">{escape(title)}</title>',
        f'<desc id="desc">{escape(desc)}</desc>',
        f"<style>{STYLE}</style>",
        '<defs><marker id="head" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="4"'
        ' markerHeight="4" orient="auto"><path d="M0 0L10 5L0 10z" fill="#0969da"/></marker>'
        "</defs>",
        f'<rect x="1" y="1" width="{WIDTH - 2}" height="{HEIGHT - 2}" rx="12" fill="#ffffff"'
        ' stroke="#d0d7de" stroke-width="2"/>',
        text(20, 38, title, "title"),
    ]
    tail = [text(20, HEIGHT - 24, caption), "</svg>"]
    return "\n".join(head + body + tail) + "\n"


def by_value(moment):
    a, b, other = moment["A"].val, moment["B"].val, moment["other"].val
    body = (
        frame_box(MAIN_FRAME, "main's frame")
        + object_box(A_LEFT, "A", a)
        + object_box(B_LEFT, "B", b)
        + frame_box(CALL_FRAME, "addToMe's frame")
        + object_box(OTHER_LEFT, "other", other)
        + arrow(B_LEFT + OBJECT_WIDTH + 4, OTHER_LEFT - 6, "copied from B")
    )
    return svg(
        "By value: in A.addToMe(B), after other.val = 0;",
        f"main's frame holds A, now {a}, and B, still {b}. addToMe's frame holds other,"
        f" its own object, copied from B when the call began and now {other}.",
        body,
        f"other is a copy: emptying it leaves B at {b}.",
    )


def by_reference(moment):
    a, b = moment["A"].val, moment["B"].val
    name_x = CALL_FRAME[0] + CALL_FRAME[2] // 2
    body = (
        frame_box(MAIN_FRAME, "main's frame")
        + object_box(A_LEFT, "A", a)
        + object_box(B_LEFT, "B", b)
        + frame_box(CALL_FRAME, "addToMe's frame")
        + [
            text(name_x, ARROW_Y + 6, "other", "code name", "middle"),
            text(name_x, ARROW_Y + 30, "(a reference)", None, "middle"),
        ]
        + arrow(name_x - 36, B_LEFT + OBJECT_WIDTH + 6, "another name for B")
    )
    return svg(
        "By reference: in A.addToMe(B), after other.val = 0;",
        f"main's frame holds A, now {a}, and B. addToMe's frame holds no object: other is"
        f" another name for B, so emptying other made B {b}.",
        body,
        f"other is B: one object with two names, now {b}.",
    )


# Each figure: its file, what it draws, and what the trace must show for the drawing to be
# true. BY_VALUE_PROGRAM is drawn first, BY_REFERENCE_PROGRAM second.
FIGURES = (
    ("by-value.svg", by_value, {"A": 3, "B": 2, "other": 0}, False),
    ("by-reference.svg", by_reference, {"A": 3, "B": 0, "other": 0}, True),
)


class DrawFigures(gdb.Command):
    """draw-figures BY_VALUE_PROGRAM BY_REFERENCE_PROGRAM DIRECTORY: writes by-value.svg and
    by-reference.svg in DIRECTORY, drawn from the two programs in their first call of
    addToMe, once `other.val = 0;` has run."""

    def __init__(self):
        super().__init__("draw-figures", gdb.COMMAND_USER)

    def invoke(self, argument, from_tty):
        by_value_program, by_reference_program, directory = gdb.string_to_argv(argument)
        programs = (by_value_program, by_reference_program)
        for program, (file_name, draw, values, other_is_b) in zip(programs, FIGURES):
            moment = moment_in_first_call(program)
            expect(moment, values, other_is_b, program)
            figure = draw(moment).encode("utf-8")
            if len(figure) >= MAX_FIGURE_BYTES:
                raise gdb.GdbError(f"{file_name} is {len(figure)} bytes, too large for the page")
            with open(f"{directory}/{file_name}", "wb") as file:
                file.write(figure)


CheckStepTable()
DrawFigures()
