"""The gdb tracer: runs a program built from main.cpp (unoptimised, with debug information) a
line at a time and writes what gdb sees at each stop as JSON.

gdb runs it, for its Python API; it adds one command:

    gdb -q -batch -nx -x tools/trace.py -ex 'trace PROGRAM OUT.json [COMPILER FLAG...]'

The words after OUT.json are the build that made PROGRAM, recorded as the trace's "build".
It steps into every function written in the program's own source (main and Number's members,
a constructor, copy constructor or destructor that the source declares) and over everything
else: the compiler's own copy constructor has no source line, and the standard library's
headers are skipped. At each stop it records the line about to run, each frame from main's to
the innermost, the objects each frame names (Numbers and ints; a reference as the object it
names), the objects no frame names that a frame reaches (a temporary, or an object being made
before its name exists), and everything the program has printed so far. See tools/steps/ for
how the page reads it.
"""

import json
import os
import re
import shlex
import tempfile

import gdb

CLASS = "Number"
TRACED = re.compile(rf"^(main|{CLASS}::.*)$")


def address(value):
    return hex(int(value))


def is_number(value_type):
    return value_type.strip_typedefs().name == CLASS


def members(value):
    """A Number's val, and where each pointer member points."""
    held = {"val": int(value["val"])}
    pointers = []
    for field in value.type.strip_typedefs().fields():
        if field.type.strip_typedefs().code == gdb.TYPE_CODE_PTR:
            pointers.append({"member": field.name, "address": address(value[field.name])})
    if pointers:
        held["pointers"] = pointers
    return held


def described(name, value, declared_in_frame):
    """One named object of a frame: a Number or an int, a reference shown as what it names."""
    is_reference = value.type.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)
    if is_reference:
        value = value.referenced_value()
    target = value.type.strip_typedefs()
    if is_number(target):
        shown = {"name": name, **members(value)}
    elif target.code == gdb.TYPE_CODE_INT and target.name == "int":
        shown = {"name": name, "type": "int", "val": int(value)}
    else:
        return None
    shown["address"] = address(value.address)
    shown["reference"] = is_reference
    if not declared_in_frame:
        shown["parameter"] = True
    return shown


def frame_objects(frame):
    """The objects FRAME's function names, in the order they are declared: its parameters,
    and the locals whose declaration has run (main runs straight through, so those declared
    on an earlier line than the one it is about to run). Also the address in `this`, if the
    function is a member."""
    line = frame.find_sal().line
    objects, this = [], None
    block = frame.block()
    while block is not None:
        for symbol in block:
            if symbol.is_argument and symbol.name == "this":
                this = symbol.value(frame)
                continue
            if not (symbol.is_argument or (symbol.is_variable and symbol.line < line)):
                continue
            value = symbol.value(frame)
            # The compiler's own arguments, such as a destructor's __in_chrg, hold nothing
            # of the program's.
            if value.is_optimized_out or symbol.name.startswith("__"):
                continue
            shown = described(symbol.name, value, not symbol.is_argument)
            if shown:
                objects.append(shown)
        if block.function is not None:
            break
        block = block.superblock
    return objects, this


def stack_range(frame):
    """The addresses FRAME's own part of the stack spans: from its stack pointer up to its
    caller's."""
    low = int(frame.read_register("sp"))
    older = frame.older()
    high = int(older.read_register("sp")) if older is not None else low
    return low, high


def source_line(frame):
    sal = frame.find_sal()
    with open(sal.symtab.fullname(), encoding="utf-8") as source:
        return source.read().splitlines()[sal.line - 1]


def code_of(line):
    return line.split("//")[0].strip()


def stop(output, first_stop):
    """What the program shows at this stop, main's frame first; FIRST_STOP tells whether the
    innermost function has just begun."""
    gdb_frames = []
    frame = gdb.newest_frame()
    while True:
        gdb_frames.insert(0, frame)
        if frame.name() == "main":
            break
        frame = frame.older()
    frames, ranges, reached = [], [], []
    for each in gdb_frames:
        objects, this = frame_objects(each)
        shown = {"function": each.name(), "signature": each.function().print_name,
                 "line": each.find_sal().line}
        if this is not None:
            shown["this"] = address(this)
            reached.append(this.dereference())
        shown["objects"] = objects
        frames.append(shown)
        ranges.append(stack_range(each))
        # A reference names an object; that object may have no name of its own.
        for symbol_value in references(each):
            reached.append(symbol_value)
    named = {o["address"] for f in frames for o in f["objects"] if not o["reference"]}
    # A constructor's first stop comes before its member initialisers: what `this` points at
    # holds no value yet.
    constructing = first_stop and gdb_frames[-1].name() == f"{CLASS}::{CLASS}"
    for value in reached:
        where = address(value.address)
        if where in named:
            continue
        named.add(where)
        home = next(
            (i for i, (low, high) in enumerate(ranges) if low <= int(value.address) < high), 0
        )
        held = members(value)
        if constructing and where == frames[-1]["this"]:
            held = {"val": None}
        frames[home].setdefault("unnamed", []).append({**held, "address": where})
    name_arguments(frames, gdb_frames)
    name_pointer_targets(frames, gdb_frames)
    innermost = gdb_frames[-1]
    return {
        "line": innermost.find_sal().line,
        "code": code_of(source_line(innermost)),
        "frames": frames,
        "output": output,
    }


def name_arguments(frames, gdb_frames):
    """For a member function's one parameter passed by value, the caller's object that the
    call names as its argument, when the call's argument is a plain name, as in
    `B.addToMe(A);`: what the copy is made from, whatever the values."""
    for depth in range(1, len(frames)):
        frame, caller = frames[depth], frames[depth - 1]
        function = frame["function"].split("::")[-1]
        parameters = [held for held in frame["objects"] if held.get("parameter")]
        if len(parameters) != 1 or parameters[0]["reference"] or "type" in parameters[0]:
            continue
        call = re.search(rf"\b{re.escape(function)}\s*\(\s*([A-Za-z_]\w*)\s*\)",
                         code_of(source_line(gdb_frames[depth - 1])))
        if call and any(o["name"] == call[1] and not o["reference"] for o in caller["objects"]):
            parameters[0]["argument"] = call[1]


def name_pointer_targets(frames, gdb_frames):
    """Names what each pointer member points at, when a frame names it: an int, or a
    Number's val, such as `B.val`."""
    targets = {}
    for shown, frame in zip(frames, gdb_frames):
        for held in shown["objects"]:
            if held["reference"]:
                continue
            value = frame.read_var(held["name"])
            if held.get("type") == "int":
                targets.setdefault(address(value.address), held["name"])
            else:
                targets.setdefault(address(value["val"].address), held["name"] + ".val")
    for shown in frames:
        for held in shown["objects"] + shown.get("unnamed", []):
            for pointer in held.get("pointers", []):
                if pointer["address"] in targets:
                    pointer["target"] = targets[pointer["address"]]


def references(frame):
    """The Numbers that FRAME's references name."""
    found = []
    block = frame.block()
    while block is not None:
        for symbol in block:
            if symbol.is_argument or symbol.is_variable:
                value = symbol.value(frame)
                if value.type.code == gdb.TYPE_CODE_REF and is_number(value.type.target()):
                    found.append(value.referenced_value())
        if block.function is not None:
            break
        block = block.superblock
    return found


def in_main():
    """Whether main is still running."""
    frame = gdb.newest_frame()
    while frame is not None:
        if frame.name() == "main":
            return True
        frame = frame.older()
    return False


def innermost_call():
    """What tells the innermost call from the one before it: its depth, its function and the
    object it is a member function of."""
    depth, frame = 0, gdb.newest_frame()
    while frame.name() != "main":
        depth, frame = depth + 1, frame.older()
    newest = gdb.newest_frame()
    this = newest.read_var("this") if newest.name() != "main" else None
    return depth, newest.function().print_name, None if this is None else int(this)


def run(program):
    """Runs PROGRAM from the start of main until main returns, stepping into the source's
    own functions, and returns the list of stops."""
    gdb.execute(f'file "{program}"', to_string=True)
    gdb.execute("skip -gfi /usr/*", to_string=True)
    # The stack starts under the environment: without one, its addresses are the same from
    # one run to the next, wherever the traces are made.
    gdb.execute("unset environment", to_string=True)
    with tempfile.TemporaryDirectory() as directory:
        # The report goes to a file, not to mix with gdb's output, and is read at each stop.
        report = os.path.join(directory, "report")
        gdb.execute(f"start > {shlex.quote(report)}", to_string=True)
        stops, call = [], None
        while gdb.selected_inferior().pid and in_main():
            if not TRACED.match(gdb.newest_frame().name() or ""):
                # A library with debug information of its own: back to the source's code,
                # and on to its next line.
                gdb.execute("finish", to_string=True)
                gdb.execute("step", to_string=True)
                continue
            with open(report, encoding="utf-8") as printed:
                stops.append(stop(printed.read(), innermost_call() != call))
            call = innermost_call()
            gdb.execute("step", to_string=True)
        if gdb.selected_inferior().pid:
            gdb.execute("kill", to_string=True)
    return stops


# After the run: names that only the whole trace can tell.


def named_objects(step):
    """Each address a frame of STEP names, with the name (a reference's target keeps its own
    name), innermost frame last."""
    names = {}
    for frame in step["frames"]:
        for held in frame["objects"]:
            if not held["reference"]:
                names.setdefault(held["address"], held["name"])
    return names


def statement_of(stops, index):
    """The indices of the stops in the line of main that STOPS[INDEX] is part of, with the
    stop after them, where an object made in that line has its name."""
    line = stops[index]["frames"][0]["line"]
    start, end = index, index + 1
    while start > 0 and stops[start - 1]["frames"][0]["line"] == line:
        start -= 1
    while end < len(stops) and stops[end]["frames"][0]["line"] == line:
        end += 1
    return range(start, min(end + 1, len(stops)))


def begins(stops, index, depth):
    """Whether the call at DEPTH in STOPS[INDEX] has just begun."""
    if index == 0 or len(stops[index - 1]["frames"]) <= depth:
        return True
    now, before = stops[index]["frames"][depth], stops[index - 1]["frames"][depth]
    return (now["signature"], now.get("this")) != (before["signature"], before.get("this"))


def annotate(stops):
    """Adds, where the trace tells them: the name each `this` and each reference points at;
    for each object no frame names, the name it gets later in the same statement of main (an
    object being made for a parameter); and for each parameter passed by value, the object it
    was copied from."""
    for index, step in enumerate(stops):
        names = named_objects(step)
        for frame in step["frames"]:
            if "this" in frame and frame["this"] in names:
                frame["thisNames"] = names[frame["this"]]
            for held in frame["objects"]:
                if held["reference"] and held["address"] in names:
                    held["names"] = names[held["address"]]
            for held in frame.get("unnamed", []):
                statement = statement_of(stops, index)
                for key, others in (("becomes", range(index + 1, statement.stop)),
                                    ("lastNamed", range(index - 1, statement.start - 1, -1))):
                    found = (named_objects(stops[i]).get(held["address"]) for i in others)
                    name = next((name for name in found if name), None)
                    if name:
                        held[key] = name
        annotate_copies(stops, index)


def annotate_copies(stops, index):
    """For each parameter passed by value in a call that begins at STOPS[INDEX]: the object
    it was copied from. A copy constructor of the source's own shows it, its `original`
    naming the source while `this` is the parameter-to-be; the compiler's own is not traced,
    and then the copy's source is the call's argument, when that is a plain name."""
    step = stops[index]
    depth = len(step["frames"]) - 1
    if depth == 0:
        return
    if not begins(stops, index, depth):
        # Later stops of the same call keep what its first one found.
        for held, before in zip(step["frames"][depth]["objects"],
                                stops[index - 1]["frames"][depth]["objects"]):
            for key in ("copyOf", "madeBy", "copyOfTemporary"):
                if key in before:
                    held[key] = before[key]
        return
    frame = step["frames"][depth]
    for held in frame["objects"]:
        if held["reference"] or not held.get("parameter") or held.get("type") == "int":
            continue
        made = [
            stops[i]["frames"][-1]
            for i in statement_of(stops, index)
            if i < index and stops[i]["frames"][-1].get("this") == held["address"]
        ]
        if made:
            held["madeBy"] = made[0]["signature"]
            originals = [o for o in made[0]["objects"] if o["reference"]]
            if originals and "names" in originals[0]:
                held["copyOf"] = originals[0]["names"]
            elif originals:
                held["copyOfTemporary"] = True
            continue
        if "argument" in held:
            held["copyOf"] = held["argument"]


class Trace(gdb.Command):
    """trace PROGRAM OUT.json [COMPILER FLAG...]: writes the trace of PROGRAM to OUT.json."""

    def __init__(self):
        super().__init__("trace", gdb.COMMAND_USER)

    def invoke(self, argument, from_tty):
        program, out, *build = gdb.string_to_argv(argument)
        stops = run(program)
        if not stops:
            raise gdb.GdbError(f"{program}: main never stopped")
        annotate(stops)
        source = gdb.lookup_global_symbol("main").symtab.fullname()
        with open(source, encoding="utf-8") as file:
            lines = file.read().splitlines()
        trace = {"build": build, "source": lines, "steps": stops}
        with open(out, "w", encoding="utf-8") as file:
            file.write(dumps(trace))


def dumps(trace):
    """TRACE as JSON, a step a line, so that a change to one step is a change to one line."""
    compact = lambda value: json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    head = {key: value for key, value in trace.items() if key != "steps"}
    steps = ",\n".join(compact(step) for step in trace["steps"])
    return compact(head)[:-1] + ',"steps":[\n' + steps + "\n]}\n"


Trace()
