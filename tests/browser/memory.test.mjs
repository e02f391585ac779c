// The memory the step-through page draws, against the gdb traces, at every step of every walk,
// at 360, 683 (also in the projector view) and 1280 px, in the language's view and, at 360 and
// 1280 px, where gdb found each object: every object the trace has alive is drawn, once, in
// the frame of the function it belongs to (or where gdb found it); every copy and move says
// what it was made from; each line is drawn as data/marks.json says for its kind, never shorter
// than a visible length; no line crosses a label or a value, runs along a frame's border or
// along a line of another kind. Run: node memory.test.mjs [PAGE [PART]], PART a walk's key;
// npm test runs it whole.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { load, pagesAtOnce, pagesOfOneBrowser, readWalks, routeProblems } from "./harness.mjs";
import { MIN_ARROW, expectedView, marks } from "./model.mjs";

const walks = readWalks().filter((walk) => walk.trace);
// 683 px is 1024 at 150 %, with and without the projector view.
const VIEWS = [
  { name: "360 px", width: 360, machine: true },
  { name: "683 px", width: 683 },
  { name: "683 px projector", width: 683, query: "?projector" },
  { name: "1280 px", width: 1280, machine: true },
];
const part = process.argv[3];
// node memory.test.mjs --parts prints the parts, a line each, for CMake to run each as a test.
if (process.argv[2] === "--parts") {
  console.log(walks.map((walk) => walk.key).join("\n"));
  process.exit(0);
}
if (part && !walks.some((walk) => walk.key === part)) {
  throw new Error(`no walk ${part}: give a walk's key`);
}

const withPage = pagesOfOneBrowser();

// In the page: where each box is drawn, by its id, in the frame titled so; each line, with its
// kind, its style and its length, and the first text of the memory it crosses, if any; and the
// problems of the lines' routes (routeProblems). One call a step, so that each step costs one
// round trip.
function drawing(routes) {
  const rect = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  };
  const boxes = [...document.querySelectorAll("#frames .box[id]")].map((box) => ({
    id: box.id,
    frame: box.closest(".frame").querySelector("h3").textContent,
    copy: box.querySelector(".copy-of")?.textContent ?? null,
  }));
  const texts = [...document.querySelectorAll("#frames .box > span, #frames .part > span, #frames .frame > h3")].map((element) => ({ text: element.textContent, ...rect(element) }));
  const inside = ([x, y], r) => x > r.left + 0.5 && x < r.right - 0.5 && y > r.top + 0.5 && y < r.bottom - 0.5;
  const origin = document.getElementById("memory").getBoundingClientRect();
  const lines = [...document.querySelectorAll("#links path")].map((path) => {
    const style = getComputedStyle(path);
    const length = path.getTotalLength();
    let crosses = null;
    for (let at = 0; at <= length && !crosses; at += 2) {
      const point = path.getPointAtLength(at);
      const place = [point.x + origin.left, point.y + origin.top];
      const text = texts.find((each) => inside(place, each));
      if (text) crosses = `the text “${text.text}” at ${place}`;
    }
    return {
      name: `the ${path.dataset.kind} line ${path.dataset.from}→${path.dataset.to}`,
      kind: path.dataset.kind,
      style: [style.strokeWidth, style.strokeDasharray, path.getAttribute("marker-end")],
      length,
      crosses,
    };
  });
  return { boxes, lines, routes: routes() };
}

function what(held) {
  const name = held.name ? `${held.name}` : "a temporary";
  return `${name} (${held.role}, ${held.state}) at ${held.address}`;
}

// The style each kind of line has, as data/marks.json gives it.
const styleOf = (kind) => {
  const mark = marks.lines[kind];
  const dash = mark.dash === "none" ? "none" : mark.dash.split(" ").map((n) => `${n}px`).join(", ");
  return [`${mark.width}px`, dash, `url(#${kind}-head)`];
};

async function assertDrawn(page, walk, index, view, machine) {
  const where = `${walk.key}, step ${index + 1} at ${view.name}${machine ? ", where gdb found it" : ""}`;
  const steps = walk.trace.steps;
  const seen = await page.evaluate(`(${drawing})(${routeProblems})`);
  const want = expectedView(walk, index, machine);
  const expectedBoxes = new Map(want.frames.flatMap((frame) => frame.boxes.filter((box) => box.id).map((box) => [box.id, { ...box, frame: frame.title }])));
  for (const held of steps[index].alive) {
    const id = `box-${held.address.slice(2)}`;
    const drawn = seen.boxes.filter((box) => box.id === id);
    assert.ok(drawn.length > 0, `${where}: ${what(held)} is alive in the trace but not drawn`);
    assert.equal(drawn.length, 1, `${where}: ${what(held)} is drawn ${drawn.length} times`);
    const expected = expectedBoxes.get(id);
    assert.equal(drawn[0].frame, expected.frame,
      `${where}: ${what(held)} is drawn in ${drawn[0].frame}, not in ${expected.frame}, ${machine ? "whose stack holds it" : "the frame of the function it belongs to"}`);
    assert.equal(drawn[0].copy, expected.copy, `${where}: ${what(held)} says what it was made from`);
  }
  for (const line of seen.lines) {
    assert.deepEqual(line.style, styleOf(line.kind), `${where}: ${line.name} is not drawn as data/marks.json says for ${line.kind}`);
    assert.ok(line.length >= MIN_ARROW, `${where}: ${line.name} is ${Math.round(line.length)} px long, shorter than ${MIN_ARROW} px`);
    assert.ok(!line.crosses, `${where}: ${line.name} crosses ${line.crosses}`);
  }
  assert.deepEqual(seen.routes, [], where);
}

describe("steps.html's memory", { concurrency: pagesAtOnce() }, () => {
  for (const walk of walks.filter((each) => !part || part === each.key)) {
    const steps = walk.trace.steps;
    for (const view of VIEWS) {
      test(`${walk.key} at ${view.name}: every live object drawn once, where it belongs${view.machine ? " and where gdb found it" : ""}; copies and moves marked; lines as their marks say, long enough, over no text and along no border or other line`, () =>
        withPage({ width: view.width, height: 800 }, async (page) => {
          await load(page, `${view.query || ""}#${walk.key}-step-1`);
          await page.uncheck("#guessing");
          for (let index = 0; index < steps.length; index++) {
            await assertDrawn(page, walk, index, view, false);
            if (view.machine) {
              // The switch as a click on it sets it (the steps test presses it as a learner does).
              await page.evaluate(() => document.getElementById("machine").click());
              await assertDrawn(page, walk, index, view, true);
              await page.evaluate(() => document.getElementById("machine").click());
            }
            await page.keyboard.press("ArrowRight");
          }
        }));
    }
  }
});
