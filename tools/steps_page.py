"""The step-through page, the figures and the parts of the documents that the gdb traces
tell, made from the committed traces alone (no gdb): doc/steps.html from tools/steps/ and
lesson/**/trace*.json and error.json; doc/by-value.svg and doc/by-reference.svg; the README's
step table and the figures' Markdown, and the lesson's debugger session (from
lesson/debugger-session.json, see tools/steps_session.py).

tools/generate.py calls outputs(root) for the whole files and regions(root) for the named
regions; `python3 tools/steps_page.py [--root ROOT] [--out FOLDER]` writes the whole files
alone.
"""

import argparse
import base64
import hashlib
import html
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lesson_data  # noqa: E402
import steps_figures as figures  # noqa: E402
import steps_session as session  # noqa: E402

TEMPLATES = Path(__file__).resolve().parent / "steps"
# A page that grows past this without anyone noticing has gone wrong: each experiment adds
# about 20 KiB, so it leaves room for the lesson to grow.
MAX_PAGE_BYTES = 1024 * 1024
# The page loads nothing: its style and script are inline, allowed by their hashes alone.
CSP = ("default-src 'none'; style-src '{style}'; script-src '{script}'; img-src 'none';"
       " base-uri 'none'; form-action 'none'")


# Reading the traces.


def walks(root):
    """Each version the page offers, main.cpp first, as the lesson's catalogue lists them: its
    key, number, title and builds, each with the trace (or, for a build that stops, the
    error)."""
    return [{"key": version["key"], "number": version["number"], "title": version["title"],
             "builds": [build_of(root / build["trace"], build["name"])
                        for build in version["builds"]]}
            for version in lesson_data.catalogue(root)["versions"]]


def build_of(path, name):
    data = json.loads(path.read_text(encoding="utf-8"))
    return {"name": name, "data": data, "error": path.name.startswith("error")}


# What each step says, in words; code in backquotes.


def short(frame):
    """A frame's function as a reader calls it: `main`, `addToMe`, the constructor
    `Number(int)`, the copy constructor, the destructor."""
    qualified, signature = frame["function"], frame["signature"]
    if "::" not in qualified:
        return quoted(qualified)
    owner, name = qualified.rsplit("::", 1)
    if name.startswith("~"):
        return "the destructor"
    if name == owner:
        if signature.endswith(f"({owner} const&)"):
            return "the copy constructor"
        return "the constructor " + quoted(signature.rsplit("::", 1)[1])
    return quoted(name)


def frame_title(frame):
    name = short(frame).replace("`", "")
    if name.startswith("the constructor "):
        return f"{name[len('the constructor '):]}'s frame"
    return f"{name.removeprefix('the ')}'s frame"


def quoted(code):
    return f"`{code}`"


def identity(depth, held):
    return (depth, held["name"]) if "name" in held else ("unnamed", held["address"])


def values(step):
    """Each object of STEP, by identity, with its val."""
    found = {}
    for depth, frame in enumerate(step["frames"]):
        for held in frame["objects"] + frame.get("unnamed", []):
            found[identity(depth, held)] = held
    return found


def was(before, step):
    """For each object whose val STEP shows changed since BEFORE, by identity, its old val.
    A reference's val is its object's, which changes in its own box."""
    if before is None:
        return {}
    old = values(before)
    changed = {}
    for key, held in values(step).items():
        if held.get("reference") or key not in old:
            continue
        if held["val"] is not None and old[key]["val"] is not None \
                and old[key]["val"] != held["val"]:
            changed[key] = old[key]["val"]
    return changed


def unnamed_words(held):
    if "becomes" in held:
        return f"a new Number with no name yet (it becomes {held['becomes']})"
    if "lastNamed" in held:
        return f"the Number that was {held['lastNamed']}"
    return "a temporary, a Number with no name"


def target_words(frame, step):
    """What `this` of FRAME points at, in words."""
    if "thisNames" in frame:
        return frame["thisNames"]
    for each in step["frames"]:
        for held in each.get("unnamed", []):
            if held["address"] == frame["this"]:
                return unnamed_words(held)
    return "an object no frame names"


def began(frame, step):
    """What a call has brought, in words: `this`, and each parameter."""
    said = []
    if "this" in frame:
        said.append(f"`this` points at {target_words(frame, step)}")
    for held in frame["objects"]:
        if not held.get("parameter"):
            continue
        if held.get("type") == "int":
            said.append(f"{held['name']} is {held['val']}")
        elif held["reference"]:
            said.append(f"{held['name']} is another name for "
                        + (held["names"] if "names" in held else "a temporary"))
        elif "copyOf" in held:
            made = ", made by the copy constructor" if "madeBy" in held else ""
            said.append(f"{held['name']} is a new object, a copy of {held['copyOf']}{made},"
                        f" with val {held['val']}")
        elif held.get("copyOfTemporary"):
            said.append(f"{held['name']} is a new object, copied from the temporary by the"
                        f" copy constructor, with val {held['val']}")
        elif "madeBy" in held:
            said.append(f"{held['name']} is the Number that"
                        f" {quoted(held['madeBy'].split('::')[-1])} made, with val {held['val']}")
        else:
            said.append(f"{held['name']} is a new object, with val {held['val']}")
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
    said = [f"{short(before['frames'][depth])} has returned"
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
        line = quoted(code_at(steps, step["frames"][depth - 1]["line"]))
        name = short(frame)
        head = f"{line} calls {name}" if name.startswith("the ") else f"{line} has begun"
        if name == "the destructor" and depth == 1 and destroys_a_parameter(frame, step):
            head = f"at the end of its full-expression, {head}"
        if said:
            head = "then " + head
        parts = began(frame, step)
        said.append(head + (": " + ", and ".join(parts) if parts else ""))
    text = "; ".join(said)
    return (text if text.startswith("`") else text[0].upper() + text[1:]) + "."


def destroys_a_parameter(frame, step):
    """Whether FRAME, a destructor's, destroys what was a parameter, which no frame names now."""
    return any(held["address"] == frame.get("this") and "lastNamed" in held
               for each in step["frames"] for held in each.get("unnamed", []))


def code_at(steps, line):
    return steps.source[line - 1].split("//")[0].strip()


def changed_words(before, step):
    said = []
    old = values(before)
    old_was = was(before, step)
    for depth, frame in enumerate(step["frames"]):
        for held in frame["objects"]:
            key = identity(depth, held)
            if key not in old and depth < len(before["frames"]) and not held.get("parameter"):
                if held.get("reference"):
                    said.append(f"{held['name']} is made, another name for {held.get('names')}")
                else:
                    said.append(f"{held['name']} is made, with val {held['val']}")
            elif key in old_was:
                said.append(f"{held['name']}.val is now {held['val']} (it was {old_was[key]})")
        for held in frame.get("unnamed", []):
            key = identity(depth, held)
            if key in old_was:
                said.append(f"the Number with no name now holds {held['val']}"
                            f" (it was {old_was[key]})")
    printed = step["output"][len(before["output"]):]
    said += [f"the program prints “{line}”" for line in printed.splitlines()]
    return said


class Steps(list):
    """A trace's steps, with the source they ran."""

    def __init__(self, data):
        super().__init__(data["steps"])
        self.source = data["source"]


# The guess before a change.


def guess(steps, index):
    """For a step that changes a value: what to ask before it, as the object whose val is
    about to change, the answer and three plausible choices."""
    if index == 0:
        return None
    before, step = steps[index - 1], steps[index]
    changed = was(before, step)
    if not changed or calls_of(before) != calls_of(step):
        return None
    key, old = next(iter(changed.items()))
    held = values(step)[key]
    answer = held["val"]
    candidates = [answer, old, 0]
    candidates += [v["val"] for v in values(step).values() if v.get("val") is not None]
    choices = []
    for value in candidates + [answer + 1, answer + 2, answer + 3]:
        if value not in choices and len(choices) < 3:
            choices.append(value)
    return {"name": held.get("name", "the Number with no name"), "answer": answer,
            "choices": sorted(choices)}


# The page's data: what its script draws.


def box_id(address):
    return "box-" + address[2:]


def step_view(steps, index, copies):
    """The boxes of STEPS[INDEX], frame by frame: each object alive at it once, in the frame
    whose stack holds it; in each frame, `this`, and a tag for each of its names for an
    object drawn in another frame and for each reference."""
    step = steps[index]
    alive = step["alive"]
    changed = changed_lives(steps[index - 1] if index else None, step)
    drawn = {held["address"] for held in alive}
    frames = []
    for depth, frame in enumerate(step["frames"]):
        boxes = []
        if "this" in frame:
            target = frame.get("thisNames") or unnamed_short(frame["this"], step)
            boxes.append({"kind": "pointer", "name": "this", "note": f"points at {target}",
                          "to": box_id(frame["this"])})
        for held in alive:
            if held["frame"] == depth:
                boxes.append(box_view(held, changed.get(held["id"]), copies, drawn))
        for held in frame["objects"]:
            home = next((o for o in alive if o["address"] == held["address"]
                         and o["type"] == held.get("type", "Number")), None)
            if held["reference"] or home is None or home["frame"] != depth:
                boxes.append(tag_view(held, home, step, depth))
        frames.append({"title": frame_title(frame), "boxes": boxes})
    view = {"line": step["line"], "code": step["code"],
            "says": f"{happened(steps, index)} Next: line {step['line']},"
                    f" {quoted(step['code'])}.",
            "frames": frames, "output": step["output"]}
    asked = guess(steps, index)
    if asked:
        view["guess"] = asked
    return view


def changed_lives(before, step):
    """The old val of each object alive at STEP whose val changed since BEFORE, by id."""
    if before is None:
        return {}
    old = {held["id"]: held["val"] for held in before["alive"]}
    return {held["id"]: old[held["id"]] for held in step["alive"]
            if old.get(held["id"]) is not None and held["val"] is not None
            and old[held["id"]] != held["val"]}


def copied_from(steps):
    """For each life that began as a copy, by id: what it was copied from, in words, and
    that object's address. The source's own copy constructor names it `original`; the
    compiler's copy is of the call's argument."""
    copies = {}
    for step in steps:
        inner = step["frames"][-1]
        original = [o for o in inner["objects"] if o["reference"]]
        for held in step["alive"]:
            if held["id"] in copies:
                continue
            if held["state"] == "constructing" and inner.get("this") == held["address"] \
                    and inner["signature"].endswith("(Number const&)") and original:
                copies[held["id"]] = (original[0].get("names", "the temporary"),
                                      original[0]["address"])
                continue
            for frame in step["frames"]:
                for named in frame["objects"]:
                    if named["address"] == held["address"] and "copyOf" in named:
                        copies[held["id"]] = (named["copyOf"], address_of(named["copyOf"], step))
    return copies


def address_of(name, step):
    """The address of the object that the caller's frames name NAME."""
    for frame in step["frames"]:
        for held in frame["objects"]:
            if held["name"] == name and not held["reference"]:
                return held["address"]
    return None


def unnamed_short(address, step):
    """An object with no name, in a few words, as `this` points at it."""
    for frame in step["frames"]:
        for held in frame.get("unnamed", []):
            if held["address"] == address:
                if "becomes" in held:
                    return "the new one"
                if "lastNamed" in held:
                    return f"what was {held['lastNamed']}"
    return "the temporary"


def named_here(held):
    """Whether the frame that holds HELD names it by its own name."""
    return any(n["name"] == held.get("name") and n["frame"] == held["frame"]
               and not n["reference"] for n in held["names"])


def what_it_is(held):
    """An object's box's note: what it is and what is happening to it, where its own name in
    its frame does not say it all."""
    if held["role"] == "temporary":
        words = "a temporary"
    elif held["role"] == "parameter" and not named_here(held):
        function = held["function"].split("::")[-1]
        named = any(not n["reference"] for n in held["names"])
        if named:
            words = f"{function}'s parameter"
        elif held["state"] == "constructing":
            words = f"{function}'s {held['name']}"
        else:
            words = f"{function}'s parameter {held['name']}"
    elif not named_here(held):
        words = f"becomes {held['name']}"
    else:
        words = None
    state = {"constructing": "being made", "destroying": "being destroyed",
             "pending": "not yet destroyed"}.get(held["state"])
    return ", ".join(part for part in (words, state) if part) or None


def box_view(held, old, copies, drawn):
    own = named_here(held)
    named = any(not n["reference"] for n in held["names"])
    shown = {"kind": "object" if own else "object unnamed",
             "name": held["name"] if named else "no name", "id": box_id(held["address"])}
    if held["type"] == "int":
        shown.update(kind="int", val=str(held["val"]))
        return shown
    note = what_it_is(held)
    if note:
        shown["note"] = note
    if held["id"] in copies:
        source, address = copies[held["id"]]
        shown["copy"] = f"a copy of {source}"
        if address in drawn:
            shown["from"] = box_id(address)
    shown["at"] = (f"&{held['name']} = " if named else "at ") + held["address"]
    shown["val"] = "val = ?" if held["val"] is None else f"val = {held['val']}"
    if old is not None:
        shown["was"] = f"it was {old}"
    pointers = [f"{p['member']} → {p.get('target', p['address'])}"
                for p in held.get("pointers", [])]
    if pointers:
        shown["pointers"] = [{"text": text, "to": box_id(p["address"])}
                             for text, p in zip(pointers, held["pointers"])]
    return shown


def tag_view(held, home, step, depth):
    """A name of this frame for an object drawn elsewhere: a reference, or the object's own
    name where another frame's stack holds it; or a name whose object has been destroyed,
    as main's are while its locals' destructors run."""
    if home is None and not held["reference"]:
        return {"kind": "tag gone", "name": held["name"], "note": "its object is destroyed"}
    if held["reference"]:
        note = "a reference to " + held.get("names", "the temporary")
    else:
        note = f"held in {frame_title(step['frames'][home['frame']])}"
    return {"kind": "tag", "name": held["name"], "id": f"name-{depth}-{held['name']}",
            "note": note, "to": box_id(held["address"])}


def walk_json(walk):
    """WALK as JSON, a step a line, so that a change to one step is a change to one line."""
    compact = lambda value: json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    head = compact({key: value for key, value in walk.items() if key != "steps"})
    steps = ",\n".join(compact(step) for step in walk.get("steps", []))
    return f'{head[:-1]},"steps":[\n{steps}\n]}}'


def csp_hash(text):
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def listing(key, source):
    rows = []
    for number, line in enumerate(source, 1):
        code, slash, comment = line.partition("//")
        shown = html.escape(code, quote=False)
        if slash:
            shown += f'<span class="comment">{html.escape(slash + comment, quote=False)}</span>'
        rows.append(f'<li id="{key}-line-{number}"><span class="number"'
                    f' aria-hidden="true">{number}</span><code>{shown or " "}</code></li>')
    return (f'<ol class="listing" id="listing-{key}" tabindex="0"'
            f' aria-label="main.cpp, {key}" hidden>\n' + "\n".join(rows) + "\n</ol>")


def page(root, templates=TEMPLATES, replaced=()):
    """The page, from the traces under ROOT and the templates in TEMPLATES, or in REPLACED,
    files named as a template is, each standing for that one."""
    paths = {name: templates / name for name in ("page.html", "page.css", "page.js")}
    paths.update({Path(path).name: Path(path) for path in replaced})
    versions, listings, options = [], [], []
    for version in walks(root):
        label = version["title"] if version["number"] == 0 else \
            f"{version['number']}. {version['title']}"
        entry = {"key": version["key"], "label": label, "builds": []}
        for build in version["builds"]:
            data = build["data"]
            key = version["key"] + (f"-{build['name']}" if build["name"] else "")
            walk = {"key": key, "build": " ".join(data["build"]),
                    "flags": " ".join(f for f in data["build"][1:] if f not in ("-O0", "-g"))}
            if build["error"]:
                walk["error"] = {"line": data["line"], "column": data["column"],
                                 "message": data["message"], "output": data["output"]}
                listings.append(listing(key, data["source"]))
            else:
                steps = Steps(data)
                copies = copied_from(steps)
                walk["steps"] = [step_view(steps, i, copies) for i in range(len(steps))]
                listings.append(listing(key, data["source"]))
            entry["builds"].append(walk)
        versions.append(entry)
        # An option holds plain text: the title's Markdown code marks go.
        options.append(f'<option value="{version["key"]}">'
                       f'{html.escape(label.replace("`", ""))}</option>')
    parts = {name: path.read_text(encoding="utf-8") for name, path in paths.items()}
    data = '{"versions":[\n' + ",\n".join(
        '{"key":' + json.dumps(v["key"]) + ',"label":' + json.dumps(v["label"], ensure_ascii=False)
        + ',"builds":[\n' + ",\n".join(walk_json(w) for w in v["builds"]) + "\n]}"
        for v in versions) + "\n]}"
    filled = {
        "{{csp}}": CSP.format(style=csp_hash(parts["page.css"]), script=csp_hash(parts["page.js"])),
        "{{style}}": parts["page.css"],
        "{{script}}": parts["page.js"],
        "{{trace}}": data.replace("</", "<\\/"),
        "{{options}}": "\n".join(options),
        "{{listings}}": "\n".join(listings),
    }
    text = parts["page.html"]
    for placeholder, content in filled.items():
        if text.count(placeholder) != 1:
            raise lesson_data.DataError(f"tools/steps/page.html must hold {placeholder} once")
        text = text.replace(placeholder, content)
    if len(text.encode("utf-8")) > MAX_PAGE_BYTES:
        raise lesson_data.DataError(f"doc/steps.html would be {len(text.encode())} bytes, "
                                    f"over {MAX_PAGE_BYTES}")
    return text


FIGURE_HEADER = ("<!-- Generated by tools/generate.py from the gdb traces in lesson/: edit "
                 "tools/steps_figures.py, not this. -->\n")


def outputs(root):
    root = Path(root)
    made = {"doc/steps.html": page(root)}
    made.update({path: FIGURE_HEADER + text for path, text in figures.outputs(root).items()})
    return made


def step_table(root):
    """The README's step table, from main.cpp's trace: a row for each step of main and of
    addToMe until the whole report is printed, what has just happened in words, and the values."""
    steps = Steps(json.loads((root / "lesson" / "trace.json").read_text(encoding="utf-8")))
    report = lesson_data.exit_status(root)["report"]
    rows = ["| what has just happened | `A.val` | `B.val` | `other.val` |", "|---|---|---|---|"]
    for index in range(1, len(steps)):
        step = steps[index]
        if step["frames"][-1]["function"] not in ("main", "Number::addToMe"):
            continue
        named = {held["name"]: held["val"] for frame in step["frames"] for held in frame["objects"]}
        cells = [str(named[name]) if name in named else "" for name in ("A", "B", "other")]
        rows.append(f"| {happened(steps, index)} | " + " | ".join(cells) + " |")
        if step["output"] == report:
            return "\n".join(rows)
    raise lesson_data.DataError("lesson/trace.json never prints the whole report of doc/exit-status.toml")


def regions(root):
    root = Path(root)
    return {"step-table": step_table(root), **figures.regions(root), **session.regions(root)}


def main():
    parser = argparse.ArgumentParser(description="Writes doc/steps.html and the figures.")
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--out", type=Path, help="the folder to write in, else ROOT")
    parser.add_argument("--template", action="append", default=[],
                        help="a file that stands for the template of its name")
    arguments = parser.parse_args()
    try:
        made = outputs(arguments.root)
        made["doc/steps.html"] = page(arguments.root, replaced=arguments.template)
    except lesson_data.DataError as error:
        sys.exit(f"steps_page.py: {error}")
    for path, text in made.items():
        target = (arguments.out or arguments.root) / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
