"""The gdb tracer: runs a program built from main.cpp (unoptimised, with debug information) a
line at a time and writes what gdb sees at each stop as JSON.

gdb runs it, for its Python API; it adds one command:

    gdb -q -batch -nx -x tools/gdb_trace.py -ex 'trace PROGRAM OUT.json [COMPILER FLAG...]'

The words after OUT.json are the build that made PROGRAM, recorded as the trace's "build".
It steps into every function of the program's own source that main calls (main's own calls,
Number's members and free functions alike, and the constructors and destructors that the
compiler writes for a class of the source), and over everything else: what those functions
call runs within their line, and the standard library's headers are skipped.
tools/lesson_traces.py builds and traces the lesson's programs.

The trace: {"build": [...], "source": [its lines], "steps": [step, ...]}. Each step:

  line, code   the line about to run in the innermost frame that has a line of the source
               (a function that the compiler writes has none), and its code
  output       everything the program has printed so far
  frames       main's first: function, signature, line (null in a function the compiler
               wrote), declared (the line that declares the function; absent where the
               compiler wrote it), this (a member's), objects (what the function names: each
               "name", "address", "reference" and "type", see values below, with "parameter"
               for a parameter, and for one passed by value, "argument": the call's argument
               as the caller's line writes it) and unnamed (the objects no frame names that a
               frame reaches)
  alive        every object alive at this stop, in the order their lives began:
    id         the object's life, numbered from 0 in the order lives begin: the same id at
               every step of one life; a later object at the same address has another id
    type       what it is (see values below)
    address    where it is, "0x..."
    frame      the index in frames of the frame whose part of the stack holds it (the
               innermost frame's part includes the red zone under its stack pointer), the
               same at every step of its life
    scope      the index of the frame that names it as its own (its function's, for a
               parameter), where one does now
    role       "local" (a name of its frame), "parameter", or "temporary" (never named)
    name       its own name over its life ("A", "other"); absent for a temporary
    function   for a parameter or a local, the function it belongs to ("Number::addToMe")
    names      each name that refers to it now, innermost frame last: {"name", "frame",
               "reference": true for a reference or *this}; [] when nothing names it
    state      "constructing": a constructor of it is running (its values are null at the
               constructor's first stop, before its member initialisers); "alive";
               "destroying": its destructor is running;
               "pending": its function has returned and its destructor has yet to run (as
               the Itanium C++ ABI has the caller destroy a parameter at the end of the
               full-expression)
    madeBy     what made it, where the trace shows it: "kind" ("copy", "move" or
               "constructor"), "signature" (gdb's, of the constructor that ran; absent where
               none did, as for the copy that the compiler makes of a trivially copyable
               class), "declared" (the line that declares that constructor; absent where the
               compiler wrote it), "from" (the id of the object it was copied or moved from)
               and/or "argument" (the call's argument it was made from, as the source writes
               it, where that is no object of the caller's: both where the compiler made a
               temporary from the argument and copied it)
    and its values, as below

The values, of an object or a frame's name: "type" is "int", with "val"; "pointer", with
"to" (the address it holds, null for a null pointer) and "pointee" (the type it points at);
"array", with "of" ("int") and "items"; "string" (a std::string), with "text", "size" and
"data" (where its characters are); "view" (a std::string_view), with "of" ("char"), "to" (where
the characters it views start), "size" and "text";
or the name of a class, the dynamic one of a class with virtual functions, with "val" (its
member val), "members" (its other members: a pointer as above with its "name", a vector as
{"name", "type": "vector", "size", "data": where its ints start}; a pointer to ints also has "first", the int it points
at) and, for a class derived from another, "parts" (its
classes, the base first, each {"class", "members": the names of those it declares}). In alive,
a pointer or a view that points at an object alive, or into it, also has "target": {"id"}, or
{"id", "member": "val"} (a Number's val), {"id", "member": "[N]"} (an array's Nth int), or
{"id", "member": "text", "offset": N} (a string's Nth character).

An object's life, from the program: it begins when a constructor of it begins (or, where
none runs, such as the copy that the compiler makes of a trivially copyable class, when a
frame first names it) and ends when its destructor returns; where the class has no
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
# The types that hold values, not a Number: each held as a frame names it.
VALUES = ("int", "pointer", "array", "string", "view")
# The program's source file, whose functions are traced: set by run().
SOURCE = {}


def address(value):
    return hex(int(value))


def is_number(value_type):
    """Whether VALUE_TYPE is Number, or a class derived from it."""
    target = value_type.strip_typedefs()
    if target.name == CLASS:
        return True
    return target.code == gdb.TYPE_CODE_STRUCT and any(
        field.is_base_class and is_number(field.type) for field in target.fields())


def is_vector(value_type):
    return (value_type.strip_typedefs().name or "").startswith("std::vector<")


def class_name(value):
    """The class of VALUE, a Number or one derived from it: the dynamic one, where its class
    has virtual functions and its pointer to them is set."""
    static = value.type.strip_typedefs()
    try:
        dynamic = value.dynamic_type.strip_typedefs()
    except gdb.error:
        dynamic = static
    return (dynamic if is_number(dynamic) else static).name


def parts(class_type):
    """The parts of CLASS_TYPE's object, its base classes' first: each class, and the names
    of the members it declares."""
    found, members = [], []
    for field in class_type.strip_typedefs().fields():
        if field.is_base_class:
            found += parts(field.type)
        elif not field.artificial:
            members.append(field.name)
    return found + [{"class": class_type.strip_typedefs().name, "members": members}]


def pointer(value):
    held = int(value)
    return {"type": "pointer", "to": hex(held) if held else None,
            "pointee": str(value.type.strip_typedefs().target().unqualified())}


def library_value(value):
    """A string, an array of ints, or a view of characters (a std::string_view), as the lesson
    draws it; None for any other type."""
    target = value.type.strip_typedefs()
    name = target.name or ""
    if target.code == gdb.TYPE_CODE_ARRAY and target.target().strip_typedefs().name == "int":
        low, high = target.range()
        return {"type": "array", "of": "int", "items": [int(value[i]) for i in range(low, high + 1)]}
    if name.startswith(("std::__cxx11::basic_string<char,", "std::basic_string<char,")):
        data, size = value["_M_dataplus"]["_M_p"], int(value["_M_string_length"])
        return {"type": "string", "text": data.string(length=size), "data": address(data),
                "size": size}
    if name.startswith("std::basic_string_view<char,"):
        data, size = value["_M_str"], int(value["_M_len"])
        return {"type": "view", "of": "char", "to": address(data) if int(data) else None,
                "size": size, "text": data.string(length=size) if int(data) else ""}
    return None


def contents(value):
    """What an object of class type holds: its val, its other members, its parts."""
    held = {"type": class_name(value)}
    if held["type"] != value.type.strip_typedefs().name:
        value = value.cast(gdb.lookup_type(held["type"]))
    members = []

    def read(part, part_type):
        for field in part_type.strip_typedefs().fields():
            # The compiler's own members, such as the pointer to a class's virtual
            # functions, are not the source's.
            if field.artificial:
                continue
            if field.is_base_class:
                read(part.cast(field.type), field.type)
                continue
            member = part[field.name]
            kind = field.type.strip_typedefs()
            if field.name == "val" and kind.code == gdb.TYPE_CODE_INT:
                held["val"] = int(member)
            elif kind.code == gdb.TYPE_CODE_PTR:
                shown = {"name": field.name, **pointer(member)}
                # An int that the object reaches through its pointer, in memory of its own
                # (`new int[...]`) or another's: the first of them.
                if shown["to"] and kind.target().strip_typedefs().name == "int":
                    try:
                        shown["first"] = int(member.dereference())
                    except gdb.MemoryError:
                        pass
                members.append(shown)
            elif is_vector(kind):
                start, finish = member["_M_impl"]["_M_start"], member["_M_impl"]["_M_finish"]
                members.append({"name": field.name, "type": "vector", "size": int(finish - start),
                                "data": hex(int(start))})

    read(value, value.type)
    if members:
        held["members"] = members
    chain = parts(gdb.lookup_type(held["type"]))
    if len(chain) > 1:
        held["parts"] = chain
    return held


def unset(held):
    """HELD as a constructor's first stop shows it, before its member initialisers: its
    values are not yet set."""
    shown = dict(held, val=None)
    if "members" in shown:
        shown["members"] = [{"name": m["name"], "type": m["type"]} for m in shown["members"]]
    return shown


def described(name, value, declared_in_frame):
    """One named object of a frame: a Number, an int or a pointer, a reference shown as what
    it names."""
    is_reference = value.type.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF)
    if is_reference:
        value = value.referenced_value()
    target = value.type.strip_typedefs()
    if is_number(target):
        shown = {"name": name, **contents(value)}
    elif target.code == gdb.TYPE_CODE_INT and target.name == "int":
        shown = {"name": name, "type": "int", "val": int(value)}
    elif target.code == gdb.TYPE_CODE_PTR and not is_reference:
        shown = {"name": name, **pointer(value)}
    elif library_value(value) is not None:
        shown = {"name": name, **library_value(value)}
    else:
        return None
    shown["address"] = address(value.address)
    shown["reference"] = is_reference
    if not declared_in_frame:
        shown["parameter"] = True
    return shown


def symbols(frame):
    """The symbols of FRAME's function, innermost block first."""
    block = frame.block()
    while block is not None:
        yield from block
        if block.function is not None:
            break
        block = block.superblock


def frame_objects(frame):
    """The objects FRAME's function names, in the order they are declared: its parameters,
    and the locals whose declaration has run (main runs straight through, so those declared
    on an earlier line than the one it is about to run). Also the address in `this`, if the
    function is a member."""
    line = frame.find_sal().line
    objects, this = [], None
    for symbol in symbols(frame):
        if symbol.is_argument and symbol.name == "this":
            this = symbol.value(frame)
            continue
        if not (symbol.is_argument or (symbol.is_variable and symbol.line < line)):
            continue
        value = symbol.value(frame)
        # The compiler's own arguments, such as a destructor's __in_chrg, hold nothing of
        # the program's.
        if value.is_optimized_out or symbol.name.startswith("__"):
            continue
        shown = described(symbol.name, value, not symbol.is_argument)
        if shown:
            objects.append(shown)
    return objects, this


def stack_range(frame):
    """The addresses FRAME's own part of the stack spans: from its stack pointer up to its
    caller's."""
    low = int(frame.read_register("sp"))
    older = frame.older()
    high = int(older.read_register("sp")) if older is not None else low
    return low, high


def source_lines():
    if "lines" not in SOURCE:
        with open(SOURCE["path"], encoding="utf-8") as source:
            SOURCE["lines"] = source.read().splitlines()
    return SOURCE["lines"]


def code_of(line):
    return line.split("//")[0].strip()


def in_source(frame):
    """Whether FRAME runs a function of the program's own source."""
    symtab = frame.find_sal().symtab
    return symtab is not None and symtab.fullname() == SOURCE["path"]


def short_name(frame):
    return (frame.name() or "").rsplit("::", 1)[-1]


def written_by_compiler(frame):
    """Whether FRAME's function is one that the compiler wrote, such as a copy constructor
    it declares: gdb gives it the line of its class's head, where its name is not written."""
    line = source_lines()[frame.function().line - 1]
    return not re.search(rf"{re.escape(short_name(frame))}\s*\(", line)


def is_constructor(qualified):
    owner, _, name = qualified.rpartition("::")
    return bool(owner) and name == owner.rsplit("::", 1)[-1]


def is_destructor(qualified):
    return qualified.rpartition("::")[2].startswith("~")


def frames_from_main():
    """gdb's frames, main's first."""
    found, frame = [], gdb.newest_frame()
    while True:
        found.insert(0, frame)
        if frame.name() == "main":
            return found
        frame = frame.older()


def stop(output, first_stop):
    """What the program shows at this stop, main's frame first; FIRST_STOP tells whether the
    innermost function has just begun."""
    gdb_frames = frames_from_main()
    frames, ranges, reached = [], [], []
    for each in gdb_frames:
        objects, this = frame_objects(each)
        compilers = written_by_compiler(each)
        shown = {"function": each.name(), "signature": each.function().print_name,
                 "line": None if compilers else each.find_sal().line}
        if not compilers:
            shown["declared"] = each.function().line
        if this is not None:
            shown["this"] = address(this)
            reached.append(this.dereference())
        shown["objects"] = objects
        frames.append(shown)
        ranges.append(stack_range(each))
        # A reference names an object; that object may have no name of its own.
        reached += references(each)
    named = {o["address"] for f in frames for o in f["objects"] if not o["reference"]}
    # A constructor's first stop comes before its member initialisers: what `this` points at
    # holds no value yet.
    constructing = first_stop and is_constructor(gdb_frames[-1].name())
    for value in reached:
        where = address(value.address)
        if where in named:
            continue
        named.add(where)
        home = next(
            (i for i, (low, high) in enumerate(ranges) if low <= int(value.address) < high), 0
        )
        held = contents(value)
        if constructing and where == frames[-1]["this"]:
            held = unset(held)
        frames[home].setdefault("unnamed", []).append({**held, "address": where})
    name_arguments(frames, gdb_frames)
    name_pointer_targets(frames, gdb_frames)
    innermost = next(each for each in reversed(gdb_frames) if not written_by_compiler(each))
    line = innermost.find_sal().line
    return {
        "line": line,
        "code": code_of(source_lines()[line - 1]),
        "frames": frames,
        "output": output,
    }


def call_arguments(line, function):
    """The arguments of the call of FUNCTION in LINE, a line of the source, each as it is
    written; None if the line has no such call."""
    found = re.search(rf"\b{re.escape(function)}\s*\(", code_of(line))
    if not found:
        return None
    text, depth, arguments, start = code_of(line), 0, [], found.end()
    for at in range(found.end(), len(text)):
        if text[at] in "([{":
            depth += 1
        elif text[at] in ")]}" and depth:
            depth -= 1
        elif text[at] in ",)" and not depth:
            arguments.append(text[start:at].strip())
            start = at + 1
            if text[at] == ")":
                return [a for a in arguments if a]
    return None


def name_arguments(frames, gdb_frames):
    """For each parameter passed by value, the caller's argument as the call writes it, when
    the line of the call gives it."""
    for depth in range(1, len(frames)):
        frame, caller = frames[depth], gdb_frames[depth - 1]
        if frame["line"] is None or not caller.find_sal().symtab:
            continue
        parameters = [held for held in frame["objects"] if held.get("parameter")]
        arguments = call_arguments(source_lines()[caller.find_sal().line - 1],
                                   frame["function"].split("::")[-1])
        if arguments is None or len(arguments) != len(parameters):
            continue
        for held, argument in zip(parameters, arguments):
            if not held["reference"]:
                held["argument"] = argument


def name_pointer_targets(frames, gdb_frames):
    """Names what each pointer points at, when a frame names it: an int, a Number, or a
    Number's val, such as `B.val`."""
    targets = {}
    for shown, frame in zip(frames, gdb_frames):
        for held in shown["objects"]:
            if held["reference"] or held["type"] in ("pointer", "view"):
                continue
            targets.setdefault(held["address"], held["name"])
            if held["type"] not in VALUES:
                value = frame.read_var(held["name"])
                targets.setdefault(address(value["val"].address), held["name"] + ".val")
    for shown in frames:
        for held in shown["objects"] + shown.get("unnamed", []):
            for each in [held] + held.get("members", []):
                if each.get("type") in ("pointer", "view") and each.get("to") in targets:
                    each["target"] = targets[each["to"]]


def references(frame):
    """The Numbers that FRAME's references name."""
    found = []
    for symbol in symbols(frame):
        if symbol.is_argument or symbol.is_variable:
            value = symbol.value(frame)
            if value.type.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) \
                    and is_number(value.type.target()):
                found.append(value.referenced_value())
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
    this = next((s.value(newest) for s in symbols(newest)
                 if s.is_argument and s.name == "this"), None) if newest.name() != "main" else None
    return depth, newest.function().print_name, None if this is None else int(this)


def has_destructor():
    """Whether Number has a destructor, the source's or the compiler's: if not, nothing
    shows when a Number dies."""
    found = gdb.execute(f"info functions ^{CLASS}::~{CLASS}", to_string=True)
    return f"~{CLASS}(" in found


def made_by(frame):
    """What the constructor of FRAME, a frame of the trace, makes its object by: its kind,
    from its parameters, its signature and where the source declares it."""
    owner = frame["function"].rpartition("::")[0].rsplit("::", 1)[-1]
    parameters = frame["signature"].split("(", 1)[1].rsplit(")", 1)[0]
    kind = {f"{owner} const&": "copy", f"{owner}&&": "move"}.get(parameters, "constructor")
    made = {"kind": kind, "signature": frame["signature"]}
    if "declared" in frame:
        made["declared"] = frame["declared"]
    return made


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
        self.step = -1
        # What the constructors run within a line made, by address, until a frame names it.
        self.noted = {}

    def observe(self, step):
        self.step += 1
        frames = step["frames"]
        self.running = {f["function"] for f in frames}
        constructing = {f["this"]: f for f in frames if is_constructor(f["function"])}
        destroying = {f["this"] for f in frames if is_destructor(f["function"])}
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
        for where, frame in constructing.items():
            if where not in self.constructing or where not in self.current:
                made = made_by(frame)
                self.begin(where, frame["function"].rpartition("::")[0], made, main_line)
                self.copied_from(made, frame, frames)
        for where, (held, depth, function) in own.items():
            if self.destroyed.get(where) == held["name"]:
                continue
            if where not in self.current:
                made = None
                if where in self.noted:
                    made = self.noted.pop(where)
                    source = made.pop("fromAddress", None)
                    if source in self.current:
                        made["from"] = self.current[source]["id"]
                elif held.get("parameter") and held["type"] != "int":
                    made = {"kind": "copy"}
                    self.copied_from(made, None, frames, held.get("argument"), depth,
                                     held["type"])
                self.begin(where, held["type"], made, main_line)
            life = self.current[where]
            owner = (held["name"], held.get("parameter", False), function)
            if "own" in life and (life["own"][0], life["own"][2]) != (held["name"], function):
                life.setdefault("formerly", []).append((life["own"], self.step))
                life["own"] = owner
            life.setdefault("own", owner)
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
            if where in own:
                held = own[where][0]
            elif where in unnamed:
                held = unnamed[where]
            else:
                held = contents(gdb.parse_and_eval(f"*({CLASS} *) {where}"))
            shown = {"id": life["id"], "type": held["type"], "address": where,
                     "frame": next((i for i, (low, high) in enumerate(ranges)
                                    if low <= int(where, 16) < high), 0)}
            if where in own:
                shown["scope"] = own[where][1]
            shown.update(names=names.get(where, []), state=state)
            shown.update({key: held[key] for key in ("val", "to", "pointee", "members", "parts",
                                                     "of", "items", "text", "data", "size")
                          if key in held})
            alive.append(shown)
        self.point(alive)
        step["alive"] = alive
        self.constructing = set(constructing)

    def copied_from(self, made, frame, frames, argument=None, depth=None, kind=None):
        """Adds to MADE, what made an object, the object it was copied or moved from: the
        one its copy or move constructor's parameter names (FRAME's), else the call's
        ARGUMENT where that is the caller's object of its KIND (the frame before DEPTH names
        it), else the argument as it is written (an array, say, for a pointer)."""
        if made["kind"] not in ("copy", "move"):
            return
        if frame is not None:
            source = next((o for o in frame["objects"] if o["reference"]), None)
            if source is None:
                # A constructor that the compiler wrote names no parameter: the argument of
                # the call that the line of its caller makes.
                depth = frames.index(frame)
                caller = frames[depth - 1]
                code = source_lines()[caller["line"] - 1] if caller["line"] else ""
                calls = [a for a in re.findall(r"\b\w+\s*\(([^()]*)\)", code_of(code)) if a]
                argument = calls[-1].strip() if len(calls) == 1 and "," not in calls[-1] else None
            elif source["address"] in self.current:
                made["from"] = self.current[source["address"]]["id"]
                return
        if argument is None:
            return
        caller = frames[depth - 1] if depth else frames[frames.index(frame) - 1]
        named = next((o for o in caller["objects"] if o["name"] == argument), None)
        alike = named and (kind is None or named["type"] == kind
                           or (kind not in VALUES and named["type"] not in VALUES))
        if alike and named["address"] in self.current:
            made["from"] = self.current[named["address"]]["id"]
            return
        made["argument"] = argument
        # An argument that is no object of the caller's, such as `10`, where the compiler made
        # a temporary of this class from it and copies that: the copy that the rules allow for
        # a trivially copyable class passed to a function. The newest such temporary, made in
        # this line of main, is the one copied.
        made_here = [life for life in self.current.values()
                     if life["type"] == kind and "own" not in life and kind not in VALUES
                     and life["line"] == frames[0]["line"]]
        if made_here and "signature" not in made:
            made["from"] = max(made_here, key=lambda life: life["id"])["id"]

    def point(self, alive):
        """Adds to each pointer and view of ALIVE what it points at: an object alive, its val,
        an int of an array, a character of a string."""
        # An object at an address, and a part of one (an int, a character) there: a pointer
        # to a Number points at the first, a pointer to an int or a view at the second.
        whole, part = {}, {}
        for held in alive:
            whole.setdefault(held["address"], {"id": held["id"]})
        int_size = gdb.lookup_type("int").sizeof
        for held in alive:
            if held["type"] not in VALUES and "val" in held:
                value = gdb.parse_and_eval(f"(({CLASS} *) {held['address']})->val")
                part.setdefault(address(value.address), {"id": held["id"], "member": "val"})
            elif held["type"] == "array":
                for index in range(len(held["items"])):
                    part.setdefault(hex(int(held["address"], 16) + index * int_size),
                                    {"id": held["id"], "member": f"[{index}]"})
            elif held["type"] == "string":
                for offset in range(held["size"] + 1):
                    part.setdefault(hex(int(held["data"], 16) + offset),
                                    {"id": held["id"], "member": "text", "offset": offset})
        for held in alive:
            for each in [held] + held.get("members", []):
                if each.get("type") not in ("pointer", "view"):
                    continue
                of_a_part = each["type"] == "view" or each.get("pointee") in VALUES + ("char",)
                first, then = (part, whole) if of_a_part else (whole, part)
                found = first.get(each.get("to")) or then.get(each.get("to"))
                if found:
                    each["target"] = found

    def begin(self, where, kind, made_by, main_line):
        life = {"id": len(self.lives), "type": kind, "line": main_line, "step": self.step}
        if made_by:
            life["madeBy"] = made_by
        self.lives.append(life)
        self.current[where] = life

    def ended(self, life, where, own, destroying, constructing, main_line):
        """Whether LIFE, of the object at WHERE, has ended by this stop."""
        if where in constructing or where in destroying:
            return False
        if life["type"] not in VALUES and self.destructor:
            return life.get("destroyed", False)
        if where in own:
            # Another variable at the same address is another object, its life begun after
            # this one's ended: an int parameter's place reused by the next call. But a Number
            # that a function returns, made where its caller's variable is, is that variable:
            # its life goes on under its new name (see renamed).
            held, _, function = own[where]
            return "own" in life and (life["own"][0], life["own"][2]) != (held["name"], function) \
                and not self.renamed(life, held, function)
        # Nothing shows its end: a named object's ends with the function that names it, a
        # temporary's with main's line.
        return "own" in life or main_line != life["line"]

    def note(self, frame):
        """Notes what a constructor that runs within its caller's line, at FRAME, makes: the
        object a function names once the line has run, such as a local made as a copy."""
        if not (in_source(frame) and is_constructor(frame.name() or "")):
            return
        this = next((s.value(frame) for s in symbols(frame) if s.is_argument
                     and s.name == "this"), None)
        if this is None:
            return
        shown = {"function": frame.name(), "signature": frame.function().print_name}
        if not written_by_compiler(frame):
            shown["declared"] = frame.function().line
        made = made_by(shown)
        source = next((s.value(frame) for s in symbols(frame) if s.is_argument
                       and s.value(frame).type.code in (gdb.TYPE_CODE_REF,
                                                        gdb.TYPE_CODE_RVALUE_REF)), None)
        where = address(this)
        if source is not None and where not in self.current:
            made["fromAddress"] = address(source.referenced_value().address)
        self.noted.setdefault(where, made)

    def renamed(self, life, held, function):
        """Whether LIFE, of a Number that a function has returned, goes on as HELD, a local
        of FUNCTION: the object its caller's variable is, as the compiler made it there."""
        return life["type"] not in VALUES and not held.get("parameter") \
            and life["own"][2] != function and life["own"][2] not in self.running

    def describe(self, stops):
        """Adds to each object alive what its whole life tells: its role, name and maker, and
        the name it had before, where a function returned it."""
        for index, step in enumerate(stops):
            for shown in step["alive"]:
                life = self.lives[shown["id"]]
                own = life.get("own")
                earlier = [old for old, since in life.get("formerly", []) if since <= index]
                for old, since in reversed(life.get("formerly", [])):
                    if index < since:
                        own = old
                if earlier:
                    shown["formerly"] = [{"name": old[0], "function": old[2]} for old in earlier]
                if own:
                    name, parameter, function = own
                    shown["role"] = "parameter" if parameter else "local"
                    shown["name"] = name
                    shown["function"] = function
                else:
                    shown["role"] = "temporary"
                if "madeBy" in life:
                    shown["madeBy"] = life["madeBy"]


def stack_ranges():
    """Each frame's part of the stack, main's first: from its stack pointer up to its
    caller's, and for the innermost from the bottom, for the red zone under its stack
    pointer that a function which calls none may use."""
    ranges = [stack_range(each) for each in frames_from_main()]
    ranges[-1] = (0, ranges[-1][1])
    return ranges


def run(program):
    """Runs PROGRAM from the start of main until main returns, stepping into the source's
    own functions, and returns the list of stops."""
    gdb.execute(f'file "{program}"', to_string=True)
    gdb.execute("skip -gfi /usr/*", to_string=True)
    SOURCE["path"] = gdb.lookup_global_symbol("main").symtab.fullname()
    SOURCE.pop("lines", None)
    # The stack starts under the environment: without one, its addresses are the same from
    # one run to the next, wherever the traces are made.
    gdb.execute("unset environment", to_string=True)
    with tempfile.TemporaryDirectory() as directory:
        # The report goes to a file, not to mix with gdb's output, and is read at each stop.
        report = os.path.join(directory, "report")
        gdb.execute(f"start > {shlex.quote(report)}", to_string=True)
        stops, call, lives = [], None, Lives()
        while gdb.selected_inferior().pid and in_main():
            if not in_source(gdb.newest_frame()) or innermost_call()[0] > 1:
                # A library with debug information of its own, or a call made by a call of
                # main's, which runs as part of its caller's line: back to that caller, and on
                # to its next line. What a constructor run so makes is noted.
                lives.note(gdb.newest_frame())
                calling = gdb.newest_frame().older().find_sal().line
                gdb.execute("finish", to_string=True)
                # Where the call was its line's last instruction, the caller goes on at the
                # start of its next line, which is a stop of its own.
                returned = gdb.newest_frame().find_sal()
                if returned.line == calling or gdb.newest_frame().pc() != returned.pc:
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


def annotate(stops):
    """Adds, where the trace tells them: the name each `this` and each reference points at;
    and for each object no frame names, the name it gets later in the same statement of main
    (an object being made for a parameter), or had earlier."""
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
        trace = {"build": build, "source": source_lines(), "steps": stops}
        with open(out, "w", encoding="utf-8") as file:
            file.write(dumps(trace))


def dumps(trace):
    """TRACE as JSON, a step a line, so that a change to one step is a change to one line."""
    compact = lambda value: json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    head = {key: value for key, value in trace.items() if key != "steps"}
    steps = ",\n".join(compact(step) for step in trace["steps"])
    return compact(head)[:-1] + ',"steps":[\n' + steps + "\n]}\n"


Trace()
