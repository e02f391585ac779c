// The memory the step-through page draws, against the gdb traces, at every step of every walk,
// at 360, 683 (also in the projector view) and 1280 px: every object the trace has alive is
// drawn, once, in the frame whose stack holds it; every copy says what it was copied from; a
// copy's arrow and a name's line differ in stroke; no arrow or line crosses a label or a value;
// and the key names each in a line of its own, without "or". Run: node memory.test.mjs
// [PAGE [PART]], PART a walk's key or "key"; npm test runs it whole.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { copySources, load, pagesAtOnce, pagesOfOneBrowser, readWalks } from "./harness.mjs";

const walks = readWalks().filter((walk) => walk.trace);
// 683 px is 1024 at 150 %, with and without the projector view.
const VIEWS = [
  { name: "360 px", width: 360 },
  { name: "683 px", width: 683 },
  { name: "683 px projector", width: 683, query: "?projector" },
  { name: "1280 px", width: 1280 },
];
const part = process.argv[3];
// node memory.test.mjs --parts prints the parts, a line each, for CMake to run each as a test.
if (process.argv[2] === "--parts") {
  console.log([...walks.map((walk) => walk.key), "key"].join("\n"));
  process.exit(0);
}
if (part && part !== "key" && !walks.some((walk) => walk.key === part)) {
  throw new Error(`no walk ${part}: give a walk's key, or key`);
}

const withPage = pagesOfOneBrowser();

// In the page: where each object's box is, by its id; each text of the memory and its
// rectangle; and each arrow or line, with its ends, its stroke and points along it.
function drawing() {
  const rect = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  };
  const frames = [...document.querySelectorAll("#frames .frame")];
  const boxes = [...document.querySelectorAll("#frames .box")].map((box) => ({
    id: box.id,
    frame: frames.indexOf(box.closest(".frame")),
    tag: box.classList.contains("tag"),
    copy: box.querySelector(".copy-of")?.textContent ?? null,
  }));
  const texts = [
    ...document.querySelectorAll("#frames .box > span, #frames .frame > h3, #memory-heading"),
  ].map((element) => ({ text: element.textContent, ...rect(element) }));
  const origin = document.getElementById("memory").getBoundingClientRect();
  const lines = [...document.querySelectorAll("#links path")].map((path) => {
    const style = getComputedStyle(path);
    const length = path.getTotalLength();
    const points = [];
    for (let at = 0; at <= length; at += 2) {
      const point = path.getPointAtLength(at);
      points.push([point.x + origin.left, point.y + origin.top]);
    }
    const from = document.getElementById(path.dataset.from);
    const to = document.getElementById(path.dataset.to);
    return {
      from: path.dataset.from,
      to: path.dataset.to,
      fromTag: Boolean(from?.classList.contains("tag")),
      intoCopy: Boolean(to?.querySelector(".copy-of")) && !from?.classList.contains("tag"),
      stroke: [style.stroke, style.strokeWidth, style.strokeDasharray, path.getAttribute("marker-end")].join(" "),
      points,
    };
  });
  return { titles: frames.map((frame) => frame.querySelector("h3").textContent), boxes, texts, lines };
}

const inside = ([x, y], r) => x > r.left + 0.5 && x < r.right - 0.5 && y > r.top + 0.5 && y < r.bottom - 0.5;

function what(held) {
  const name = held.name ? `${held.name}` : "a temporary";
  return `${name} (${held.role}, ${held.state}) at ${held.address}`;
}

describe("steps.html's memory", { concurrency: pagesAtOnce() }, () => {
  for (const walk of walks.filter((each) => !part || part === each.key)) {
    const steps = walk.trace.steps;
    const sources = copySources(steps);
    for (const view of VIEWS) {
      test(`${walk.key} at ${view.name}: every live object drawn once, where it lives; copies marked; strokes apart; no line over a text`, () =>
        withPage({ width: view.width, height: 800 }, async (page) => {
          await load(page, `${view.query || ""}#${walk.key}-step-1`);
          await page.uncheck("#guessing");
          for (let index = 0; index < steps.length; index++) {
            const where = `${walk.key}, step ${index + 1} at ${view.name}`;
            const seen = await page.evaluate(drawing);
            for (const held of steps[index].alive) {
              const drawn = seen.boxes.filter((box) => box.id === `box-${held.address.slice(2)}`);
              assert.ok(drawn.length > 0, `${where}: ${what(held)} is alive in the trace but not drawn`);
              assert.equal(drawn.length, 1, `${where}: ${what(held)} is drawn ${drawn.length} times`);
              assert.equal(drawn[0].frame, held.frame,
                `${where}: ${what(held)} is drawn in ${seen.titles[drawn[0].frame]}, not in ${seen.titles[held.frame]}, whose stack holds it`);
              const source = sources.get(held.id);
              if (source) {
                assert.equal(drawn[0].copy, `a copy of ${source.words}`, `${where}: ${what(held)} says what it was copied from`);
              }
            }
            const names = seen.lines.filter((line) => line.fromTag);
            const copies = seen.lines.filter((line) => line.intoCopy);
            for (const name of names) {
              for (const copy of copies) {
                assert.notEqual(name.stroke, copy.stroke,
                  `${where}: the line of the name ${name.from} and the arrow of the copy ${copy.to} share a stroke style`);
              }
            }
            for (const line of seen.lines) {
              for (const text of seen.texts) {
                const over = line.points.find((point) => inside(point, text));
                assert.ok(!over, `${where}: the line ${line.from}→${line.to} crosses the text “${text.text}” at ${over}`);
              }
            }
            await page.keyboard.press("ArrowRight");
          }
        }));
    }
  }

  if (!part || part === "key") test("the key: a line for a copy and one for a name, neither with “or”, and where an object is drawn", () =>
    withPage({}, async (page) => {
      await load(page);
      const lines = await page.$$eval(".key li", (items) => items.map((item) => item.textContent.replace(/\s+/g, " ")));
      const copy = lines.filter((line) => line.includes("copied from"));
      const name = lines.filter((line) => line.includes("a name this frame has"));
      assert.equal(copy.length, 1, `one line of the key for a copy: ${lines.join(" | ")}`);
      assert.equal(name.length, 1, `one line of the key for a name: ${lines.join(" | ")}`);
      assert.notEqual(copy[0], name[0]);
      for (const line of [...copy, ...name]) assert.doesNotMatch(line, /\bor\b/, `the key says “or”: ${line}`);
      assert.ok(lines.some((line) => line.includes("drawn once, in the frame whose stack holds it")), "the key gives the rule of where an object is drawn");
    }));
});
