"use strict";
// Shows one stop of a trace at a time. The words and values are the trace's own; this only
// lays them out, asks the guesses, and draws the arrows once the layout is known.
const trace = JSON.parse(document.getElementById("trace").textContent);
const byId = (id) => document.getElementById(id);
const ui = {
  version: byId("version"),
  builds: byId("builds"),
  buildChoices: byId("build-choices"),
  guessing: byId("guessing"),
  projector: byId("projector"),
  first: byId("first"),
  previous: byId("previous"),
  next: byId("next"),
  last: byId("last"),
  slider: byId("slider"),
  counter: byId("counter"),
  says: byId("says"),
  guess: byId("guess"),
  question: byId("question"),
  verdict: byId("verdict"),
  choices: byId("choices"),
  memory: byId("memory"),
  frames: byId("frames"),
  links: byId("links"),
  output: byId("output"),
  error: byId("error"),
  errorOutput: byId("error-output"),
  whole: byId("whole"),
  handout: byId("handout"),
  handoutSteps: byId("handout-steps"),
};
const walks = new Map();
for (const version of trace.versions) {
  for (const walk of version.builds) walks.set(walk.key, { version, walk });
}
let walk = trace.versions[0].builds[0];
let index = 0;
// The guess being asked: its choices, its answer, and what it reveals once answered.
let asking = null;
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

// Text with code in backquotes, as the trace words it.
function words(text) {
  return text.split("`").map((part, odd) => (odd % 2 ? element("code", "", part) : part));
}

function boxView(box) {
  const view = element("div", `box ${box.kind}${box.was ? " changed" : ""}`);
  if (box.id) view.id = box.id;
  view.append(element("span", "name", box.name));
  if (box.val !== undefined) view.append(element("span", "val", box.val));
  if (box.was) view.append(element("span", "was", box.was));
  if (box.note) view.append(element("span", "note", box.note));
  if (box.copy) view.append(element("span", "note copy-of", box.copy));
  if (box.at) view.append(element("span", "at", box.at));
  for (const pointer of box.pointers || []) {
    view.append(element("span", "note member", pointer.text));
    links.push([view, pointer.to, "pointer"]);
  }
  // A tag names the object its line reaches; `this` points at one; a copy's mark comes
  // from the object it was copied from.
  if (box.to) links.push([view, box.to, box.kind === "pointer" ? "pointer" : "name"]);
  if (box.from) links.push([box.from, view, "copy"]);
  return view;
}

function frameView(frame) {
  const view = element("section", "frame");
  view.setAttribute("aria-label", frame.title);
  view.append(element("h3", "", frame.title));
  const slots = element("div", "slots");
  slots.append(...frame.boxes.map(boxView));
  view.append(slots);
  return view;
}

// Each arrow runs on a grid of CELL px, around every box and frame title: the shortest way
// with the fewest bends, leaving its box square to a side and entering the other's.
const CELL = 3;
const CLEARANCE = 5;
const BEND = 12;

function obstacles(memory) {
  const origin = memory.getBoundingClientRect();
  return [...memory.querySelectorAll(".box, .frame > h3, #memory-heading")].map((each) => {
    const r = each.getBoundingClientRect();
    return { element: each, left: r.left - origin.left, top: r.top - origin.top, right: r.right - origin.left, bottom: r.bottom - origin.top };
  });
}

function route(grid, from, to) {
  const { columns, rows, blocked } = grid;
  // The cells just outside a box's sides, each with the way out of (or into) the box.
  const sides = (box) => {
    const found = [];
    const [left, top] = [box.left, box.top].map((v) => Math.ceil((v - CLEARANCE) / CELL) - 1);
    const [right, bottom] = [box.right, box.bottom].map((v) => Math.floor((v + CLEARANCE) / CELL) + 1);
    for (let c = left + 2; c <= right - 2; c++) {
      found.push([c, top, 1, -1], [c, bottom, 1, 1]);
    }
    for (let r = top + 2; r <= bottom - 2; r++) {
      found.push([left, r, 0, -1], [right, r, 0, 1]);
    }
    return found.filter(([c, r]) => c >= 0 && r >= 0 && c < columns && r < rows && !blocked[r * columns + c]);
  };
  // Directions 0 to 3: left, right, up, down, as [axis, sign].
  const steps = [[0, -1], [0, 1], [1, -1], [1, 1]];
  const direction = (axis, sign) => axis * 2 + (sign > 0 ? 1 : 0);
  const cost = new Float64Array(columns * rows * 4).fill(Infinity);
  const back = new Int32Array(columns * rows * 4).fill(-1);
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
  for (const [c, r, axis, sign] of sides(from)) {
    const state = (r * columns + c) * 4 + direction(axis, sign);
    cost[state] = 0;
    push(left(state >> 2), state);
  }
  const goals = new Map();
  for (const [c, r, axis, sign] of sides(to)) goals.set(r * columns + c, direction(axis, -sign));
  while (heap.length) {
    const [estimate, state] = pop();
    const cell = state >> 2;
    const value = cost[state];
    if (estimate > value + left(cell)) continue;
    const heading = state & 3;
    if (goals.get(cell) === heading) {
      const cells = [];
      for (let at = state; at >= 0; at = back[at]) cells.push(at);
      return cells.reverse().map((each) => {
        const index = each >> 2;
        return { x: (index % columns) * CELL, y: Math.floor(index / columns) * CELL, heading: each & 3 };
      });
    }
    steps.forEach(([axis, sign], turn) => {
      const c = (cell % columns) + (axis === 0 ? sign : 0);
      const r = Math.floor(cell / columns) + (axis === 1 ? sign : 0);
      if (c < 0 || r < 0 || c >= columns || r >= rows || blocked[r * columns + c]) return;
      if ((turn ^ 1) === heading) return;
      const next = (r * columns + c) * 4 + turn;
      const nextCost = value + 1 + (turn === heading ? 0 : BEND);
      if (nextCost < cost[next]) {
        cost[next] = nextCost;
        back[next] = state;
        push(nextCost + left(next >> 2), next);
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

// Each arrow of DRAWN, in GROUP, between the boxes of MEMORY, found by BYNAME.
function drawArrows(memory = ui.memory, group = ui.links, drawn = links, byName = byId) {
  const origin = memory.getBoundingClientRect();
  const find = (end) => (typeof end === "string" ? byName(end) : end);
  const all = obstacles(memory);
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
  const grid = { columns, rows, blocked };
  const paths = [];
  for (const [fromEnd, toEnd, kind] of drawn) {
    const from = find(fromEnd);
    const to = find(toEnd);
    // A member that points into its own object says so in its box, with no arrow.
    if (!from || !to || from === to) continue;
    const a = all.find((box) => box.element === from);
    const b = all.find((box) => box.element === to);
    const cells = route(grid, a, b);
    if (!cells) continue;
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("class", kind);
    path.setAttribute("d", pathOf(corners(cells, a, b)));
    path.setAttribute("marker-end", `url(#${kind}-head)`);
    path.dataset.from = from.id || from.dataset.box || from.querySelector(".name").textContent;
    path.dataset.to = to.id || to.dataset.box;
    paths.push(path);
  }
  group.replaceChildren(...paths);
}

function keepInView(line) {
  const listing = line.parentElement;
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
  for (const old of listing.querySelectorAll(".next, .near")) {
    old.classList.remove("next", "near");
    old.removeAttribute("aria-current");
  }
  const line = byId(`${walk.key}-line-${number}`);
  line.classList.add(className);
  if (className === "next") line.setAttribute("aria-current", "step");
  // On a phone the listing shows the lines around this one, the rest a tap away.
  for (let near = number - 2; near <= number + 2; near++) {
    byId(`${walk.key}-line-${near}`)?.classList.add("near");
  }
  return line;
}

function showBuilds(version) {
  ui.builds.hidden = version.builds.length < 2;
  const choices = version.builds.map((each) => {
    const label = element("label");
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

function show(shownWalk, shownIndex) {
  const changedWalk = shownWalk !== walk;
  walk = shownWalk;
  endGuess();
  const { version } = walks.get(walk.key);
  ui.version.value = version.key;
  if (changedWalk || !ui.buildChoices.childElementCount) showBuilds(version);
  for (const listing of document.querySelectorAll(".listing")) {
    listing.hidden = listing.id !== `listing-${walk.key}`;
  }
  const listing = byId(`listing-${walk.key}`);
  if (changedWalk) makeHandout();
  if (walk.error) {
    index = 0;
    history.replaceState(null, "", `${location.search}#${walk.key}`);
    if (ui.guessing.checked) askWhetherItBuilds(listing);
    else showError(listing);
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
  const where = element("span", "visually-hidden", `Step ${index + 1} of ${count}, ${version.label}: `);
  ui.says.replaceChildren(where, ui.verdict, ...words(step.says));

  links = [];
  ui.frames.replaceChildren(...step.frames.map(frameView));
  ui.output.textContent = step.output || "nothing yet";
  ui.output.classList.toggle("empty", !step.output);
  for (const [button, disabled] of [
    [ui.first, index === 0],
    [ui.previous, index === 0],
    [ui.next, index === count - 1],
    [ui.last, index === count - 1],
  ]) {
    button.setAttribute("aria-disabled", String(disabled));
  }
  history.replaceState(null, "", `${location.search}#${walk.key}-step-${index + 1}`);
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

// Before a build that stops shows its error: the whole listing, and whether it builds.
function askWhetherItBuilds(listing) {
  document.body.classList.remove("stopped");
  document.body.classList.add("building");
  for (const old of listing.querySelectorAll(".error, .next, .near")) old.classList.remove("error", "next", "near");
  ui.errorOutput.textContent = "";
  const { version } = walks.get(walk.key);
  ui.says.replaceChildren(ui.verdict, ...words(`${version.label}: main.cpp with its edit, built with \`${walk.build}\`.`));
  ask("Does this main.cpp build?", ["it builds", "it stops"], "it stops", "g++ stops at an error", () =>
    showError(listing),
  );
}

// Asks QUESTION, its choices keyed 1, 2, 3; once answered, REVEAL shows what it asked
// about, and the verdict, SAID, joins the live region's words.
function ask(question, choices, right, said, reveal) {
  asking = { choices, right, said, reveal };
  ui.question.replaceChildren(...words(question));
  ui.choices.replaceChildren(
    ...choices.map((value, position) => {
      const button = element("button", "choice");
      button.type = "button";
      button.setAttribute("aria-keyshortcuts", String(position + 1));
      const key = element("kbd", "", String(position + 1));
      key.setAttribute("aria-hidden", "true");
      button.append(key, element("span", "value", String(value)));
      button.addEventListener("click", () => answer(value));
      return button;
    }),
  );
  ui.guess.hidden = false;
  // Where the guess takes room from the listing, the line about to run stays in view.
  const line = document.querySelector(".listing:not([hidden]) .next");
  if (line) keepInView(line);
  // On a phone the question comes under the memory, and the two are brought on screen.
  if (matchMedia(phone).matches) ui.guess.scrollIntoView({ block: "nearest" });
}

function answer(value) {
  if (asking === null) return;
  const { right, said, reveal } = asking;
  endGuess();
  reveal();
  ui.verdict.textContent = `You chose ${value}. ${value === right ? "Right" : "Not this time"}: ${said}.`;
  ui.verdict.hidden = false;
}

function endGuess() {
  asking = null;
  ui.guess.hidden = true;
  ui.verdict.hidden = true;
  ui.verdict.textContent = "";
}

// Next, unless the next step changes a value and its guess has not been asked yet.
function forward() {
  if (walk.error) return;
  const to = Math.min(index + 1, walk.steps.length - 1);
  const asked = walk.steps[to].guess;
  if (!asked || !ui.guessing.checked || asking?.to === to || to === index) {
    show(walk, to);
    return;
  }
  const question = `What will ${asked.name}.val be once line ${walk.steps[index].line} has run?`;
  ask(question, asked.choices, asked.answer, `${asked.name}.val is ${asked.answer}`, () => show(walk, to));
  asking.to = to;
}

// Every step of the walk, for print: where it stands, its words, the line about to run, its
// memory drawn as on screen, and its output; one block each, kept whole on the page.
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
  frames.append(...step.frames.map(frameView));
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
  const drawn = links;
  links = onScreen;
  const draw = () => {
    drawArrows(memory, group, drawn, (id) => memory.querySelector(`[data-box="${id}"]`));
    for (const path of group.children) {
      path.setAttribute("marker-end", path.getAttribute("marker-end").replace("url(#", "url(#handout-"));
    }
  };
  return { memory, draw };
}

function setProjector(on) {
  document.body.classList.toggle("projector", on);
  ui.projector.checked = on;
  history.replaceState(null, "", `${on ? "?projector" : location.pathname}${location.hash}`);
  if (walk && !walk.error) drawArrows();
  drawHandoutArrows();
}

// #program-step-4, or #step-4 for the program's; a walk alone, #03-by-const-reference; an
// experiment alone, its first build; null for anything else.
function fromHash() {
  const hash = decodeURIComponent(location.hash.slice(1));
  const stepped = /^(?:(.+)-)?step-(\d+)$/.exec(hash);
  const key = stepped ? stepped[1] || trace.versions[0].key : hash;
  const found = walks.get(key)?.walk || trace.versions.find((version) => version.key === key)?.builds[0];
  return found ? [found, stepped ? Number(stepped[2]) - 1 : 0] : null;
}

ui.first.addEventListener("click", () => show(walk, 0));
ui.previous.addEventListener("click", () => show(walk, index - 1));
ui.next.addEventListener("click", forward);
ui.last.addEventListener("click", () => show(walk, Infinity));
ui.slider.addEventListener("input", () => show(walk, Number(ui.slider.value) - 1));
ui.version.addEventListener("change", () => {
  const version = trace.versions.find((each) => each.key === ui.version.value);
  show(version.builds[0], 0);
});
ui.projector.addEventListener("change", () => setProjector(ui.projector.checked));
ui.guessing.addEventListener("change", () => show(walk, index));
ui.whole.addEventListener("click", () => {
  const listing = byId(`listing-${walk.key}`);
  const whole = listing.classList.toggle("whole");
  ui.whole.textContent = whole ? "Show the lines around" : "Show every line";
});
document.addEventListener("keydown", (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  // The slider takes its own keys; the list of programs its own but ← and →, which step.
  if (event.target === ui.slider) return;
  if (event.target === ui.version && event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
  if (asking !== null && /^[1-9]$/.test(event.key)) {
    const value = asking.choices[Number(event.key) - 1];
    if (value !== undefined) answer(value);
    return;
  }
  if (walk.error) return;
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
window.addEventListener("resize", () => walk.error || drawArrows());
window.addEventListener("beforeprint", drawHandoutArrows);
setProjector(new URLSearchParams(location.search).has("projector"));
walk = null;
show(...(fromHash() || [trace.versions[0].builds[0], 0]));
