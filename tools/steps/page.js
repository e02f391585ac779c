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
  if (box.at) view.append(element("span", "at", box.at));
  for (const pointer of box.pointers || []) {
    view.append(element("span", "note member", pointer.text));
    links.push([view, pointer.to, "pointer"]);
  }
  if (box.to) links.push([view, box.to, box.kind === "alias" ? "copy" : "pointer"]);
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

// Each arrow leaves the side of its box that faces the other box, and enters the other's.
function drawArrows(memory = ui.memory, group = ui.links, drawn = links, byName = byId) {
  const origin = memory.getBoundingClientRect();
  const find = (end) => (typeof end === "string" ? byName(end) : end);
  const paths = [];
  for (const [fromEnd, toEnd, kind] of drawn) {
    const from = find(fromEnd);
    const to = find(toEnd);
    // A member that points into its own object says so in its box, with no arrow.
    if (!from || !to || from === to) continue;
    const a = from.getBoundingClientRect();
    const b = to.getBoundingClientRect();
    let x1, y1, x2, y2, c1, c2;
    if (a.bottom + 4 < b.top || b.bottom + 4 < a.top) {
      const down = a.bottom < b.top;
      // Straight up or down where the boxes overlap sideways, else from the nearer part.
      const within = (x, box) => Math.max(box.left + 12, Math.min(x, box.right - 12));
      x1 = within(b.left + b.width / 2, a);
      x2 = within(x1, b);
      y1 = down ? a.bottom + 2 : a.top - 2;
      y2 = down ? b.top - 6 : b.bottom + 6;
      const bend = (y2 - y1) / 2;
      c1 = [x1, y1 + bend];
      c2 = [x2, y2 - bend];
    } else {
      const right = a.right <= b.left;
      y1 = a.top + a.height / 2;
      y2 = b.top + b.height / 2;
      x1 = right ? a.right + 2 : a.left - 2;
      x2 = right ? b.left - 6 : b.right + 6;
      const bend = (x2 - x1) / 2;
      c1 = [x1 + bend, y1];
      c2 = [x2 - bend, y2];
    }
    const at = (x, y) => `${(x - origin.left).toFixed(1)} ${(y - origin.top).toFixed(1)}`;
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("class", kind);
    path.setAttribute("d", `M${at(x1, y1)}C${at(...c1)} ${at(...c2)} ${at(x2, y2)}`);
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
