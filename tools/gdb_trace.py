"""The gdb tracer: runs a program built from main.cpp (unoptimised, with debug information) a
line at a time and writes what gdb sees at each stop as JSON.

gdb runs it, for its Python API; it adds one command:

    gdb -q -batch -nx -x tools/gdb_trace.py -ex 'trace PROGRAM OUT.json [COMPILER FLAG...]'

The words after OUT.json are the build that made PROGRAM, recorded as the trace's "build".
It steps into every function written in the program's own source (main and Number's members,
a constructor, copy constructor or destructor that the source declares) that main calls, and
over everything else: what those functions call runs within their line, the compiler's own
copy constructor has no source line, and the standard library's headers are skipped.
tools/lesson_traces.py builds and traces the lesson's programs.

The trace: {"build": [...], "source": [its lines], "steps": [step, ...]}. Each step:

  line, code   the line about to run in the innermost frame, and its code
  output       everything the program has printed so far
  frames       main's first: function, signature, line, this (a member's), objects (the
               Numbers, of Number or a class derived from it, and ints the function names,
               a reference as the object it names) and unnamed (objects no frame names that
               a frame reaches)
  alive        every object alive at this stop, in the order their lives began:
    id         the object's life, numbered from 0 in the order lives begin: the same id at
               every step of one life; a later object at the same address has another id
    type       "Number" or "int"
    address    where it is, "0x..."
    frame      the index in frames of the frame whose part of the stack holds it (the
               innermost frame's part includes the red zone under its stack pointer), the
               same at every step of its life
    role       "local" (a name of its frame), "parameter", or "temporary" (never named)
    name       its own name over its life ("A", "other"); absent for a temporary
    function   for a parameter, the function it is the parameter of ("Number::addToMe")
    names      each name that refers to it now, innermost frame last: {"name", "frame",
               "reference": true for a reference or *this}; [] when nothing names it
    state      "constructing": a constructor of it is running (val is null at the
               constructor's first stop, before its member initialisers); "alive";
               "destroying": its destructor is running;
               "pending": its function has returned and its destructor has yet to run (as
               the Itanium C++ ABI has the caller destroy a parameter at the end of the
               full-expression)
    madeBy     the signature of the constructor that made it, or "copied by the compiler"
               for a parameter no constructor of the source made
    val        its val (a Number's, or the int), and pointers as in frames' objects

An object's life, from the program: it begins when a constructor of it begins (or, where
none runs, such as the copy that the compiler makes of a trivially copyable class, when a
frame first names it) and ends when its destructor returns; where the class declares no
destructor, nothing shows its end, and a parameter lives until its function returns, a
temporary until main's line moves on.
"""

import json
import os
import re
import shlex
import sys
import tempfile

try:
    import gdb
except ImportError:  # run by python3, not by gdb: how to run it
    print(__doc__)
    sys.exit(0 if {"-h", "--help"} & set(sys.argv[1:]) else 2)

CLASS = "Number"
TRACED = re.compile(rf"^(main|{CLASS}::.*)$")


def address(value):
    return hex(int(value))


def is_number(value_type):
    """Whether VALUE_TYPE is Number, or a class derived from it."""
    target = value_type.strip_typedefs()
    if target.name == CLASS:
        return True
    return target.code == gdb.TYPE_CODE_STRUCT and any(
        field.is_base_class and is_number(field.type) for field in target.fields())


def members(value):
    """A Number's val, and where each pointer member points."""
    held = {"val": int(value["val"])}
    pointers = []
    for field in value.type.strip_typedefs().fields():
        # The compiler's own members, such as the pointer to a class's virtual functions, are
        # not the source's.
        if field.artificial:
            continue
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


def has_destructor():
    """Whether the source declares Number's destructor: if not, nothing shows when a Number
    dies."""
    found = gdb.execute(f"info functions ^{CLASS}::~{CLASS}", to_string=True)
    return f"~{CLASS}(" in found


class Lives:
    """Each object's life, told from the program's own calls at each stop: its constructor,
    its destructor, the frames that name it (see the module's docstring)."""

    def __init__(self):
        self.current = {}  # address: the life of the object there now
        self.lives = []
        self.constructing = set()
        # The objects destroyed whose name has yet to go: a local of main after its
        # destructor has run, at main's closing line.
        self.destroyed = {}
        self.destructor = has_destructor()

    def observe(self, step):
        frames = step["frames"]
        constructing = {f["this"]: f["signature"] for f in frames
                        if f["function"] == f"{CLASS}::{CLASS}"}
        destroying = {f["this"] for f in frames if f["function"] == f"{CLASS}::~{CLASS}"}
        names, own = {}, {}
        for depth, frame in enumerate(frames):
            for held in frame["objects"]:
                names.setdefault(held["address"], []).append(
                    {"name": held["name"], "frame": depth, "reference": held["reference"]})
                if not held["reference"]:
                    own[held["address"]] = (held, depth, frame["function"])
            if "this" in frame:
                names.setdefault(frame["this"], []).append(
                    {"name": "*this", "frame": depth, "reference": True})
        main_line = frames[0]["line"]
        self.destroyed = {where: name for where, name in self.destroyed.items()
                          if where in own and own[where][0]["name"] == name}
        for where, life in list(self.current.items()):
            if self.ended(life, where, own, destroying, constructing, main_line):
                del self.current[where]
                if where in own and life.get("destroyed"):
                    self.destroyed[where] = own[where][0]["name"]
        for where, signature in constructing.items():
            if where not in self.constructing or where not in self.current:
                self.begin(where, CLASS, signature, main_line)
        for where, (held, depth, function) in own.items():
            if self.destroyed.get(where) == held["name"]:
                continue
            if where not in self.current:
                made = ("copied by the compiler"
                        if held.get("parameter") and "type" not in held else None)
                self.begin(where, held.get("type", CLASS), made,
                           main_line)
            life = self.current[where]
            life.setdefault("own", (held["name"], held.get("parameter", False), function))
        for where in destroying:
            if where in self.current:
                self.current[where]["destroyed"] = True
        ranges = stack_ranges()
        unnamed = {held["address"]: held for frame in frames for held in frame.get("unnamed", [])}
        alive = []
        for where, life in sorted(self.current.items(), key=lambda item: item[1]["id"]):
            if where in constructing:
                state = "constructing"
            elif where in destroying:
                state = "destroying"
            elif "own" in life and where not in own:
                state = "pending"
            else:
                state = "alive"
            shown = {"id": life["id"], "type": life["type"], "address": where,
                     "frame": next((i for i, (low, high) in enumerate(ranges)
                                    if low <= int(where, 16) < high), 0),
                     "names": names.get(where, []), "state": state}
            if where in own:
                held = own[where][0]
            elif where in unnamed:
                held = unnamed[where]
            else:
                held = members(gdb.parse_and_eval(f"*({CLASS} *) {where}"))
            shown["val"] = held["val"]
            if "pointers" in held:
                shown["pointers"] = held["pointers"]
            alive.append(shown)
        step["alive"] = alive
        self.constructing = set(constructing)

    def begin(self, where, kind, made_by, main_line):
        life = {"id": len(self.lives), "type": kind, "line": main_line}
        if made_by:
            life["madeBy"] = made_by
        self.lives.append(life)
        self.current[where] = life

    def ended(self, life, where, own, destroying, constructing, main_line):
        """Whether LIFE, of the object at WHERE, has ended by this stop."""
        if where in constructing or where in destroying:
            return False
        if life["type"] == CLASS and self.destructor:
            return life.get("destroyed", False)
        if where in own:
            # Another variable at the same address is another object, its life begun after
            # this one's ended: an int parameter's place reused by the next call.
            held, _, function = own[where]
            return "own" in life and (life["own"][0], life["own"][2], life["type"]) != (
                held["name"], function, held.get("type", CLASS))
        # Nothing shows its end: a named object's ends with the function that names it, a
        # temporary's with main's line.
        return "own" in life or main_line != life["line"]

    def describe(self, stops):
        """Adds to each object alive what its whole life tells: its role, name and maker."""
        for step in stops:
            for shown in step["alive"]:
                life = self.lives[shown["id"]]
                if "own" in life:
                    name, parameter, function = life["own"]
                    shown["role"] = "parameter" if parameter else "local"
                    shown["name"] = name
                    if parameter:
                        shown["function"] = function
                else:
                    shown["role"] = "temporary"
                if "madeBy" in life:
                    shown["madeBy"] = life["madeBy"]


def stack_ranges():
    """Each frame's part of the stack, main's first: from its stack pointer up to its
    caller's, and for the innermost from the bottom, for the red zone under its stack
    pointer that a function which calls none may use."""
    frames, frame = [], gdb.newest_frame()
    while True:
        frames.insert(0, frame)
        if frame.name() == "main":
            break
        frame = frame.older()
    ranges = [stack_range(each) for each in frames]
    ranges[-1] = (0, ranges[-1][1])
    return ranges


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
        stops, call, lives = [], None, Lives()
        while gdb.selected_inferior().pid and in_main():
            if not TRACED.match(gdb.newest_frame().name() or "") or innermost_call()[0] > 1:
                # A library with debug information of its own, or a call made by a call of
                # main's, which runs as part of its caller's line: back to that caller, and on
                # to its next line.
                gdb.execute("finish", to_string=True)
                gdb.execute("step", to_string=True)
                continue
            with open(report, encoding="utf-8") as printed:
                stops.append(stop(printed.read(), innermost_call() != call))
            lives.observe(stops[-1])
            call = innermost_call()
            gdb.execute("step", to_string=True)
        if gdb.selected_inferior().pid:
            gdb.execute("kill", to_string=True)
    lives.describe(stops)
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
