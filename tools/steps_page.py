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
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lesson_data  # noqa: E402
import steps_asks as asks  # noqa: E402
import steps_figures as figures  # noqa: E402
import steps_marks  # noqa: E402
import steps_session as session  # noqa: E402
import steps_words as words  # noqa: E402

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


# The drawing of each step, as the page's script lays it out: the frames, main's first, each
# with its boxes. By default each object is drawn in the frame of the function it belongs to
# (a parameter in its function's frame, drawn while the call is starting or after it has
# returned too); "kept" says where gdb found an object that this build keeps elsewhere, for
# the view that draws each object where gdb found it.


def box_id(address):
    return "box-" + address[2:]


def state_words(held):
    return {"constructing": "being made", "destroying": "being destroyed",
            "pending": "not yet destroyed"}.get(held["state"])


def owned_by_name(held):
    """Whether a frame names HELD by its own name now."""
    return any(n["name"] == held.get("name") and not n["reference"] for n in held["names"])


def frames_drawn(steps, step):
    """The frames the page draws at STEP, main's first: each frame of the trace, and after a
    frame a frame of each function whose parameter that frame's stack holds while the call is
    starting or after it has returned. Also the index, among them, of each of the trace's
    frames, and of each such function's frame by (function, the frame that holds it)."""
    ghosts = {}
    for held in step["alive"]:
        if held["role"] == "parameter" and "scope" not in held:
            starting = held["state"] == "constructing"
            ghosts.setdefault((held["function"], held["frame"]), starting)
    drawn, real, ghost = [], {}, {}
    for depth, frame in enumerate(step["frames"]):
        real[depth] = len(drawn)
        drawn.append({"title": words.frame_title(frame, steps.source), "boxes": []})
        for (function, home), starting in ghosts.items():
            if home == depth:
                ghost[(function, home)] = len(drawn)
                name = words.short_function(function)
                drawn.append({"title": f"{name}'s frame",
                              "ghost": "its call is " + ("starting" if starting else "over"),
                              "boxes": []})
    return drawn, real, ghost


def changed_values(before, step):
    """The values of each object alive at STEP that changed since BEFORE, by id: its old val,
    its old pointer, its members' old sizes."""
    if before is None:
        return {}
    old = {held["id"]: held for held in before["alive"]}
    changed = {}
    for held in step["alive"]:
        was = old.get(held["id"])
        if was is None or was["state"] == "constructing":
            continue
        found = {}
        if None not in (was.get("val"), held.get("val")) and was["val"] != held["val"]:
            found["val"] = was["val"]
        if held["type"] in ("pointer", "view") and was.get("to") != held.get("to"):
            found["value"] = was
        for position, (item, old_item) in enumerate(zip(held.get("items", []),
                                                         was.get("items", []))):
            if item != old_item:
                found[f"[{position}]"] = old_item
        if held["type"] == "view" and was.get("size") != held.get("size"):
            found["size"] = was
        for member, old_member in zip(held.get("members", []), was.get("members", [])):
            value = lambda m: (m.get("size", m.get("to")), None if "target" in m
                               else m.get("first"), m.get("data"))
            if value(old_member) != value(member) and None not in (old_member.get("size", 0),
                                                                   member.get("size", 0)):
                found[member["name"]] = {**old_member, **words.took_over(before, held, member)}
        if found:
            changed[held["id"]] = found
    return changed


def owned_words(step, pointer):
    """Whose the ints are that POINTER, a member, points at where no object drawn holds them:
    its object's own, or the ints that other members point at too."""
    sharing = [f"{words.name_of(held)}.{member['name']}" for held in step["alive"]
               for member in held.get("members", [])
               if member.get("type") == "pointer" and member is not pointer
               and member.get("to") == pointer.get("to")]
    if sharing:
        return f"the ints of {' and '.join(sharing)}"
    return "own ints"


def pointer_row(step, row, pointer, was=None):
    """A row that holds a pointer: its text, the box (and row) it points at, or null."""
    shown = {"row": row}
    target = words.target_of(step, pointer)
    if "to" not in pointer:
        shown["text"] = "?"
    elif pointer["to"] is None:
        shown.update(text="null", null=True)
    elif target is None:
        shown.update(text=pointer["to"], address=pointer["to"])
        if "first" in pointer:
            shown["text"] += f" → {owned_words(step, pointer)}: {pointer['first']}, …"
    else:
        member = pointer["target"].get("member")
        shown["text"] = "&" + words.target_words(step, pointer)
        shown["to"] = box_id(target["address"])
        if member:
            shown["toRow"] = member
    if was is not None:
        shown["was"] = "it was null" if was.get("to", "") is None else \
            "it pointed " + words.pointed_words(step, was)[len("pointing "):] \
            if words.target_of(step, was) else f"it held {was.get('to')}"

    return shown


def rows_of(step, held, changed):
    """The rows of an object's box: its val, then each member."""
    rows = []
    if "val" in held:
        row = {"row": "val", "text": "val = " + ("?" if held["val"] is None else str(held["val"]))}
        if "val" in changed:
            row["was"] = f"it was {changed['val']}"
        rows.append(row)
    for member in held.get("members", []):
        if member["type"] == "pointer":
            was = changed.get(member["name"])
            same = was is not None and was.get("to") == member.get("to")
            row = pointer_row(step, member["name"], member, None if same else was)
            row["text"] = f"{member['name']} = {row['text']}"
            if same:
                row["was"] = f"{member['name']}[0] was {was.get('first')}"
            rows.append(row)
        elif member["type"] == "vector":
            size = member.get("size")
            row = {"row": member["name"],
                   "text": f"{member['name']}: " + ("? ints" if size is None else f"{size} ints")}
            if member["name"] in changed:
                old = changed[member["name"]]
                row["was"] = f"it took over the ints of {old['from']}" if "from" in old \
                    else f"it held {old['size']}"
            rows.append(row)
    return rows


def copy_mark(steps, step, held):
    """What a new object was made from, for its box: the words, the box it came from (and
    the part of it), and the kind of mark."""
    made = held.get("madeBy")
    if not made:
        return None
    if made["kind"] == "constructor":
        if held["role"] == "local":
            return None
        return {"text": "made by " + re.search(r"`([^`]*)`", words.made_words(
            made, steps.source))[1], "kind": None}
    source = words.source_words(steps, held)
    if source is None:
        return None
    source = source.replace("`", "")
    if held["type"] in ("pointer", "view") and "from" not in made:
        # A pointer made from what the call passes, an array's name or an address: not a
        # copy of an object drawn.
        return {"text": f"made from {source}", "kind": None}
    if made["kind"] == "move":
        text = f"moved from {source}"
    elif words.sliced(steps, held):
        text = f"a copy of {source}: sliced"
    else:
        text = f"a copy of {source}"
    mark = {"text": text, "kind": made["kind"]}
    origin = steps.lives.get(made.get("from"))
    if origin and any(h["id"] == origin["id"] for h in step["alive"]):
        mark["from"] = box_id(next(h for h in step["alive"] if h["id"] == origin["id"])["address"])
        if words.sliced(steps, held):
            mark["fromRow"] = f"part-{held['type']}"
    return mark


def object_box(steps, step, held, changed):
    """The box of an object alive at STEP."""
    name = words.name_of(held)
    shown = {"id": box_id(held["address"]), "kind": held["type"] if held["type"] in words.VALUES
             else "object", "name": name}
    if held["role"] == "temporary":
        shown["unnamed"] = True
    if held["type"] == "pointer":
        shown["rows"] = [pointer_row(step, "value", held, changed.get("value"))]
    elif held["type"] == "array":
        shown["rows"] = [{"row": f"[{index}]", "text": f"[{index}] = {item}",
                          **({"was": f"it was {changed[f'[{index}]']}"}
                             if f"[{index}]" in changed else {})}
                         for index, item in enumerate(held["items"])]
    elif held["type"] == "string":
        shown["rows"] = [{"row": "text", "text": f"“{held['text']}”"}]
    elif held["type"] == "view":
        start = pointer_row(step, "value", held, changed.get("value"))
        shown["rows"] = [start, {"row": "size", "text": f"size = {held['size']}: “{held['text']}”",
                                 **({"was": f"it was {changed['size']['size']}"}
                                    if "size" in changed else {})}]
    elif held["type"] == "int":
        row = {"row": "val", "text": str(held["val"])}
        if "val" in changed:
            row["was"] = f"it was {changed['val']}"
        shown["rows"] = [row]
    else:
        if held["type"] != words.CLASS:
            shown["type"] = held["type"]
        rows = rows_of(step, held, changed)
        if "parts" in held:
            by_member = {row["row"]: row for row in rows}
            shown["parts"] = [{"row": f"part-{part['class']}", "text": f"{part['class']} part",
                               "rows": [by_member[m] for m in part["members"] if m in by_member]}
                              for part in held["parts"]]
        else:
            shown["rows"] = rows
    if state_words(held):
        shown["notes"] = [state_words(held)]
    for old in held.get("formerly", []):
        # A Number a function returned, made where its caller's variable is: no copy.
        shown.setdefault("notes", []).append(
            f"was {old['name']}, returned by {words.short_function(old['function'])}")
    mark = copy_mark(steps, step, held)
    if mark:
        shown["copy"] = mark
    if changed:
        shown["changed"] = True
    if held["type"] != "int":
        shown["at"] = (f"&{held['name']} = " if owned_by_name(held) else "at ") + held["address"]
    return shown


def step_view(steps, index):
    """What the page draws and says at STEPS[INDEX]."""
    step = steps[index]
    drawn, real, ghost = frames_drawn(steps, step)
    changed = changed_values(steps[index - 1] if index else None, step)
    kept = {}
    for depth, frame in enumerate(step["frames"]):
        if "this" in frame:
            target = words.alive_at(step, frame["this"], words.CLASS)
            drawn[real[depth]]["boxes"].append(
                {"kind": "this", "name": "this",
                 "rows": [{"row": "value", "text": "&" + words.name_of(target),
                           "to": box_id(frame["this"])}] if target else [{"row": "value",
                                                                          "text": "?"}]})
    for held in step["alive"]:
        if "scope" in held:
            home = real[held["scope"]]
        elif held["role"] == "parameter":
            home = ghost[(held["function"], held["frame"])]
        else:
            home = real[held["frame"]]
        box = object_box(steps, step, held, changed.get(held["id"], {}))
        if real[held["frame"]] != home:
            kept[box["id"]] = real[held["frame"]]
            box["keptIn"] = drawn[real[held["frame"]]]["title"]
            box["role"] = f"{words.short_function(held['function'])}'s parameter" \
                if held["role"] == "parameter" else f"{words.short_function(held['function'])}'s"
        drawn[home]["boxes"].append(box)
    for depth, frame in enumerate(step["frames"]):
        for held in frame["objects"]:
            if held["reference"]:
                target = words.alive_at(step, held["address"], words.CLASS)
                tag = {"id": f"name-{depth}-{held['name']}", "kind": "reference",
                       "name": held["name"], "notes": [
                           f"another name for {words.name_of(target) if target else 'a temporary'}"]}
                if target:
                    tag["to"] = box_id(held["address"])
                drawn[real[depth]]["boxes"].append(tag)
            elif words.alive_at(step, held["address"], held["type"]) is None:
                drawn[real[depth]]["boxes"].append(
                    {"kind": "gone", "name": held["name"], "notes": ["destroyed"]})
    view = {"line": step["line"], "code": step["code"],
            "says": f"{words.happened(steps, index)} Next: {words.next_words(steps, index)}.",
            "frames": drawn, "output": step["output"]}
    if kept:
        view["kept"] = kept
    return view


# The questions, as the page asks them.


def prose(text, versions):
    """TEXT of the lesson's data as the page writes it: each {experiment:NAME} as "experiment
    N" and {program} as "the program as it is", each a link to that walk ("[words](#key)")."""
    def link(match):
        if match[1] is None:
            return "[the program as it is](#program)"
        key, number = versions[match[1]]
        return f"[experiment {number}](#{key})"
    return asks.REFERENCE.sub(link, text)


def box_named(view, says):
    """The id of the box that a choice names at a step: an object's, a pointer's, an int's,
    or a reference's tag."""
    boxes = [box for frame in view["frames"] for box in frame["boxes"]]
    for kinds in (("object", *words.VALUES), ("reference",)):
        found = [box for box in boxes if box["kind"] in kinds and box["name"] == says]
        if found:
            return found[0]["id"]
    return None


def ask_views(found, views, versions):
    """The questions of one walk, FOUND as steps_asks.check gives them, as the page asks them:
    each with the step it is asked at (null: before the walk, or its build's error), the
    step that shows its answer, and its choices, the right one marked."""
    shown = []
    for ask, right, index, reveal in found:
        choices = []
        for choice in ask.choices:
            each = {"says": choice["says"], "why": prose(choice["why"], versions),
                    "right": choice["says"] == right}
            if ask.kind in ("object", "names"):
                each["box"] = box_named(views[index], choice["says"])
                if each["box"] is None:
                    raise lesson_data.DataError(
                        f"{ask.where}: the choice {choice['says']!r} names no box drawn at"
                        f" `{ask.at}`")
            choices.append(each)
        asked = {"step": index, "reveal": reveal, "kind": ask.kind, "code": ask.at,
                 "run": ask.run, "question": prose(ask.question, versions), "choices": choices}
        if ask.of:
            asked["of"] = ask.of
        shown.append(asked)
    return shown


# The marks (data/marks.json, see tools/steps_marks.py): the page's style and key.


def marks_css(marks):
    """The style of each mark: its colours as custom properties, light and dark; its line on
    screen and in print; and its boxes. (tools/steps/page.css gives them all the text's colour
    in forced colours.)"""
    lines = [*marks["lines"].items(), ("null", marks["null"])]
    light = "".join(f"--{kind}: {mark['light']};" for kind, mark in lines)
    dark = "".join(f"--{kind}: {mark['dark']};" for kind, mark in lines)
    css = [f":root {{ {light} }}",
           f"@media (prefers-color-scheme: dark) {{ :root {{ {dark} }} }}",
           "@media print { :root { " + light + " } }"]
    for kind, mark in lines:
        dash = mark.get("dash", "none")
        css.append(f".line.{kind} {{ stroke: var(--{kind}); stroke-width: {mark['width']};"
                   f" stroke-dasharray: {dash}; fill: none; }}")
        css.append(f".head.{kind} {{ fill: var(--{kind}); stroke: var(--{kind}); }}")
        css.append(f".handout .line.{kind} {{ stroke: #000000; stroke-width:"
                   f" {round(mark['width'] / 2, 1)}; }}")
        css.append(f".handout .head.{kind} {{ fill: #000000; stroke: #000000; }}")
    css.append(".head .open { fill: none; stroke-width: 1.6; }")
    for kind, box in marks["boxes"].items():
        colour = f" border-color: var(--{box['line']});" if "line" in box else ""
        css.append(f".box.{kind} {{ border-style: {box['border']};"
                   f" border-radius: {box['radius']};{colour} }}")
        css.append(f".handout .box.{kind} {{ border-style: {box['border']};"
                   f" border-color: #000000; }}")
    # `this` and a view are drawn as a pointer is; an array and a string as an object.
    pointer, whole = marks["boxes"]["pointer"], marks["boxes"]["object"]
    for kind, box, colour in (("this", pointer, "var(--pointer)"), ("view", pointer, "var(--pointer)"),
                              ("array", whole, "var(--object-line)"),
                              ("string", whole, "var(--object-line)")):
        css.append(f".box.{kind} {{ border-style: {box['border']}; border-radius: {box['radius']};"
                   f" border-color: {colour}; }}")
        css.append(f".handout .box.{kind} {{ border-style: {box['border']};"
                   " border-color: #000000; }")
    return "\n".join(css) + "\n"


def key_items(marks):
    """The key's lines for the marks: a sample of each line with its head, and of each box."""
    items = []
    for kind, mark in marks["lines"].items():
        items.append(f'<li class="key-line" data-mark="{kind}"><svg class="sample" width="48"'
                     f' height="12" aria-hidden="true"><path class="line {kind}" d="M2 6H40"'
                     f' marker-end="url(#{kind}-head)"/></svg> {html.escape(mark["key"])}</li>')
    items.append(f'<li class="key-line" data-mark="null"><span class="box pointer sample-box">'
                 f'null<svg class="null-mark" width="24" height="12" aria-hidden="true"><path'
                 f' class="line null" d="M2 6H18" marker-end="url(#null-head)"/></svg></span>'
                 f' {html.escape(marks["null"]["key"])}</li>')
    for kind, box in marks["boxes"].items():
        items.append(f'<li class="key-box" data-mark="box-{kind}"><span class="box {kind}'
                     f' sample-box">{kind}</span> {html.escape(box["key"])}</li>')
    return "\n".join(items)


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


def version_asks(root, version, experiments, data):
    """The questions of VERSION, one of walks(): main.cpp's or its experiment's, from the data
    file that DATA names for it, if it does."""
    if version["number"] == 0:
        return lesson_data.program_asks(root, data.get("program"))
    if version["key"] in data:
        folder = Path(root, "lesson", version["key"])
        return lesson_data.Experiment(folder, data_path=data[version["key"]]).asks
    return experiments[version["key"]].asks


def page(root, templates=TEMPLATES, replaced=(), marks_path=steps_marks.MARKS, data=None):
    """The page, from the traces under ROOT and the templates in TEMPLATES, or in REPLACED,
    files named as a template is, each standing for that one; the marks of MARKS_PATH; and the
    questions of the lesson's data, or for a version that DATA names ("program", or a folder's
    name), of the file it gives."""
    paths = {name: templates / name for name in ("page.html", "page.css", "page.js")}
    paths.update({Path(path).name: Path(path) for path in replaced})
    data = data or {}
    experiments = {e.name: e for e in lesson_data.experiments(root)}
    found = walks(root)
    # Each version's walks, by the name the lesson's prose gives it ({experiment:NAME}).
    short = {v["key"]: asks.PROGRAM if v["number"] == 0 else v["name"]
             for v in lesson_data.catalogue(root)["versions"]}
    # Each version's part of the lesson: the part whose last experiment is at or after it.
    lasts = [next(v["number"] for v in lesson_data.catalogue(root)["versions"]
                  if v["name"] == part["last"]) if part.get("last") else float("inf")
             for part in lesson_data.lesson(root)["part"]]
    part_of = {short[v["key"]]: next(i for i, last in enumerate(lasts) if v["number"] <= last)
               for v in lesson_data.catalogue(root)["versions"]}
    traced, by_short, numbers = {}, {}, {}
    for version in found:
        numbers[short[version["key"]]] = (version["key"], version["number"])
        for build in version["builds"]:
            key = version["key"] + (f"-{build['name']}" if build["name"] else "")
            steps = None if build["error"] else words.Steps(build["data"])
            traced[key] = steps
            by_short.setdefault(short[version["key"]], []).append((key, steps, build["error"]))
    versions, listings, options = [], [], []
    for version in found:
        label = version["title"] if version["number"] == 0 else \
            f"{version['number']}. {version['title']}"
        entry = {"key": version["key"], "label": label, "builds": []}
        later = {name for name, part in part_of.items() if part > part_of[short[version["key"]]]}
        questions = asks.check(short[version["key"]], by_short[short[version["key"]]],
                               version_asks(root, version, experiments, data), by_short, later)
        for build in version["builds"]:
            data = build["data"]
            key = version["key"] + (f"-{build['name']}" if build["name"] else "")
            walk = {"key": key, "build": " ".join(data["build"]),
                    "flags": " ".join(f for f in data["build"][1:] if f not in ("-O0", "-g"))}
            views = []
            if build["error"]:
                walk["error"] = {"line": data["line"], "column": data["column"],
                                 "message": data["message"], "output": data["output"]}
            else:
                steps = traced[key]
                views = [step_view(steps, i) for i in range(len(steps))]
                walk["steps"] = views
            walk["asks"] = ask_views(questions[key], views, numbers)
            listings.append(listing(key, data["source"]))
            entry["builds"].append(walk)
        versions.append(entry)
        # An option holds plain text: the title's Markdown code marks go.
        options.append(f'<option value="{version["key"]}">'
                       f'{html.escape(label.replace("`", ""))}</option>')
    parts = {name: path.read_text(encoding="utf-8") for name, path in paths.items()}
    marks = steps_marks.read_marks(marks_path)
    style = marks_css(marks) + parts["page.css"]
    data = '{"versions":[\n' + ",\n".join(
        '{"key":' + json.dumps(v["key"]) + ',"label":' + json.dumps(v["label"], ensure_ascii=False)
        + ',"builds":[\n' + ",\n".join(walk_json(w) for w in v["builds"]) + "\n]}"
        for v in versions) + "\n]}"
    filled = {
        "{{csp}}": CSP.format(style=csp_hash(style), script=csp_hash(parts["page.js"])),
        "{{style}}": style,
        "{{script}}": parts["page.js"],
        "{{trace}}": data.replace("</", "<\\/"),
        "{{options}}": "\n".join(options),
        "{{listings}}": "\n".join(listings),
        "{{markers}}": steps_marks.markers(marks),
        "{{handout-markers}}": steps_marks.markers(marks, "handout-"),
        "{{key}}": key_items(marks),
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
    steps = words.Steps(json.loads((root / "lesson" / "trace.json").read_text(encoding="utf-8")))
    report = lesson_data.exit_status(root)["report"]
    rows = ["| what has just happened | `A.val` | `B.val` | `other.val` |", "|---|---|---|---|"]
    for index in range(1, len(steps)):
        step = steps[index]
        if step["frames"][-1]["function"] not in ("main", "Number::addToMe"):
            continue
        named = {held["name"]: held["val"] for frame in step["frames"] for held in frame["objects"]}
        cells = [str(named[name]) if name in named else "" for name in ("A", "B", "other")]
        rows.append(f"| {words.happened(steps, index)} | " + " | ".join(cells) + " |")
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
    parser.add_argument("--marks", type=Path, default=steps_marks.MARKS,
                        help="a file that stands for data/marks.json")
    parser.add_argument("--data", action="append", default=[], metavar="VERSION=FILE",
                        help="a file that stands for the data of VERSION: program (for"
                             " lesson/lesson.toml) or an experiment's folder name")
    arguments = parser.parse_args()
    try:
        made = outputs(arguments.root)
        made["doc/steps.html"] = page(arguments.root, replaced=arguments.template,
                                      marks_path=arguments.marks,
                                      data=dict(each.split("=", 1) for each in arguments.data))
    except lesson_data.DataError as error:
        sys.exit(f"steps_page.py: {error}")
    for path, text in made.items():
        target = (arguments.out or arguments.root) / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
