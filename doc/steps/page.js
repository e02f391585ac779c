"use strict";
// Shows one stop of the trace at a time. The words and values are the trace's own; this only
// lays them out, and draws the arrows between the boxes once the layout is known.
const trace = JSON.parse(document.getElementById("trace").textContent);
const byId = (id) => document.getElementById(id);
const ui = {
  counter: byId("counter"),
  says: byId("says"),
  memory: byId("memory"),
  frames: byId("frames"),
  links: byId("links"),
  output: byId("output"),
  previous: byId("previous"),
  next: byId("next"),
};
let version = trace.versions[0];
let index = 0;
let links = [];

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

function box(kind, name, lines) {
  const made = element("div", `box ${kind}`);
  made.append(element("span", "name", name));
  for (const [className, text] of lines) made.append(element("span", className, text));
  return made;
}

// A frame's boxes, each in the column of the caller's object it relates to, so that arrows
// between frames run straight down or up.
function frameView(frame, caller, boxes) {
  const view = element("section", "frame");
  const title = `${frame.function}'s frame`;
  view.setAttribute("aria-label", title);
  view.append(element("h3", "", title));
  const slots = element("div", "slots");
  const column = (name) => caller.objects.findIndex((held) => held.name === name) + 1;
  if (frame.this) {
    const pointer = box("pointer", "this", [["note", `points at ${frame.this}`]]);
    pointer.style.gridColumnStart = column(frame.this);
    links.push([pointer, boxes.get(frame.this), "pointer"]);
    slots.append(pointer);
  }
  frame.objects.forEach((held, position) => {
    let view;
    if (held.nameFor) {
      view = box("alias", held.name, [["note", `another name for ${held.nameFor}`]]);
      links.push([view, boxes.get(held.nameFor), "arrow"]);
    } else {
      const lines = [["val", `val = ${held.val}`]];
      if (held.was !== undefined) lines.push(["was", `it was ${held.was}`]);
      if (held.copyOf) lines.push(["note", `a copy of ${held.copyOf}`]);
      view = box(held.was !== undefined ? "object changed" : "object", held.name, lines);
      if (held.copyOf) links.push([boxes.get(held.copyOf), view, "arrow"]);
    }
    view.style.gridColumnStart =
      frame === caller ? position + 1 : column(held.nameFor || held.copyOf);
    if (frame === caller) boxes.set(held.name, view);
    slots.append(view);
  });
  view.append(slots);
  return view;
}

// Each arrow leaves the side of its box that faces the other box, and enters the other's.
function drawArrows() {
  const origin = ui.memory.getBoundingClientRect();
  const paths = links.map(([from, to, kind]) => {
    const a = from.getBoundingClientRect();
    const b = to.getBoundingClientRect();
    const down = a.top < b.top;
    const x1 = a.left + a.width / 2 - origin.left;
    const x2 = b.left + b.width / 2 - origin.left;
    const y1 = (down ? a.bottom + 2 : a.top - 2) - origin.top;
    const y2 = (down ? b.top - 6 : b.bottom + 6) - origin.top;
    const bend = (y2 - y1) / 2;
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("class", kind);
    path.setAttribute("d", `M${x1} ${y1}C${x1} ${y1 + bend} ${x2} ${y2 - bend} ${x2} ${y2}`);
    path.setAttribute("marker-end", `url(#${kind}-head)`);
    return path;
  });
  ui.links.replaceChildren(...paths);
}

function keepInView(line) {
  const listing = line.parentElement;
  if (listing.scrollHeight <= listing.clientHeight) return;
  // A quarter of the listing on either side stays clear, so the lines around it show too.
  const margin = listing.clientHeight / 4;
  const top = line.offsetTop;
  const bottom = top + line.offsetHeight;
  const visible = listing.scrollTop + margin <= top;
  if (!visible || bottom > listing.scrollTop + listing.clientHeight - margin) {
    listing.scrollTop = top - listing.clientHeight / 3;
  }
}

function show(shownVersion, shownIndex) {
  version = shownVersion;
  index = Math.max(0, Math.min(shownIndex, version.steps.length - 1));
  const step = version.steps[index];
  const count = version.steps.length;
  for (const each of trace.versions) {
    byId(`listing-${each.key}`).hidden = each !== version;
    byId(`choose-${each.key}`).checked = each === version;
  }
  for (const old of document.querySelectorAll(".listing .next")) {
    old.classList.remove("next");
    old.removeAttribute("aria-current");
  }
  const line = byId(`${version.key}-line-${step.line}`);
  line.classList.add("next");
  line.setAttribute("aria-current", "step");

  ui.counter.textContent = `Step ${index + 1} of ${count}`;
  const position = `Step ${index + 1} of ${count}, ${version.label}: `;
  const where = element("span", "visually-hidden", position);
  ui.says.replaceChildren(where, ...words(step.says));

  links = [];
  const boxes = new Map();
  const caller = step.frames[0];
  ui.frames.replaceChildren(...step.frames.map((frame) => frameView(frame, caller, boxes)));
  ui.output.textContent = step.output || "nothing yet";
  ui.output.classList.toggle("empty", !step.output);

  ui.previous.setAttribute("aria-disabled", String(index === 0));
  ui.next.setAttribute("aria-disabled", String(index === count - 1));
  history.replaceState(null, "", `#${version.hash}${index + 1}`);
  drawArrows();
  keepInView(line);
}

// #step-4, or another version's prefix with its number; null for anything else.
function fromHash() {
  for (const each of trace.versions) {
    const match = new RegExp(`^#${each.hash}(\\d+)$`).exec(location.hash);
    if (match) return [each, Number(match[1]) - 1];
  }
  return null;
}

ui.previous.addEventListener("click", () => show(version, index - 1));
ui.next.addEventListener("click", () => show(version, index + 1));
for (const each of trace.versions) {
  byId(`choose-${each.key}`).addEventListener("change", () => show(each, index));
}
document.addEventListener("keydown", (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const last = version.steps.length - 1;
  const to = { ArrowLeft: index - 1, ArrowRight: index + 1, Home: 0, End: last }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  show(version, to);
});
window.addEventListener("hashchange", () => show(...(fromHash() || [version, index])));
window.addEventListener("resize", drawArrows);
show(...(fromHash() || [version, 0]));
