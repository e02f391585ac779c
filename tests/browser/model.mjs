// What the step-through page must draw, say and ask at each step, read a second way straight
// from the committed gdb traces and the lesson's marks (data/marks.json), for steps.test.mjs
// and memory.test.mjs: not from the page's data, which tools/steps_page.py makes from the same
// traces.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { root } from "./harness.mjs";

export const marks = JSON.parse(readFileSync(join(root, "data/marks.json"), "utf8"));
export const CLASS = "Number";
// No arrow is drawn shorter than this, in px: a head alone is no arrow.
export const MIN_ARROW = 30;

const boxId = (address) => `box-${address.slice(2)}`;
const short = (qualified) => qualified.split("::").at(-1);
const VALUES = ["int", "pointer", "array", "string", "view"];
const isValue = (type) => VALUES.includes(type);

// A declaration's parameters without their names, as the lesson writes a constructor in
// words: `const Number& original` is `const Number&`.
function withoutNames(parameters) {
  return parameters
    .split(",")
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => {
      const named = /^(.*[\s&*])([A-Za-z_]\w*)(\[\d*\])?$/.exec(p);
      return named ? named[1].trim() + (named[3] || "") : p;
    })
    .join(", ");
}

export function declaration(source, line, name) {
  const text = source[line - 1].split("//")[0];
  const escaped = name.replace(/[~]/g, "\\~");
  const found = new RegExp(`(?<![\\w~])${escaped}\\s*\\(([^)]*)\\)`).exec(text);
  return found ? `${name}(${withoutNames(found[1])})` : `${name}()`;
}

function constructorKind(signature, owner) {
  const parameters = signature.slice(signature.indexOf("(") + 1, signature.lastIndexOf(")"));
  return new Map([[`${owner} const&`, "copy"], [`${owner}&&`, "move"]]).get(parameters) || "constructor";
}

// A constructor, as the page must name it: `the copy constructor \`Number(const Number&)\``,
// or one that the compiler wrote or writes.
export function madeWords(made, source) {
  const kind = new Map([["copy", "the copy constructor"], ["move", "the move constructor"]]).get(made.kind) || "the constructor";
  if (!made.signature) return `${kind} that the compiler writes`;
  if (made.declared === undefined) return `${kind} that the compiler wrote`;
  const owner = short(made.signature.split("(")[0]);
  return `${kind} \`${declaration(source, made.declared, owner)}\``;
}

export function functionWords(frame, source) {
  const qualified = frame.function;
  if (!qualified.includes("::")) return `\`${qualified}\``;
  const parts = qualified.split("::");
  const [owner, name] = [parts.at(-2), parts.at(-1)];
  if (name.startsWith("~")) {
    return frame.declared === undefined ? "the destructor that the compiler wrote" : `the destructor \`${declaration(source, frame.declared, name)}\``;
  }
  if (name === owner) {
    return madeWords({ kind: constructorKind(frame.signature, owner), signature: frame.signature, declared: frame.declared }, source);
  }
  return `\`${name}\``;
}

export function frameTitle(frame, source) {
  const words = functionWords(frame, source);
  if (words.endsWith("that the compiler wrote")) return `the compiler's ${words.slice(4, -" that the compiler wrote".length)}'s frame`;
  return `${/`([^`]*)`/.exec(words)[1]}'s frame`;
}

export const nameOf = (held) => held.name || "a temporary";

const aliveAt = (step, address, type) =>
  step.alive.find((held) => held.address === address && (type === undefined || isValue(held.type) === isValue(type)));

const lifeOf = (steps, id) => {
  for (const step of steps) {
    const found = step.alive.find((held) => held.id === id);
    if (found) return found;
  }
  return null;
};

export function sliced(steps, held) {
  const from = held.madeBy?.from;
  const source = from === undefined ? null : lifeOf(steps, from);
  return Boolean(source) && source.type !== held.type && (source.parts || []).some((part) => part.class === held.type);
}

function sourceWords(steps, held) {
  const made = held.madeBy || {};
  if (made.from !== undefined) {
    const words = nameOf(lifeOf(steps, made.from));
    return sliced(steps, held) ? `${words}'s ${held.type} part` : words;
  }
  return made.argument === undefined ? null : made.argument;
}

// Where a pointer or a view points, as code writes it: B, B.val, twos[0], words[3].
function targetText(step, pointer) {
  const target = pointer.target && step.alive.find((held) => held.id === pointer.target.id);
  if (!target) return null;
  const { member, offset } = pointer.target;
  if (member === "text") return `${nameOf(target)}[${offset}]`;
  if (member?.startsWith("[")) return nameOf(target) + member;
  return nameOf(target) + (member ? `.${member}` : "");
}

// What a pointer holds, as its box writes it.
function pointerText(step, pointer) {
  if (!("to" in pointer)) return "?";
  if (pointer.to === null) return "null";
  const target = targetText(step, pointer);
  if (target === null) return pointer.to + ("first" in pointer ? ` → ${ownedWords(step, pointer)}: ${pointer.first}, …` : "");
  return `&${target}`;
}

// Whose the ints are that a member points at where no box holds them: its own, or shared.
function ownedWords(step, pointer) {
  const sharing = step.alive.flatMap((held) =>
    (held.members || []).filter((m) => m.type === "pointer" && m !== pointer && m.to === pointer.to).map((m) => `${nameOf(held)}.${m.name}`),
  );
  return sharing.length ? `the ints of ${sharing.join(" and ")}` : "own ints";
}

const stateWords = (held) => ({ constructing: "being made", destroying: "being destroyed", pending: "not yet destroyed" })[held.state];

// The frames drawn at STEP: the trace's, and after a frame a frame of each function whose
// parameter that frame holds while its call is starting or is over.
function framesDrawn(steps, step) {
  const ghosts = new Map();
  for (const held of step.alive) {
    if (held.role === "parameter" && held.scope === undefined) {
      const key = `${held.function}@${held.frame}`;
      if (!ghosts.has(key)) ghosts.set(key, { function: held.function, after: held.frame, starting: held.state === "constructing" });
    }
  }
  const drawn = [];
  const real = [];
  const ghost = new Map();
  step.frames.forEach((frame, depth) => {
    real[depth] = drawn.length;
    drawn.push({ title: frameTitle(frame, steps.source), boxes: [] });
    for (const [key, each] of ghosts) {
      if (each.after !== depth) continue;
      ghost.set(key, drawn.length);
      drawn.push({ title: `${short(each.function)}'s frame (its call is ${each.starting ? "starting" : "over"})`, ghost: true, boxes: [] });
    }
  });
  return { drawn, real, ghost };
}

// Whose vector held, at the step BEFORE, the ints that MEMBER, a vector of HELD, holds now (as
// after a move): "other.items", or null.
function tookOver(before, held, member) {
  if (member.type !== "vector" || !member.size) return null;
  for (const other of before.alive) {
    const old = (other.members || []).find((m) => m.type === "vector" && m.data === member.data && m.size);
    if (old && other.id !== held.id) return `${nameOf(other)}.${old.name}`;
  }
  return null;
}

// The old values of each object alive at STEPS[INDEX] that changed since the step before.
function changes(steps, index) {
  const changed = new Map();
  if (index === 0) return changed;
  const before = new Map(steps[index - 1].alive.map((held) => [held.id, held]));
  for (const held of steps[index].alive) {
    const was = before.get(held.id);
    if (!was || was.state === "constructing") continue;
    const found = {};
    if (was.val != null && held.val != null && was.val !== held.val) found.val = was.val;
    if ((held.type === "pointer" || held.type === "view") && was.to !== held.to) found.value = was;
    (held.items || []).forEach((item, position) => {
      if (item !== (was.items || [])[position]) found[`[${position}]`] = was.items[position];
    });
    if (held.type === "view" && was.size !== held.size) found.size = was;
    (held.members || []).forEach((member, position) => {
      const old = (was.members || [])[position];
      if (!old) return;
      const value = (m) => JSON.stringify(["size" in m ? m.size : m.to, m.target ? null : m.first ?? null, m.data ?? null]);
      if (value(old) !== value(member) && old.size !== null && member.size !== null) found[member.name] = { ...old, from: tookOver(steps[index - 1], held, member) };
    });
    if (Object.keys(found).length) changed.set(held.id, found);
  }
  return changed;
}

function wasOfPointer(step, was) {
  if (was.to === null) return "it was null";
  const target = targetText(step, was);
  return target === null ? `it held ${was.to}` : `it pointed at ${target}`;
}

// The rows of an object's box, each {row, text, was?, to?}, to a box's id (and row).
function rowsOf(step, held, changed) {
  const rows = [];
  if ("val" in held) rows.push({ row: "val", text: `val = ${held.val ?? "?"}`, was: "val" in changed ? `it was ${changed.val}` : null });
  for (const member of held.members || []) {
    if (member.type === "pointer") {
      const target = member.target && step.alive.find((h) => h.id === member.target.id);
      const was = changed[member.name];
      rows.push({
        row: member.name,
        text: `${member.name} = ${pointerText(step, member)}`,
        was: !was ? null : was.to === member.to ? `${member.name}[0] was ${was.first}` : wasOfPointer(step, was),
        to: target ? boxId(target.address) : null,
      });
    } else if (member.type === "vector") {
      const old = changed[member.name];
      rows.push({ row: member.name, text: `${member.name}: ${member.size ?? "?"} ints`, was: !old ? null : old.from ? `it took over the ints of ${old.from}` : `it held ${old.size}` });
    }
  }
  return rows;
}

function copyOf(steps, step, held) {
  const made = held.madeBy;
  if (!made) return null;
  if (made.kind === "constructor") {
    if (held.role === "local") return null;
    return { text: `made by ${/`([^`]*)`/.exec(madeWords(made, steps.source))[1]}`, kind: null };
  }
  const source = sourceWords(steps, held);
  if (source === null) return null;
  if ((held.type === "pointer" || held.type === "view") && made.from === undefined) return { text: `made from ${source}`.replaceAll("`", ""), kind: null, from: null };
  const text = made.kind === "move" ? `moved from ${source}` : sliced(steps, held) ? `a copy of ${source}: sliced` : `a copy of ${source}`;
  const origin = made.from === undefined ? null : step.alive.find((h) => h.id === made.from);
  return { text: text.replaceAll("`", ""), kind: made.kind, from: origin ? boxId(origin.address) : null };
}

// The boxes and arrows the page must draw at STEPS[INDEX], in the language's view (each object
// in the frame of the function it belongs to) or, with MACHINE, where gdb found each.
export function expectedView(walk, index, machine = false) {
  const steps = Object.assign(walk.trace.steps, { source: walk.trace.source });
  const step = steps[index];
  const { drawn, real, ghost } = framesDrawn(steps, step);
  const changed = changes(steps, index);
  const arrows = [];
  const ownedByName = (held) => held.names.some((n) => n.name === held.name && !n.reference);
  step.frames.forEach((frame, depth) => {
    if (!frame.this) return;
    const target = aliveAt(step, frame.this, CLASS);
    drawn[real[depth]].boxes.push({ kind: "this", name: "this", rows: [target ? `&${nameOf(target)}` : "?"], notes: [], copy: null, at: null });
    if (target) arrows.push({ from: "this", to: boxId(frame.this), kind: "pointer" });
  });
  for (const held of step.alive) {
    const home = held.scope !== undefined ? real[held.scope] : held.role === "parameter" ? ghost.get(`${held.function}@${held.frame}`) : real[held.frame];
    const kept = real[held.frame];
    const id = boxId(held.address);
    const box = { id, kind: isValue(held.type) ? held.type : "object", name: nameOf(held), notes: [], copy: null, at: null };
    const change = changed.get(held.id) || {};
    if (held.type === "pointer" || held.type === "view") {
      box.rows = [pointerText(step, held)];
      box.was = change.value ? [wasOfPointer(step, change.value)] : [];
      if (held.type === "view") {
        box.rows.push(`size = ${held.size}: “${held.text}”`);
        if (change.size) box.was.push(`it was ${change.size.size}`);
      }
      const target = held.target && step.alive.find((h) => h.id === held.target.id);
      if (target) arrows.push({ from: id, to: boxId(target.address), kind: "pointer" });
      box.null = held.to === null;
    } else if (held.type === "array") {
      box.rows = held.items.map((item, index) => `[${index}] = ${item}`);
      box.was = held.items.flatMap((item, index) => (`[${index}]` in change ? [`it was ${change[`[${index}]`]}`] : []));
    } else if (held.type === "string") {
      box.rows = [`“${held.text}”`];
      box.was = [];
    } else if (held.type === "int") {
      box.rows = [String(held.val)];
      box.was = changed.get(held.id)?.val !== undefined ? [`it was ${changed.get(held.id).val}`] : [];
    } else {
      const rows = rowsOf(step, held, changed.get(held.id) || {});
      box.type = held.type === CLASS ? null : held.type;
      box.rows = rows.map((row) => row.text);
      box.was = rows.filter((row) => row.was).map((row) => row.was);
      box.parts = (held.parts || []).map((part) => ({ text: `${part.class} part`, rows: rows.filter((row) => part.members.includes(row.row)).map((row) => row.text) }));
      for (const row of rows) if (row.to && row.to !== id) arrows.push({ from: id, to: row.to, kind: "pointer" });
      const copy = copyOf(steps, step, held);
      if (copy) {
        box.copy = copy.text;
        if (copy.from) arrows.push({ from: copy.from, to: id, kind: copy.kind });
      }
      box.at = `${ownedByName(held) ? `&${held.name} = ` : "at "}${held.address}`;
    }
    if (isValue(held.type) && held.type !== "int") {
      const copy = copyOf(steps, step, held);
      if (copy) {
        box.copy = copy.text;
        if (copy.from) arrows.push({ from: copy.from, to: id, kind: copy.kind });
      }
      box.at = `${ownedByName(held) ? `&${held.name} = ` : "at "}${held.address}`;
    }
    const state = stateWords(held);
    if (state) box.notes.push(state);
    for (const old of held.formerly || []) box.notes.push(`was ${old.name}, returned by ${old.function.split("::").at(-1)}`);
    box.state = held.state;
    box.expectedFrame = drawn[home].title;
    box.keptFrame = drawn[kept].title;
    box.role = `${short(held.function || "")}'s${held.role === "parameter" ? " parameter" : ""}`;
    if (machine && kept !== home) {
      if (!box.notes.includes(box.role)) box.notes.unshift(box.role);
      drawn[kept].boxes.push(box);
      if (!drawn[home].ghost) {
        drawn[home].boxes.push({ kind: "kept", name: box.name, rows: [], notes: [`kept in ${drawn[kept].title}`], copy: null, at: null });
        arrows.push({ from: box.name, to: id, kind: "kept" });
      }
    } else {
      if (kept !== home) box.notes.push(`kept in ${drawn[kept].title}`);
      drawn[home].boxes.push(box);
    }
  }
  step.frames.forEach((frame, depth) => {
    for (const held of frame.objects) {
      if (held.reference) {
        const target = aliveAt(step, held.address, CLASS);
        drawn[real[depth]].boxes.push({ kind: "reference", name: held.name, rows: [], notes: [`another name for ${target ? nameOf(target) : "a temporary"}`], copy: null, at: null });
        if (target) arrows.push({ from: `name-${depth}-${held.name}`, to: boxId(held.address), kind: "name" });
      } else if (!aliveAt(step, held.address, held.type)) {
        drawn[real[depth]].boxes.push({ kind: "gone", name: held.name, rows: [], notes: ["destroyed"], copy: null, at: null });
      }
    }
  });
  const frames = machine ? drawn.filter((frame) => !frame.ghost) : drawn;
  return { frames, arrows };
}

// The words the page must say of each parameter a call brings, where its words name what made
// it: a copy, a move, a slice, by the constructor the lesson writes.
export function expectedClaims(walk, index) {
  const steps = Object.assign(walk.trace.steps, { source: walk.trace.source });
  const step = steps[index];
  const before = index ? steps[index - 1] : null;
  const claims = [];
  step.frames.forEach((frame, depth) => {
    const began = !before || !before.frames[depth] || before.frames[depth].signature !== frame.signature || before.frames[depth].this !== frame.this;
    if (!began) return;
    for (const shown of frame.objects.filter((o) => o.parameter && !o.reference && o.type !== "int" && o.type !== "pointer")) {
      const held = aliveAt(step, shown.address, shown.type);
      const made = held?.madeBy;
      if (!made || made.kind === "constructor") continue;
      const source = sourceWords(steps, held);
      // A view, copied: a pointer and a size of its own.
      if (held.type === "view") {
        if (made.from !== undefined) claims.push(`${shown.name} is a new view, a copy of ${source}`);
        continue;
      }
      if (made.kind === "move") claims.push(`${shown.name} is a new object, moved from ${source} by ${madeWords(made, steps.source)}`);
      else claims.push(`${shown.name} is a new object, a copy of ${source}${sliced(steps, held) ? " alone (sliced)" : ""}${made.signature ? `, made by ${madeWords(made, steps.source)}` : ""}`);
    }
  });
  return claims;
}

// The questions: the step a question is asked at, the answer the trace gives, and the step
// that shows it, for the question's line (CODE, its RUNth run), KIND and OF.
function runs(steps, code) {
  return steps.flatMap((step, i) => (step.code === code && (i === 0 || steps[i - 1].code !== code) ? [i] : []));
}

function ranStep(steps, index) {
  const depth = Math.max(...steps[index].frames.flatMap((frame, d) => (frame.line === null ? [] : [d])));
  const frame = steps[index].frames[depth];
  for (let later = index + 1; later < steps.length; later++) {
    const frames = steps[later].frames;
    if (frames.length <= depth) return later;
    const now = frames[depth];
    if (now.signature !== frame.signature || now.this !== frame.this) return later;
    if (frames.length === depth + 1 && now.line !== frame.line) return later;
  }
  return steps.length - 1;
}

function named(step, name) {
  for (const frame of [...step.frames].reverse()) {
    const held = frame.objects.find((o) => o.name === name);
    if (held) return { shown: held, held: aliveAt(step, held.address, held.reference ? CLASS : held.type) };
  }
  return { shown: null, held: null };
}

const valuesOf = (held) =>
  JSON.stringify([held.val ?? null, held.to ?? null, held.items ?? [], held.text ?? null, held.size ?? null, (held.members || []).map((m) => [m.name, m.size ?? null, m.to ?? null, m.target ? null : m.first ?? null])]);

// {asked, shown, answer} of a question in WALK, or null where it never runs the line.
export function expectedAnswer(walk, question) {
  if (question.kind === "builds") return { asked: null, shown: 0, answer: walk.error ? "it stops" : "it builds" };
  if (!walk.trace) return null;
  const steps = walk.trace.steps;
  const found = runs(steps, question.code);
  if (found.length < question.run) return null;
  const asked = found[question.run - 1];
  const ran = ranStep(steps, asked);
  const [step, after] = [steps[asked], steps[ran]];
  if (question.kind === "object") {
    const old = new Map(step.alive.map((held) => [held.id, held]));
    const changed = after.alive.filter((held) => old.has(held.id) && valuesOf(old.get(held.id)) !== valuesOf(held));
    return changed.length === 1 ? { asked, shown: ran, answer: nameOf(old.get(changed[0].id)) } : { asked, shown: ran, answer: null };
  }
  if (question.kind === "names") {
    const [name, member] = question.of.split(".");
    const { shown, held } = named(step, name);
    let target = null;
    if (shown && member) {
      const pointer = (held?.members || []).find((m) => m.name === member);
      target = pointer?.target && step.alive.find((h) => h.id === pointer.target.id);
    } else if (shown) {
      target = shown.reference ? held : held?.target && step.alive.find((h) => h.id === held.target.id);
    }
    return { asked, shown: asked + 1, answer: target ? nameOf(target) : null };
  }
  if (question.kind === "value") {
    const [name, member] = question.of.split(".");
    const { held } = named(after, name);
    const value = !held ? null : member === "val" ? held.val : (held.members || []).find((m) => m.name === member)?.size;
    return { asked, shown: ran, answer: value == null ? null : String(value) };
  }
  const printed = step.output.length;
  for (let later = asked + 1; later < steps.length; later++) {
    const added = steps[later].output.slice(printed);
    if (added.includes("\n")) return { asked, shown: later, answer: added.split("\n")[0] };
  }
  return { asked, shown: steps.length - 1, answer: "nothing" };
}
