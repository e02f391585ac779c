"""What each step of a gdb trace says in words, for the step-through page and the README's step
table: the functions and constructors named as the source writes them, what has just happened,
and each object's name. Code is in backquotes.
"""

import re

CLASS = "Number"
# The types that hold values, not a Number (see tools/gdb_trace.py).
VALUES = ("int", "pointer", "array", "string", "view")


class Steps(list):
    """A trace's steps, with the source they ran, and each object's life by its id."""

    def __init__(self, data):
        super().__init__(data["steps"])
        self.source = data["source"]
        self.lives = {}
        for step in self:
            for held in step["alive"]:
                self.lives.setdefault(held["id"], held)

    def code_at(self, line):
        return self.source[line - 1].split("//")[0].strip()


def quoted(code):
    return f"`{code}`"


# Functions, as the lesson writes them.


def without_names(parameters):
    """PARAMETERS, a declaration's parameter list, with each parameter's name left out:
    `const Number& original` is `const Number&`."""
    kept = []
    for parameter in (p.strip() for p in parameters.split(",") if p.strip()):
        named = re.fullmatch(r"(.*[\s&*])([A-Za-z_]\w*)(\[\d*\])?", parameter)
        kept.append(named[1].strip() + (named[3] or "") if named else parameter)
    return ", ".join(kept)


def declaration(source, line, name):
    """The function NAME as the line LINE of SOURCE declares it, its parameters without their
    names: `Number(const Number&)`."""
    text = source[line - 1].split("//")[0]
    found = re.search(rf"(?<![\w~]){re.escape(name)}\s*\(([^)]*)\)", text)
    if not found:
        return f"{name}()"
    return f"{name}({without_names(found[1])})"


def made_words(made, source):
    """The constructor that MADE, an object's madeBy, names, as the lesson writes it."""
    kind = {"copy": "the copy constructor", "move": "the move constructor"}.get(
        made["kind"], "the constructor")
    if "signature" not in made:
        return f"{kind} that the compiler writes"
    if "declared" not in made:
        return f"{kind} that the compiler wrote"
    owner = made["signature"].split("(", 1)[0].rsplit("::", 1)[-1]
    return f"{kind} {quoted(declaration(source, made['declared'], owner))}"


def function_words(frame, source):
    """A frame's function as a reader calls it: `main`, `addToMe`, the constructor
    `Number(int)`, the copy constructor `Number(const Number&)`, the destructor `~Number()`,
    or the one that the compiler wrote."""
    qualified = frame["function"]
    if "::" not in qualified:
        return quoted(qualified)
    owner, name = qualified.rsplit("::", 1)
    owner = owner.rsplit("::", 1)[-1]
    if name.startswith("~"):
        if "declared" not in frame:
            return "the destructor that the compiler wrote"
        return f"the destructor {quoted(declaration(source, frame['declared'], name))}"
    if name == owner:
        parameters = frame["signature"].split("(", 1)[1].rsplit(")", 1)[0]
        kind = {f"{owner} const&": "copy", f"{owner}&&": "move"}.get(parameters, "constructor")
        made = {"kind": kind, "signature": frame["signature"]}
        if "declared" in frame:
            made["declared"] = frame["declared"]
        return made_words(made, source)
    return quoted(name)


def frame_title(frame, source):
    """A frame's title: main's frame, addToMe's frame, Number(int)'s frame, or the frame of a
    constructor or destructor that the compiler wrote."""
    words = function_words(frame, source)
    if words.endswith("that the compiler wrote"):
        return "the compiler's " + words[len("the "):-len(" that the compiler wrote")] + "'s frame"
    code = re.search(r"`([^`]*)`", words)[1]
    return f"{code}'s frame"


def short_function(qualified):
    return qualified.rsplit("::", 1)[-1]


# Objects, by name.


def name_of(held):
    """What the page calls an object: its own name, or "a temporary"."""
    return held.get("name") or "a temporary"


def alive_at(step, address, kind=None):
    """The object alive at STEP at ADDRESS (of KIND, "int", "pointer" or a class, if given)."""
    for held in step["alive"]:
        if held["address"] == address and (kind is None or (held["type"] in VALUES)
                                           == (kind in VALUES)):
            return held
    return None


def target_of(step, pointer):
    """The object alive that POINTER (a pointer of STEP's alive, or a member) points at."""
    target = pointer.get("target")
    if not target:
        return None
    return next((held for held in step["alive"] if held["id"] == target["id"]), None)


def target_words(step, pointer):
    """Where a pointer or a view points, as code writes it: "B", "B.val", "twos[0]",
    "words[3]"; None where it points at no object alive."""
    target = target_of(step, pointer)
    if target is None:
        return None
    member = pointer["target"].get("member")
    if member == "text":
        return f"{name_of(target)}[{pointer['target']['offset']}]"
    if member and member.startswith("["):
        return name_of(target) + member
    return name_of(target) + (f".{member}" if member else "")


def pointed_words(step, pointer):
    """What a pointer holds, in words: "pointing at B", "pointing at B.val", "holding null"."""
    if "to" in pointer and pointer["to"] is None:
        return "holding null"
    target = target_words(step, pointer)
    if target is None:
        return f"holding {pointer.get('to')}"
    return f"pointing at {target}"


def sliced(steps, held):
    """Whether HELD, a copy, was made from a part of an object of a class derived from its
    own: a copy of B's Number part alone."""
    source = steps.lives.get(held.get("madeBy", {}).get("from"))
    return bool(source) and source["type"] != held["type"] and held["type"] in [
        part["class"] for part in source.get("parts", [])]


def source_words(steps, held):
    """What HELD was copied or moved from, in words: "B", "B's Number part", "`&A`"."""
    made = held.get("madeBy", {})
    if "from" in made:
        source = steps.lives[made["from"]]
        words = name_of(source)
        return f"{words}'s {held['type']} part" if sliced(steps, held) else words
    if "argument" in made:
        return quoted(made["argument"])
    return None


def this_words(frame, step):
    """What `this` of FRAME points at, in words."""
    held = alive_at(step, frame["this"], "Number")
    if held is None:
        return "an object no frame names"
    words = name_of(held)
    if held["role"] == "parameter" and not any(n["name"] == held["name"] and not n["reference"]
                                               for n in held["names"]):
        words += f", {short_function(held['function'])}'s parameter"
    state = {"constructing": "being made", "destroying": "being destroyed"}.get(held["state"])
    return f"{words}, {state}" if state else words


def values_words(held):
    """An object's values, in words: "val 2", "val 2 and 1000 ints in items", "the ints 2, 2
    and 2", "the text “by value”"."""
    if held["type"] == "array":
        return "the ints " + ", ".join(map(str, held["items"][:-1])) + f" and {held['items'][-1]}"
    if held["type"] in ("string", "view"):
        return f"the text “{held['text']}”"
    said = [f"val {held['val']}"] if held.get("val") is not None else []
    for member in held.get("members", []):
        if member["type"] == "vector" and member.get("size") is not None:
            said.append(f"{member['size']} ints in {member['name']}")
    return " and ".join(said)


def parameter_words(steps, step, held_in_frame):
    """What a call brought in one parameter, in words."""
    name = held_in_frame["name"]
    if held_in_frame["type"] == "int":
        return f"{name} is {held_in_frame['val']}"
    if held_in_frame["reference"]:
        target = alive_at(step, held_in_frame["address"], "Number")
        return f"{name} is another name for {name_of(target) if target else 'a temporary'}"
    held = alive_at(step, held_in_frame["address"], held_in_frame["type"])
    if held_in_frame["type"] in ("pointer", "view"):
        kind = "pointer" if held["type"] == "pointer" else "view"
        made = held.get("madeBy", {})
        source = source_words(steps, held)
        copied = (f", a copy of {source}" if "from" in made else
                  f", made from {source}" if source else "")
        where = pointed_words(step, held) if kind == "pointer" else \
            f"viewing “{held['text']}” from {target_words(step, held) or held['to']}"
        return f"{name} is a new {kind}{copied}, {where}"
    made = held.get("madeBy")
    values = values_words(held)
    if made is None:
        return f"{name} is a new object, with {values}"
    if made["kind"] == "constructor":
        return f"{name} is the {held['type']} that {made_words(made, steps.source)} made, with {values}"
    source = source_words(steps, held)
    if made["kind"] == "move":
        return (f"{name} is a new object, moved from {source} by "
                f"{made_words(made, steps.source)}, with {values}")
    by = f", made by {made_words(made, steps.source)}" if "signature" in made else ""
    alone = " alone (sliced)" if sliced(steps, held) else ""
    origin = steps.lives.get(made.get("from"))
    if origin and origin["role"] == "temporary" and "argument" in made:
        # The extra copy that the rules allow for a class whose copying only copies bytes.
        constructor = made_words(origin["madeBy"], steps.source) if "madeBy" in origin \
            else "a constructor"
        return (f"{name} is a new object, a copy of a temporary {held['type']} that"
                f" {constructor} made from {quoted(made['argument'])}, with {values}: for a"
                f" class whose copying only copies bytes, as {held['type']}'s does here, the"
                f" rules let a call pass its argument through such a temporary")
    return f"{name} is a new object, a copy of {source}{alone}{by}, with {values}"


def began(steps, step, frame):
    """What a call has brought, in words: `this`, and each parameter."""
    said = []
    if "this" in frame:
        said.append(f"`this` points at {this_words(frame, step)}")
    for held in frame["objects"]:
        if held.get("parameter"):
            said.append(parameter_words(steps, step, held))
    return said


def calls_of(step):
    return [(frame["signature"], frame.get("this")) for frame in step["frames"]]


def happened(steps, index):
    """What has just happened at STEPS[INDEX], in words: the calls that have returned, those
    that have begun, and what changed."""
    step = steps[index]
    if index == 0:
        return "main has begun."
    before = steps[index - 1]
    old, new = calls_of(before), calls_of(step)
    same = 0
    while same < min(len(old), len(new)) and old[same] == new[same]:
        same += 1
    # In the order it ran: the calls that returned, what the rest of the line did (such as
    # print), then the calls that began.
    said = [f"{function_words(before['frames'][depth], steps.source)} has returned"
            for depth in range(len(old) - 1, same - 1, -1)]
    waiting = {held["id"] for held in before["alive"] if held["state"] == "pending"}
    said += [f"its parameter {held['name']} is not yet destroyed" for held in step["alive"]
             if held["state"] == "pending" and held["id"] not in waiting]
    changes = changed_words(before, step)
    if same == len(old) == len(new):
        said.append(f"{quoted(before['code'])} has run"
                    + (": " + ", and ".join(changes) if changes else ""))
    elif changes:
        said.append(", and ".join(changes))
    for depth in range(same, len(new)):
        frame = step["frames"][depth]
        line = quoted(steps.code_at(step["frames"][depth - 1]["line"]))
        name = function_words(frame, steps.source)
        head = f"{line} calls {name}" if name.startswith("the ") else f"{line} has begun"
        if name.startswith("the destructor") and depth == 1 and destroys_a_parameter(frame, step):
            head = f"at the end of the statement that holds the call, {head}"
        if said:
            head = "then " + head
        parts = began(steps, step, frame)
        said.append(head + (": " + ", and ".join(parts) if parts else ""))
    text = "; ".join(said)
    return (text if text.startswith("`") else text[0].upper() + text[1:]) + "."


def next_words(steps, index):
    """What runs next at STEPS[INDEX], in words: "line 30, `B.addToMe(A);`", or, where the
    innermost frame is a function that the compiler wrote (a destructor, say), that function
    within the line that called it, which has already run its call."""
    step = steps[index]
    code = f"line {step['line']}, {quoted(step['code'])}"
    innermost = step["frames"][-1]
    if innermost["line"] is None:
        return f"{function_words(innermost, steps.source)} runs, within {code}"
    return code


def took_over(before, held, member):
    """Where MEMBER, a vector of HELD, got the ints it holds now, if another object's vector
    held them at BEFORE (as after a move): {"from": "other.items"}; else {}."""
    if member["type"] != "vector" or not member.get("size"):
        return {}
    for other in before["alive"]:
        for old in other.get("members", []):
            if other["id"] != held["id"] and old["type"] == "vector" \
                    and old.get("data") == member.get("data") and old.get("size"):
                return {"from": f"{name_of(other)}.{old['name']}"}
    return {}


def destroys_a_parameter(frame, step):
    """Whether FRAME, a destructor's, destroys a parameter whose function has returned."""
    held = alive_at(step, frame.get("this"), "Number")
    return bool(held) and held["role"] == "parameter" and "scope" not in held


def own_names(step):
    """Each object that a frame of STEP names as its own, by (frame, name)."""
    return {(depth, held["name"]): held for depth, frame in enumerate(step["frames"])
            for held in frame["objects"] if not held["reference"]}


def changed_words(before, step):
    """What changed from BEFORE to STEP, in words: an object made and named, a val, a
    pointer, a vector's size; and what the program printed."""
    said = []
    named_before = own_names(before)
    for depth, frame in enumerate(step["frames"]):
        if depth >= len(before["frames"]):
            break
        for held in frame["objects"]:
            if held.get("parameter") or (depth, held["name"]) in named_before \
                    or any(o["name"] == held["name"] for o in before["frames"][depth]["objects"]):
                continue
            if held["reference"]:
                target = alive_at(step, held["address"], "Number")
                said.append(f"{held['name']} is made, another name for "
                            f"{name_of(target) if target else 'a temporary'}")
            elif held["type"] == "pointer":
                pointer = alive_at(step, held["address"], "pointer")
                said.append(f"{held['name']} is made, {pointed_words(step, pointer)}")
            elif held["type"] == "view":
                view = alive_at(step, held["address"], "view")
                said.append(f"{held['name']} is made, viewing “{view['text']}” from "
                            f"{target_words(step, view) or view['to']}")
            else:
                life = alive_at(step, held["address"], held["type"])
                was = next((old for old in before["alive"] if life and old["id"] == life["id"]),
                           None)
                if was is not None and life.get("formerly"):
                    # Returned by value where the caller's variable is: no copy is made.
                    returned = life["formerly"][-1]
                    said.append(f"{held['name']} is {returned['name']}, the Number that "
                                f"{quoted(short_function(returned['function']))} returned, with "
                                f"{values_words(held)}: no copy is made")
                else:
                    said.append(f"{held['name']} is made, with {values_words(held)}")
    old = {held["id"]: held for held in before["alive"]}
    for held in step["alive"]:
        was = old.get(held["id"])
        if was is None or was["state"] == "constructing":
            continue
        name = name_of(held) if any(not n["reference"] for n in held["names"]) else None
        if was.get("val") is not None and held.get("val") is not None \
                and was["val"] != held["val"]:
            if name:
                said.append(f"{name}.val is now {held['val']} (it was {was['val']})")
            else:
                said.append(f"the Number with no name now holds {held['val']}"
                            f" (it was {was['val']})")
        if held["type"] == "pointer" and was.get("to") != held.get("to"):
            now = "is now null" if held["to"] is None else \
                "now points " + pointed_words(step, held)[len("pointing "):]
            said.append(f"{name_of(held)} {now} (it was {pointed_words(before, was)})")
        for position, (item, old_item) in enumerate(zip(held.get("items", []),
                                                         was.get("items", []))):
            if item != old_item:
                said.append(f"{name_of(held)}[{position}] is now {item} (it was {old_item})")
        if held["type"] == "view" and was.get("text") != held.get("text"):
            said.append(f"{name_of(held)} now views “{held['text']}” (it viewed"
                        f" “{was['text']}”)")
        for member, old_member in zip(held.get("members", []), was.get("members", [])):
            if member["type"] == "vector" and None not in (member.get("size"),
                                                          old_member.get("size")) \
                    and member["size"] != old_member["size"]:
                said.append(f"{name_of(held)}.{member['name']} now holds {member['size']} ints"
                            f" (it held {old_member['size']})")
            elif member["type"] == "vector" and member.get("data") != old_member.get("data") \
                    and took_over(before, held, member):
                said.append(f"{name_of(held)}.{member['name']} now holds the"
                            f" {member['size']} ints of {took_over(before, held, member)['from']}"
                            f" (its own {old_member['size']} are freed)")
    printed = step["output"][len(before["output"]):]
    said += [f"the program prints “{line}”" for line in printed.splitlines()]
    return said
