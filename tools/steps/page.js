"use strict";
// Shows one stop of a trace at a time. The words and values are the trace's own; this only
// lays them out, asks the questions, and draws the arrows once the layout is known.
const trace = JSON.parse(document.getElementById("trace").textContent);
const byId = (id) => document.getElementById(id);
const ui = {
  version: byId("version"),
  builds: byId("builds"),
  buildChoices: byId("build-choices"),
  guessing: byId("guessing"),
  machine: byId("machine"),
  projector: byId("projector"),
  first: byId("first"),
  previous: byId("previous"),
  next: byId("next"),
  last: byId("last"),
  slider: byId("slider"),
  counter: byId("counter"),
  stepper: document.querySelector(".stepper"),
  says: byId("says"),
  guess: byId("guess"),
  question: byId("question"),
  verdict: byId("verdict"),
  verdictSteps: byId("verdict-steps"),
  askNote: byId("ask-note"),
  guessHint: byId("guess-hint"),
  choices: byId("choices"),
  memory: byId("memory"),
  frames: byId("frames"),
  links: byId("links"),
  output: byId("output"),
  error: byId("error"),
  errorOutput: byId("error-output"),
  whole: byId("whole"),
  comments: byId("comments"),
  key: byId("key"),
  handout: byId("handout"),
  handoutSteps: byId("handout-steps"),
};
const walks = new Map();
for (const version of trace.versions) {
  for (const walk of version.builds) walks.set(walk.key, { version, walk });
}
let walk = trace.versions[0].builds[0];
let index = 0;
// The question being asked: its data, and where its answer is shown.
let asking = null;
// The verdict of the question answered last, kept from the step after it was asked to the step
// that shows its answer, so that Next walks through the steps that teach it: its walk, those
// steps and its words.
let told = null;
// The walk whose question before its first step was asked last.
let beganWith = null;
// The arrows of the memory drawn last: [from, to, kind, fromRow, toRow, what a pointer's row
// says], ends as elements or ids.
let links = [];
// What draws the handout's arrows, again wherever its layout may have changed.
let handoutArrows = [];
const phone = "(max-width: 600px)";

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// Text as the data words it: code in backquotes, and [words](#walk) a link to a walk.
function words(text) {
  const made = [];
  for (const [part, code, label, href] of text.matchAll(/`([^`]*)`|\[([^\]]+)\]\((#[^)]+)\)|[^`[]+|\[/g)) {
    if (code !== undefined) made.push(element("code", "", code));
    else if (label !== undefined) {
      const link = element("a", "", label);
      link.href = href;
      made.push(link);
    } else made.push(part);
  }
  return made;
}

// Plain text of the data's words, for a label: no code marks, no link targets.
const plain = (text) => text.replace(/`/g, "").replace(/\[([^\]]+)\]\(#[^)]+\)/g, "$1");

const inMachineView = () => ui.machine.checked;

// The frames of STEP as the chosen view draws them: the language's (each object in the frame
// of its function, frames of calls starting or over included), or where gdb found each.
function framesOf(step) {
  if (!inMachineView()) return step.frames;
  const kept = step.kept || {};
  const frames = step.frames.map((frame) => ({ title: frame.title, ghost: frame.ghost, boxes: [] }));
  step.frames.forEach((frame, position) => {
    for (const box of frame.boxes) {
      const to = kept[box.id];
      if (to === undefined) {
        frames[position].boxes.push(box);
        continue;
      }
      frames[to].boxes.push({ ...box, moved: true });
      if (!frame.ghost) frames[position].boxes.push({ kind: "kept", name: box.name, keptIn: box.keptIn, to: box.id });
    }
  });
  return frames.filter((frame) => !frame.ghost);
}

function notesOf(box) {
  const notes = [...(box.notes || [])];
  if (box.kind === "kept") return [`kept in ${box.keptIn}`];
  if (box.keptIn && !box.moved) notes.push(`kept in ${box.keptIn}`);
  if (box.moved && !notes.includes(box.role)) notes.unshift(box.role);
  return notes;
}

function rowView(row) {
  const view = element("span", `row${row.row === "val" ? " val" : ""}${row.null ? " null" : ""}`);
  // The address a pointer holds, where no box drawn is what it points at: a detail, which the
  // projector leaves out as it does the objects' addresses.
  const address = row.address ? row.text.indexOf(` = ${row.address}`) : -1;
  if (address < 0) view.textContent = row.text;
  else {
    const end = address + row.address.length + 3;
    view.append(row.text.slice(0, address), element("span", "at", row.text.slice(address, end)), row.text.slice(end));
  }
  view.dataset.row = row.row;
  if (row.null) {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("class", "null-mark");
    svg.setAttribute("aria-hidden", "true");
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("class", "line null");
    path.setAttribute("d", "M2 6H18");
    path.setAttribute("marker-end", "url(#null-head)");
    svg.append(path);
    view.append(svg);
  }
  return view;
}

function boxView(box) {
  const view = element("div", `box ${box.kind}${box.changed ? " changed" : ""}${box.unnamed ? " unnamed" : ""}`);
  if (box.id && !box.kind.startsWith("kept")) view.id = box.id;
  view.dataset.name = box.name;
  const head = element("span", "name", box.name);
  view.append(head);
  if (box.type) view.append(element("span", "type", box.type));
  const rows = (list, into) => {
    for (const row of list || []) {
      into.append(rowView(row));
      if (row.was) into.append(element("span", "was", row.was));
      // A pointer's box is its one row: its arrow may leave any side of it.
      if (row.to) links.push([view, row.to, "pointer", ["this", "pointer"].includes(box.kind) ? undefined : row.row, row.toRow, row.text]);
    }
  };
  rows(box.rows, view);
  view.querySelector(".row")?.classList.add("lead");
  for (const part of box.parts || []) {
    const partView = element("div", "part");
    partView.dataset.row = part.row;
    partView.append(element("span", "part-name", part.text));
    if (!part.rows.length) partView.append(element("span", "row empty", "no data of its own"));
    rows(part.rows, partView);
    view.append(partView);
  }
  const notes = notesOf(box);
  if (notes.length) view.append(element("span", "note", notes.join(", ")));
  if (box.copy) {
    view.append(element("span", `note copy-of${box.copy.kind === "move" ? " moved" : ""}`, box.copy.text));
    if (box.copy.from) links.push([box.copy.from, view, box.copy.kind, box.copy.fromRow]);
  }
  if (box.at) view.append(element("span", "at", box.at));
  // A tag names the object its line reaches; a kept name, where its object is kept.
  if (box.kind === "reference" && box.to) links.push([view, box.to, "name"]);
  if (box.kind === "kept") links.push([view, box.to, "kept"]);
  return view;
}

function frameView(frame) {
  const view = element("section", `frame${frame.ghost ? " ghost" : ""}`);
  const title = frame.ghost ? `${frame.title} (${frame.ghost})` : frame.title;
  view.setAttribute("aria-label", title);
  const heading = element("h3", "", frame.title);
  if (frame.ghost) heading.append(" ", element("span", "ghost-note", `(${frame.ghost})`));
  view.append(heading);
  const slots = element("div", "slots");
  slots.append(...frame.boxes.map(boxView));
  view.append(slots);
  return view;
}

// Each arrow runs on a grid of CELL px, around every box and frame title: the shortest way
// with the fewest bends, leaving its box square to a side and entering the other's, never
// shorter than MIN_CELLS, never along a frame's border (nearer it than BORDER px) nor along a
// box's edge (nearer it than BOX_NEAR px), never ending nearer a box's corner than CORNER
// cells, and never along an arrow that goes elsewhere or is of another kind
// along an arrow of another kind.
const CELL = 3;
const CLEARANCE = 3;
const BEND = 12;
const MIN_CELLS = 14;
const BORDER = 4;
const BOX_NEAR = 7;
const CORNER = 4;
const HUG = 6;
const ACROSS_A_BORDER = 255;

function rectOf(each, origin) {
  const r = each.getBoundingClientRect();
  return { element: each, left: r.left - origin.left, top: r.top - origin.top, right: r.right - origin.left, bottom: r.bottom - origin.top };
}

// The cells just outside a box's sides, each with the way out of (or into) the box; only
// beside ROW's rows, when it is given.
function sides(grid, box, row) {
  const { columns, rows, blocked } = grid;
  const found = [];
  const [left, top] = [box.left, box.top].map((v) => Math.ceil((v - CLEARANCE) / CELL) - 1);
  const [right, bottom] = [box.right, box.bottom].map((v) => Math.floor((v + CLEARANCE) / CELL) + 1);
  // Away from the corners, where the box is long enough for it; its middle else.
  const inset = (low, high) => Math.max(1, Math.min(CORNER + 1, Math.floor((high - low) / 2)));
  const across = inset(left, right);
  const down = inset(top, bottom);
  if (!row) {
    for (let c = left + across; c <= right - across; c++) found.push([c, top, 1, -1], [c, bottom, 1, 1]);
  }
  // Beside a row, its middle third alone: an arrow that leaves a part of an object (or enters
  // a member) is never read as leaving the row next to it.
  const third = row ? (row.bottom - row.top) / 3 : 0;
  const middle = row ? Math.round((row.top + row.bottom) / 2 / CELL) : 0;
  const [from, to] = row
    ? [Math.min(middle, Math.ceil((row.top + third) / CELL)), Math.max(middle, Math.floor((row.bottom - third) / CELL))]
    : [top + down, bottom - down];
  for (let r = from; r <= to; r++) found.push([left, r, 0, -1], [right, r, 0, 1]);
  return found.filter(([c, r]) => c >= 0 && r >= 0 && c < columns && r < rows && !blocked[r * columns + c]);
}

function makeGrid(memory) {
  // In the memory's own coordinates, where the arrows are drawn: all of it, scrolled or not.
  const seen = memory.getBoundingClientRect();
  const origin = { left: seen.left - memory.scrollLeft, top: seen.top - memory.scrollTop, width: Math.max(seen.width, memory.scrollWidth), height: Math.max(seen.height, memory.scrollHeight) };
  const all = [...memory.querySelectorAll(".box, .frame > h3, #memory-heading")].map((each) => rectOf(each, origin));
  const columns = Math.ceil(origin.width / CELL) + 1;
  const rows = Math.ceil(origin.height / CELL) + 1;
  const blocked = new Uint8Array(columns * rows);
  for (const box of all) {
    const left = Math.max(0, Math.ceil((box.left - CLEARANCE) / CELL));
    const right = Math.min(columns - 1, Math.floor((box.right + CLEARANCE) / CELL));
    const top = Math.max(0, Math.ceil((box.top - CLEARANCE) / CELL));
    const bottom = Math.min(rows - 1, Math.floor((box.bottom + CLEARANCE) / CELL));
    for (let r = top; r <= bottom; r++) blocked.fill(1, r * columns + left, r * columns + right + 1);
  }
  // Along each axis, what runs through a cell: an arrow's kind, or a frame's border.
  const along = new Uint8Array(columns * rows * 2);
  const hugging = new Uint8Array(columns * rows * 2);
  const hug = (c, r, axis) => {
    if (c >= 0 && r >= 0 && c < columns && r < rows) hugging[(r * columns + c) * 2 + axis] = 1;
  };
  const mark = (c, r, axis) => {
    if (c >= 0 && r >= 0 && c < columns && r < rows) along[(r * columns + c) * 2 + axis] = ACROSS_A_BORDER;
  };
  // The cells nearer a border's middle than BORDER px, each side of it.
  const near = (at) => {
    const found = [];
    for (let cell = Math.ceil((at - BORDER) / CELL); cell * CELL <= at + BORDER; cell++) found.push(cell);
    return found;
  };
  // Along a box's edge, nearer it than BOX_NEAR px (and outside its clearance), an arrow runs
  // only where no other way is: a line glued to a box reads as leaving it.
  const band = (from, to) => {
    const found = [];
    for (let cell = Math.ceil(from / CELL); cell * CELL <= to; cell++) found.push(cell);
    return found;
  };
  for (const box of all) {
    if (!box.element.classList.contains("box")) continue;
    const columnsAlong = band(box.left - BOX_NEAR, box.right + BOX_NEAR);
    const rowsAlong = band(box.top - BOX_NEAR, box.bottom + BOX_NEAR);
    for (const row of [...band(box.top - BOX_NEAR, box.top), ...band(box.bottom, box.bottom + BOX_NEAR)]) {
      for (const c of columnsAlong) hug(c, row, 0);
    }
    for (const column of [...band(box.left - BOX_NEAR, box.left), ...band(box.right, box.right + BOX_NEAR)]) {
      for (const row of rowsAlong) hug(column, row, 1);
    }
  }
  for (const frame of memory.querySelectorAll(".frame")) {
    const f = rectOf(frame, origin);
    const width = parseFloat(getComputedStyle(frame).borderTopWidth) / 2;
    const [l, r, t, b] = [near(f.left + width), near(f.right - width), near(f.top + width), near(f.bottom - width)];
    for (const row of [...t, ...b]) for (let c = l[0]; c <= r.at(-1); c++) mark(c, row, 0);
    for (const column of [...l, ...r]) for (let row = t[0]; row <= b.at(-1); row++) mark(column, row, 1);
  }
  const states = columns * rows * 8;
  return { origin, all, columns, rows, blocked, along, hugging, cost: new Float64Array(states), back: new Int32Array(states), length: new Uint16Array(states) };
}

function route(grid, from, to, own, strict = true) {
  const { columns, rows, blocked, along, hugging, cost, back, length } = grid;
  const least = strict ? MIN_CELLS : 0;
  cost.fill(Infinity);
  back.fill(-1);
  // Directions 0 to 3: left, right, up, down, as [axis, sign]; a state is a cell, a direction
  // and whether the way there is long enough yet.
  const steps = [[0, -1], [0, 1], [1, -1], [1, 1]];
  const direction = (axis, sign) => axis * 2 + (sign > 0 ? 1 : 0);
  const heap = [];
  const push = (value, state) => {
    heap.push([value, state]);
    for (let i = heap.length - 1; i > 0; ) {
      const parent = (i - 1) >> 1;
      if (heap[parent][0] <= heap[i][0]) break;
      [heap[parent], heap[i]] = [heap[i], heap[parent]];
      i = parent;
    }
  };
  const pop = () => {
    const top = heap[0];
    const last = heap.pop();
    if (heap.length) {
      heap[0] = last;
      for (let i = 0; ; ) {
        const l = 2 * i + 1;
        const r = l + 1;
        let m = i;
        if (l < heap.length && heap[l][0] < heap[m][0]) m = l;
        if (r < heap.length && heap[r][0] < heap[m][0]) m = r;
        if (m === i) break;
        [heap[m], heap[i]] = [heap[i], heap[m]];
        i = m;
      }
    }
    return top;
  };
  // A* towards the other box: the distance left, in cells, never more than the way there.
  const [toLeft, toTop] = [to.left, to.top].map((v) => (v - CLEARANCE) / CELL);
  const [toRight, toBottom] = [to.right, to.bottom].map((v) => (v + CLEARANCE) / CELL);
  const left = (cell) => {
    const c = cell % columns;
    const r = Math.floor(cell / columns);
    return Math.max(0, toLeft - c, c - toRight) + Math.max(0, toTop - r, r - toBottom);
  };
  for (const [c, r, axis, sign] of sides(grid, from, from.row)) {
    const state = ((r * columns + c) * 4 + direction(axis, sign)) * 2;
    cost[state] = 0;
    length[state] = 0;
    if (!least) {
      cost[state + 1] = 0;
      push(left(state >> 3), state + 1);
    }
    push(left(state >> 3), state);
  }
  const goals = new Map();
  for (const [c, r, axis, sign] of sides(grid, to, to.row)) goals.set(r * columns + c, direction(axis, -sign));
  while (heap.length) {
    const [estimate, state] = pop();
    const cell = state >> 3;
    const heading = (state >> 1) & 3;
    const long = state & 1;
    const value = cost[state];
    if (estimate > value + left(cell)) continue;
    if (long && goals.get(cell) === heading) {
      const cells = [];
      for (let at = state; at >= 0; at = back[at]) cells.push(at);
      return cells.reverse().map((each) => {
        const place = each >> 3;
        return { x: (place % columns) * CELL, y: Math.floor(place / columns) * CELL, heading: (each >> 1) & 3 };
      });
    }
    steps.forEach(([axis, sign], turn) => {
      const c = (cell % columns) + (axis === 0 ? sign : 0);
      const r = Math.floor(cell / columns) + (axis === 1 ? sign : 0);
      if (c < 0 || r < 0 || c >= columns || r >= rows || blocked[r * columns + c]) return;
      if ((turn ^ 1) === heading) return;
      const through = along[(r * columns + c) * 2 + axis];
      if (strict && through === ACROSS_A_BORDER) return;
      if (strict && through && through !== own) return;
      const far = long ? least : length[state] + 1;
      const next = ((r * columns + c) * 4 + turn) * 2 + (far >= least ? 1 : 0);
      const nextCost = value + 1 + (turn === heading ? 0 : BEND) + hugging[(r * columns + c) * 2 + axis] * HUG;
      if (nextCost < cost[next]) {
        cost[next] = nextCost;
        back[next] = state;
        length[next] = far;
        push(nextCost + left(next >> 3), next);
      }
    });
  }
  return null;
}

// The corners of a route: its first and last cells on the boxes' sides, and each bend.
function corners(cells, from, to) {
  const points = [cells[0]];
  for (let i = 1; i < cells.length - 1; i++) {
    if (cells[i].heading !== cells[i + 1].heading) points.push(cells[i]);
  }
  points.push(cells.at(-1));
  const onSide = (point, box, heading, leaving) => {
    const horizontal = heading < 2;
    const toward = leaving === Boolean(heading % 2) ? 1 : -1;
    if (horizontal) return { x: toward > 0 ? box.right + 2 : box.left - 2, y: point.y };
    return { x: point.x, y: toward > 0 ? box.bottom + 2 : box.top - 2 };
  };
  const first = onSide(cells[0], from, cells[0].heading, true);
  const last = onSide(cells.at(-1), to, cells.at(-1).heading, false);
  return [first, ...points, last];
}

function pathOf(points) {
  const at = ({ x, y }) => `${x.toFixed(1)} ${y.toFixed(1)}`;
  let d = `M${at(points[0])}`;
  for (let i = 1; i < points.length - 1; i++) {
    const [a, b, c] = [points[i - 1], points[i], points[i + 1]];
    const radius = Math.min(4, Math.hypot(b.x - a.x, b.y - a.y) / 2, Math.hypot(c.x - b.x, c.y - b.y) / 2);
    const toward = (p, q) => {
      const length = Math.hypot(q.x - p.x, q.y - p.y) || 1;
      return { x: p.x + ((q.x - p.x) / length) * radius, y: p.y + ((q.y - p.y) / length) * radius };
    };
    d += `L${at(toward(b, a))}Q${at(b)} ${at(toward(b, c))}`;
  }
  return `${d}L${at(points.at(-1))}`;
}

// Marks each cell of CELLS, and the cells beside it, as run through by the arrows OWN numbers
// (those of one kind to one box) along the axis it runs: any other arrow keeps a cell clear of
// it.
function occupy(grid, cells, own) {
  for (const { x, y, heading } of cells) {
    const axis = heading < 2 ? 0 : 1;
    const [c, r] = [x / CELL, y / CELL];
    for (const side of [-1, 0, 1]) {
      const [sc, sr] = axis === 0 ? [c, r + side] : [c + side, r];
      if (sc < 0 || sr < 0 || sc >= grid.columns || sr >= grid.rows) continue;
      const at = (sr * grid.columns + sc) * 2 + axis;
      if (!grid.along[at]) grid.along[at] = own;
    }
  }
}

// Each arrow of DRAWN, in GROUP, between the boxes of MEMORY, found by BYNAME; marker ids
// start with PREFIX.
function drawArrows(memory = ui.memory, group = ui.links, drawn = links, byName = byId, prefix = "") {
  const find = (end) => (typeof end === "string" ? byName(end) : end);
  const grid = makeGrid(memory);
  const paths = [];
  // The copies and moves first, the lesson's point; then the names, then the pointers.
  const first = ["copy", "move", "name", "kept", "pointer"];
  const ordered = [...drawn].sort((a, b) => first.indexOf(a[2]) - first.indexOf(b[2]));
  // The arrows of one kind to one box may share a route, as one; no others.
  const owners = new Map();
  for (const [fromEnd, toEnd, kind, fromRow, toRow, label] of ordered) {
    const from = find(fromEnd);
    const to = find(toEnd);
    // A member that points into its own object says so in its box, with no arrow.
    if (!from || !to || from === to) continue;
    const rowOf = (box, row) => {
      const found = row && box.element.querySelector(`[data-row="${row}"]`);
      return found ? rectOf(found, grid.origin) : null;
    };
    const a = grid.all.find((box) => box.element === from);
    const b = grid.all.find((box) => box.element === to);
    if (!a || !b) continue;
    const ends = [{ ...a, row: rowOf(a, fromRow) }, { ...b, row: rowOf(b, toRow) }];
    // Where no route keeps every rule, the shortest way around the boxes still joins them.
    // Two pointers share a route only where they say the same (`&A` and `&A`): `&words[0]` and
    // `&words[3]` never.
    const owner = `${kind} ${to.id || to.dataset.box} ${label ?? ""}`;
    if (!owners.has(owner)) owners.set(owner, Math.min(owners.size + 1, ACROSS_A_BORDER - 1));
    const own = owners.get(owner);
    const cells = route(grid, ...ends, own) || route(grid, ...ends, own, false);
    if (!cells) continue;
    occupy(grid, cells, own);
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("class", `line ${kind}`);
    path.setAttribute("d", pathOf(corners(cells, a, b)));
    path.setAttribute("marker-end", `url(#${prefix}${kind}-head)`);
    path.dataset.kind = kind;
    if (label) path.dataset.says = label;
    path.dataset.from = from.id || from.dataset.box || from.dataset.name;
    path.dataset.to = to.id || to.dataset.box;
    paths.push(path);
  }
  group.replaceChildren(...paths);
}

// On a wide screen the lesson fills the screen under the controls, whose height differs from
// walk to walk (a walk with builds has a choice of them).
function fitLesson() {
  const top = document.querySelector(".lesson").getBoundingClientRect().top + scrollY;
  document.documentElement.style.setProperty("--lesson-top", `${Math.round(top)}px`);
}

// Where the memory is taller than its room (a projector's), what the step changed stays in
// view, or else the frame of the call that runs.
function keepMemoryInView() {
  const memory = ui.memory;
  // From the top each step: a scroll that a verdict's room needed goes with it.
  memory.scrollTop = 0;
  if (memory.scrollHeight <= memory.clientHeight) return;
  const frames = memory.querySelectorAll(".frame:not(.ghost)");
  const changed = memory.querySelector(".box.changed");
  const shown = changed || frames[frames.length - 1];
  if (!shown) return;
  const room = memory.getBoundingClientRect();
  const at = shown.getBoundingClientRect();
  // A box just changed, all of it; else the top of the frame of the call that runs.
  const bottom = changed ? at.bottom : Math.min(at.bottom, at.top + 60);
  if (at.top < room.top) memory.scrollTop -= room.top - at.top;
  else if (bottom > room.bottom) memory.scrollTop += Math.min(bottom - room.bottom, at.top - room.top);
}

function keepInView(line) {
  const listing = line.parentElement;
  listing.scrollLeft = 0;
  if (listing.scrollHeight <= listing.clientHeight) return;
  // A quarter of the listing on either side stays clear, so the lines around it show too.
  const margin = listing.clientHeight / 4;
  const top = line.offsetTop;
  const bottom = top + line.offsetHeight;
  if (top < listing.scrollTop + margin || bottom > listing.scrollTop + listing.clientHeight - margin) {
    listing.scrollTop = top - listing.clientHeight / 3;
  }
}

function markLine(listing, number, className) {
  for (const old of listing.querySelectorAll(".next, .near, .error")) {
    old.classList.remove("next", "near", "close", "error");
    old.removeAttribute("aria-current");
  }
  const line = byId(`${walk.key}-line-${number}`);
  line.classList.add(className);
  if (className === "next") line.setAttribute("aria-current", "step");
  // On a phone and a projector the listing shows the lines around this one, the rest a tap
  // away.
  for (let near = number - 2; near <= number + 2; near++) {
    byId(`${walk.key}-line-${near}`)?.classList.add("near", ...(Math.abs(near - number) < 2 ? ["close"] : []));
  }
  return line;
}

function showBuilds(version) {
  ui.builds.hidden = version.builds.length < 2;
  const choices = version.builds.map((each) => {
    const label = element("label", "build-choice");
    const input = element("input");
    input.type = "radio";
    input.name = "build";
    input.value = each.key;
    input.id = `build-${each.key}`;
    input.checked = each === walk;
    input.addEventListener("change", () => show(each, index));
    label.append(input, " ", element("code", "", each.flags));
    return label;
  });
  ui.buildChoices.replaceChildren(...choices);
}

const askedAt = (at) => (walk.asks || []).find((each) => each.step === at);
const currentListing = () => walk && byId(`listing-${walk.key}`);

function show(shownWalk, shownIndex, opened = false) {
  const changedWalk = shownWalk !== walk;
  walk = shownWalk;
  endGuess();
  const { version } = walks.get(walk.key);
  ui.version.value = version.key;
  if (changedWalk || !ui.buildChoices.childElementCount) showBuilds(version);
  for (const listing of document.querySelectorAll(".listing")) {
    listing.hidden = listing.id !== `listing-${walk.key}`;
  }
  const listing = currentListing();
  if (changedWalk) makeHandout();
  const before = askedAt(null);
  if (walk.error) {
    index = 0;
    history.replaceState(null, "", `${location.search}#${walk.key}`);
    if (ui.guessing.checked && before) askBefore(listing, before, () => showError(listing));
    else showError(listing);
    return;
  }
  if (opened && shownIndex === 0 && ui.guessing.checked && before) {
    askBefore(listing, before, () => show(walk, 0));
    return;
  }
  document.body.classList.remove("stopped", "building");
  const count = walk.steps.length;
  index = Math.max(0, Math.min(shownIndex, count - 1));
  const step = walk.steps[index];
  const line = markLine(listing, step.line, "next");

  ui.counter.textContent = `Step ${index + 1} of ${count}`;
  ui.slider.max = String(count);
  ui.slider.value = String(index + 1);
  ui.slider.setAttribute("aria-valuetext", `Step ${index + 1} of ${count}: line ${step.line}, ${step.code}`);
  const where = element("span", "visually-hidden", `Step ${index + 1} of ${count}, ${plain(version.label)}: `);
  ui.says.replaceChildren(where, ui.verdict, ui.verdictSteps, ...words(step.says));
  showVerdict();
  showAskNote();

  links = [];
  ui.frames.replaceChildren(...framesOf(step).map(frameView));
  ui.output.textContent = step.output || "nothing yet";
  ui.output.classList.toggle("empty", !step.output);
  // Where the output scrolls within its box, its last line shows.
  ui.output.scrollTop = ui.output.scrollHeight;
  for (const [button, disabled] of [
    [ui.first, index === 0],
    [ui.previous, index === 0],
    [ui.next, index === count - 1],
    [ui.last, index === count - 1],
  ]) {
    button.setAttribute("aria-disabled", String(disabled));
  }
  history.replaceState(null, "", `${location.search}#${walk.key}-step-${index + 1}`);
  fitLesson();
  keepMemoryInView();
  drawArrows();
  keepInView(line);
}

// A build that stops: the listing with the line g++ stops at, and its error.
function showError(listing) {
  document.body.classList.remove("building");
  document.body.classList.add("stopped");
  const { line, column, message, output } = walk.error;
  ui.says.replaceChildren(
    ui.verdict,
    ...words(`The build stops: g++ reports an error on line ${line}, column ${column}: ${message}`),
  );
  ui.errorOutput.textContent = output;
  markLine(listing, line, "error");
  keepInView(byId(`${walk.key}-line-${line}`));
}

// Before a walk (or a build's error): the whole listing, and whether it builds.
function askBefore(listing, asked, reveal) {
  beganWith = walk.key;
  document.body.classList.remove("stopped");
  document.body.classList.add("building");
  for (const old of listing.querySelectorAll(".error, .next, .near")) old.classList.remove("error", "next", "near", "close");
  ui.errorOutput.textContent = "";
  const { version } = walks.get(walk.key);
  ui.says.replaceChildren(ui.verdict, ...words(`${version.label}: main.cpp with its edit, built with \`${walk.build}\`.`));
  history.replaceState(null, "", `${location.search}#${walk.key}`);
  ask(asked, reveal);
}

// Asks ASKED, its choices keyed 1, 2, 3 (for an object, its boxes); once answered, REVEAL
// shows what it asked about, and the verdict joins the live region's words.
function ask(asked, reveal) {
  const picking = asked.kind === "object" || asked.kind === "names";
  // A choice of boxes is keyed in the order the boxes are on the screen: by row, then along it.
  const place = (choice) => byId(choice.box).getBoundingClientRect();
  const order = picking
    ? [...asked.choices].sort((a, b) => Math.round(place(a).top - place(b).top) || place(a).left - place(b).left)
    : asked.choices;
  asking = { asked, reveal, order };
  told = null;
  ui.verdict.hidden = true;
  ui.verdictSteps.hidden = true;
  ui.question.replaceChildren(...words(asked.question));
  ui.guess.classList.toggle("picking", picking);
  const buttons = order.map((choice, position) => {
    const key = element("kbd", "", String(position + 1));
    key.setAttribute("aria-hidden", "true");
    if (picking) {
      const box = byId(choice.box);
      box.classList.add("candidate");
      box.tabIndex = 0;
      box.setAttribute("role", "button");
      box.setAttribute("aria-keyshortcuts", String(position + 1));
      box.prepend(element("span", "pick", String(position + 1)));
      box.addEventListener("click", () => answer(choice));
      box.addEventListener("keydown", (event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          answer(choice);
        }
      });
      return null;
    }
    const button = element("button", "choice");
    button.type = "button";
    button.setAttribute("aria-keyshortcuts", String(position + 1));
    button.append(key, element("span", "value", choice.says));
    button.addEventListener("click", () => answer(choice));
    return button;
  });
  ui.choices.replaceChildren(...buttons.filter(Boolean));
  ui.guess.hidden = false;
  ui.guess.classList.add("asking");
  ui.askNote.hidden = true;
  ui.next.classList.remove("asks");
  if (picking) drawArrows();
  // Where the guess takes room from the listing, the line about to run stays in view.
  const line = document.querySelector(".listing:not([hidden]) .next");
  if (line) keepInView(line);
  // On a phone the question comes under the memory, and the two are brought on screen.
  if (matchMedia(phone).matches) ui.guess.scrollIntoView({ block: "nearest" });
}

function answer(choice) {
  if (asking === null) return;
  const { asked, reveal } = asking;
  endGuess();
  const from = asked.step === null ? 0 : asked.step + 1;
  told = { walk, from, until: Math.max(from, asked.reveal), words: `You chose ${choice.says}. ${choice.right ? "Right" : "Not this time"}: ${choice.why}` };
  reveal();
  showVerdict();
  // On a phone the words, the verdict among them, come under the steps: Next stays on screen.
  if (matchMedia(phone).matches) ui.stepper.scrollIntoView({ block: "start" });
}

// The verdict, from the step after its question to the step that shows its answer; with, before
// that step, where the answer shows.
function showVerdict() {
  const kept = told && told.walk === walk && index >= told.from && index <= told.until && !ui.guess.classList.contains("asking");
  if (!kept) told = null;
  ui.verdict.hidden = !kept;
  ui.verdict.replaceChildren(...(kept ? words(told.words) : []));
  ui.verdictSteps.hidden = !kept || index >= told.until;
  ui.verdictSteps.textContent = kept && index < told.until ? ` Next walks on to step ${told.until + 1}, which shows it.` : "";
  // While a verdict is shown, a projector gives the words more room (see page.css).
  document.body.classList.toggle("told", Boolean(kept));
}

// Where a question waits, the learner is told: at the step whose Next asks it, and at the
// start of a walk that asks first whether it builds, when it was opened at a step, not asked.
function showAskNote() {
  const asked = askedAt(index);
  const before = askedAt(null);
  let note = "";
  if (ui.guessing.checked && asked && !asking) note = "Next asks a question first.";
  else if (ui.guessing.checked && before && index === 0 && beganWith !== walk.key) note = "This walk first asks whether it builds: [ask it](#" + walk.key + ").";
  ui.askNote.replaceChildren(...words(note));
  ui.askNote.hidden = !note;
  ui.next.classList.toggle("asks", Boolean(ui.guessing.checked && asked && !asking));
}

function endGuess() {
  asking = null;
  ui.guess.hidden = true;
  ui.guess.classList.remove("asking");
  ui.guessHint.hidden = true;
  ui.verdict.hidden = true;
  ui.verdict.replaceChildren();
  ui.verdictSteps.hidden = true;
  for (const box of document.querySelectorAll(".candidate")) {
    box.classList.remove("candidate");
    box.querySelector(".pick")?.remove();
  }
}

// Next, unless this step asks a question that has not been asked yet; while one is asked,
// Next waits for its answer and says so: it never skips a question unseen.
function forward() {
  if (walk.error || document.body.classList.contains("building")) return;
  if (asking) {
    ui.guessHint.hidden = false;
    return;
  }
  const to = Math.min(index + 1, walk.steps.length - 1);
  const asked = askedAt(index);
  if (!asked || !ui.guessing.checked || to === index) {
    show(walk, to);
    return;
  }
  ask(asked, () => show(walk, to));
}

// Every step of the walk, for print: the key, then where each step stands, its words, the line
// about to run, its memory drawn as on screen, and its output; one block each, kept whole.
function makeHandout() {
  const { version } = walks.get(walk.key);
  const title = element("h2");
  title.append(...words(`${version.label}, built with \`${walk.build}\``));
  const blocks = [title];
  if (walk.error) {
    const { line, message, output } = walk.error;
    const stops = element("p");
    stops.append(...words(`The build stops at line ${line}: ${message}`));
    blocks.push(stops, element("pre", "", output));
  } else {
    const key = ui.key.querySelector("ul").cloneNode(true);
    key.className = "handout-key";
    for (const path of key.querySelectorAll("path[marker-end]")) {
      path.setAttribute("marker-end", path.getAttribute("marker-end").replace("url(#", "url(#handout-"));
    }
    blocks.push(key);
  }
  handoutArrows = [];
  (walk.steps || []).forEach((step, position) => {
    const block = element("section", "handout-step");
    const ran = position ? `from line ${walk.steps[position - 1].line}` : "main has begun";
    block.append(element("h3", "", `Step ${position + 1}: ${ran}, stopped before line ${step.line}`));
    const says = element("p");
    says.append(...words(step.says));
    const { memory, draw } = handoutMemory(step);
    handoutArrows.push(draw);
    const output = element("pre", "handout-output", step.output ? `Output:\n${step.output}` : "Output: nothing yet");
    block.append(says, element("pre", "handout-code", step.code), memory, output);
    blocks.push(block);
  });
  ui.handoutSteps.replaceChildren(...blocks);
  drawHandoutArrows();
}

function drawHandoutArrows() {
  for (const draw of handoutArrows) draw();
}

// A step's memory for the handout: the boxes of the screen, their ids kept as data-box so
// that the page holds each id once, and the arrows drawn once the handout is laid out.
function handoutMemory(step) {
  const onScreen = links;
  links = [];
  const memory = element("div", "handout-memory");
  const frames = element("div", "handout-frames");
  frames.append(...framesOf(step).map(frameView));
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("class", "handout-arrows");
  svg.setAttribute("aria-hidden", "true");
  const group = document.createElementNS("http://www.w3.org/2000/svg", "g");
  svg.append(group);
  memory.append(frames, svg);
  for (const box of frames.querySelectorAll("[id]")) {
    box.dataset.box = box.id;
    box.removeAttribute("id");
  }
  for (const path of frames.querySelectorAll("path[marker-end]")) {
    path.setAttribute("marker-end", path.getAttribute("marker-end").replace("url(#", "url(#handout-"));
  }
  const drawn = links;
  links = onScreen;
  const draw = () => drawArrows(memory, group, drawn, (id) => memory.querySelector(`[data-box="${id}"]`), "handout-");
  return { memory, draw };
}

function setQuery() {
  const query = [ui.projector.checked && "projector", ui.machine.checked && "gdb"].filter(Boolean).join("&");
  history.replaceState(null, "", `${query ? `?${query}` : location.pathname}${location.hash}`);
}

function redraw() {
  if (walk && !walk.error && !document.body.classList.contains("building")) show(walk, index);
}

function setProjector(on) {
  document.body.classList.toggle("projector", on);
  ui.projector.checked = on;
  setQuery();
  if (walk && !walk.error && !document.body.classList.contains("building")) {
    drawArrows();
    const line = document.querySelector(".listing:not([hidden]) .next");
    if (line) keepInView(line);
  }
  drawHandoutArrows();
}

// #program-step-4, or #step-4 for the program's; a walk alone, #03-by-const-reference; an
// experiment alone, its first build; null for anything else.
function fromHash() {
  const hash = decodeURIComponent(location.hash.slice(1));
  const stepped = /^(?:(.+)-)?step-(\d+)$/.exec(hash);
  const key = stepped ? stepped[1] || trace.versions[0].key : hash;
  const found = walks.get(key)?.walk || trace.versions.find((version) => version.key === key)?.builds[0];
  return found ? [found, stepped ? Number(stepped[2]) - 1 : 0, !stepped] : null;
}

ui.first.addEventListener("click", () => show(walk, 0));
ui.previous.addEventListener("click", () => show(walk, index - 1));
ui.next.addEventListener("click", forward);
ui.last.addEventListener("click", () => show(walk, Infinity));
ui.slider.addEventListener("input", () => show(walk, Number(ui.slider.value) - 1));
ui.version.addEventListener("change", () => {
  const version = trace.versions.find((each) => each.key === ui.version.value);
  show(version.builds[0], 0, true);
});
ui.projector.addEventListener("change", () => setProjector(ui.projector.checked));
ui.machine.addEventListener("change", () => {
  document.body.classList.toggle("machine", ui.machine.checked);
  setQuery();
  makeHandout();
  redraw();
});
ui.guessing.addEventListener("change", () => show(walk, index));
ui.whole.addEventListener("click", () => {
  const whole = currentListing().classList.toggle("whole");
  ui.whole.textContent = whole ? "Show the lines around" : "Show every line";
});
ui.comments.addEventListener("change", () => {
  for (const listing of document.querySelectorAll(".listing")) listing.classList.toggle("with-comments", ui.comments.checked);
});
document.addEventListener("keydown", (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  // The slider takes its own keys; the list of programs its own but ← and →, which step.
  if (event.target === ui.slider) return;
  if (event.target === ui.version && event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
  if (asking !== null && /^[1-9]$/.test(event.key)) {
    const choice = asking.order[Number(event.key) - 1];
    if (choice !== undefined) answer(choice);
    return;
  }
  if (walk.error || document.body.classList.contains("building")) return;
  const moves = {
    ArrowLeft: () => show(walk, index - 1),
    ArrowRight: forward,
    Home: () => show(walk, 0),
    End: () => show(walk, Infinity),
  };
  if (!moves[event.key]) return;
  event.preventDefault();
  moves[event.key]();
});
window.addEventListener("hashchange", () => show(...(fromHash() || [walk, index])));
window.addEventListener("resize", () => {
  fitLesson();
  if (!walk.error) drawArrows();
});
window.addEventListener("beforeprint", drawHandoutArrows);
const query = new URLSearchParams(location.search);
ui.machine.checked = query.has("gdb");
document.body.classList.toggle("machine", ui.machine.checked);
walk = null;
setProjector(query.has("projector"));
show(...(fromHash() || [trace.versions[0].builds[0], 0, true]));
