// Opens the step-through page in Chromium and reads back what it shows, for steps.test.mjs and
// memory.test.mjs; and reads, straight from the committed gdb traces, what it must show. The
// page is doc/steps.html, or the one named on the command line or by STEPS_PAGE; the traces
// are under lesson/; screenshots go to STEPS_SCREENSHOTS, or build/steps-screenshots/.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { availableParallelism, loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// node steps.test.mjs PAGE tests another copy of the page, such as a wrong input.
export const pagePath = resolve(process.argv[2] || process.env.STEPS_PAGE || join(root, "doc/steps.html"));
export const pageUrl = pathToFileURL(pagePath).href;
export const screenshots = resolve(process.env.STEPS_SCREENSHOTS || join(root, "build/steps-screenshots"));

// Each walk the page must offer, as the lesson's catalogue (lesson/index.json) lists them: by
// its key, with its trace, or, for a build that stops, the compiler's error.
export const catalogue = JSON.parse(readFileSync(join(root, "lesson/index.json"), "utf8"));
export function readWalks() {
  const read = (path) => JSON.parse(readFileSync(join(root, path), "utf8"));
  return catalogue.versions.flatMap((version) =>
    version.builds.map((build) => ({ key: build.key, [build.stops ? "error" : "trace"]: read(build.trace) })),
  );
}

// The questions of each version as the lesson's data holds them (lesson/lesson.toml's for
// main.cpp, each experiment.toml's), by the version's key, read by tools/lesson_data.py: the
// page must ask each, at the step its trace gives.
export function readAsks() {
  const script = `import json, sys
sys.path.insert(0, "tools")
import lesson_data
found = {"program": lesson_data.program_asks(".")}
found.update({e.name: e.asks for e in lesson_data.experiments(".")})
print(json.dumps({key: [{"code": a.at, "run": a.run, "build": a.build, "kind": a.kind, "of": a.of,
                         "question": a.question, "choices": a.choices} for a in asks]
                  for key, asks in found.items()}))`;
  return JSON.parse(execFileSync("python3", ["-c", script], { cwd: root, encoding: "utf8" }));
}

// The Content-Security-Policy the page must carry: nothing loaded, its own style and script
// allowed by their hashes alone.
export function expectedPolicy() {
  const html = readFileSync(pagePath, "utf8");
  const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
  const style = /<style>([\s\S]*?)<\/style>/.exec(html)[1];
  const script = /<script>([\s\S]*?)<\/script>/.exec(html)[1];
  return (
    `default-src 'none'; style-src ${hash(style)}; script-src ${hash(script)}; img-src 'none';` +
    ` base-uri 'none'; form-action 'none'`
  );
}

// What the page shows, read from it as a reader sees it: where it stands, its words, and its
// memory, frame by frame, each box's texts, and each arrow with its ends.
export function shown(page) {
  return page.evaluate(() => {
    const text = (element) => (element ? element.textContent : null);
    const listings = [...document.querySelectorAll(".listing")].filter((l) => !l.hidden);
    const slider = document.getElementById("slider");
    const says = document.getElementById("says");
    const rectOf = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    const kinds = ["object", "int", "array", "string", "view", "this", "pointer", "reference", "gone", "kept"];
    const boxOf = (box) => ({
      kind: kinds.find((kind) => box.classList.contains(kind)),
      name: text(box.querySelector(":scope > .name")),
      type: text(box.querySelector(":scope > .type")),
      rows: [...box.querySelectorAll(".row:not(.empty)")].map(text),
      was: [...box.querySelectorAll(".was")].map(text),
      parts: [...box.querySelectorAll(":scope > .part")].map((part) => ({ text: text(part.querySelector(".part-name")), rows: [...part.querySelectorAll(".row:not(.empty)")].map(text) })),
      notes: text(box.querySelector(":scope > .note:not(.copy-of)")),
      copy: text(box.querySelector(":scope > .copy-of")),
      at: text(box.querySelector(":scope > .at")),
      null: Boolean(box.querySelector(".row.null .null-mark path")),
    });
    return {
      hash: location.hash,
      counter: text(document.getElementById("counter")),
      valueText: slider.getAttribute("aria-valuetext"),
      sliderValue: slider.value,
      listings: listings.map((listing) => listing.id),
      lines: listings.flatMap((listing) =>
        [...listing.querySelectorAll(".next")].map((line) => ({
          number: Number(line.id.split("-line-")[1]),
          code: text(line.querySelector("code")),
        })),
      ),
      live: says.getAttribute("aria-live"),
      says: text(says),
      frames: [...document.querySelectorAll("#frames .frame")].map((frame) => ({
        title: text(frame.querySelector("h3")),
        boxes: [...frame.querySelectorAll(".box")].map(boxOf),
      })),
      arrows: [...document.querySelectorAll("#links path")].map((path) => {
        // The arrows are drawn in the memory's own coordinates, scrolled with it.
        const memory = document.getElementById("memory");
        const seen = memory.getBoundingClientRect();
        const origin = { left: seen.left - memory.scrollLeft, top: seen.top - memory.scrollTop };
        const numbers = path.getAttribute("d").match(/-?[\d.]+/g).map(Number);
        const find = (end) =>
          document.getElementById(end) || [...document.querySelectorAll("#frames .box")].find((box) => box.dataset.name === end);
        const from = find(path.dataset.from);
        const to = find(path.dataset.to);
        return {
          from: path.dataset.from,
          to: path.dataset.to,
          kind: path.dataset.kind,
          start: [numbers[0] + origin.left, numbers[1] + origin.top],
          end: [numbers.at(-2) + origin.left, numbers.at(-1) + origin.top],
          fromBox: from && rectOf(from),
          toBox: to && rectOf(to),
          marker: path.getAttribute("marker-end"),
          length: path.getTotalLength(),
        };
      }),
      output: text(document.getElementById("output")),
      guessing: !document.getElementById("guess").hidden,
      question: document.getElementById("guess").hidden ? null : text(document.getElementById("question")),
      verdict: text(document.getElementById("verdict")),
    };
  });
}

// In the page: how the arrows of the memory (or of the element ROOT names) break the rules of
// their routes: a stretch of one along an arrow that is of another kind, goes to another box or
// says another thing (`&words[0]`, `&words[3]`),
// along a frame's border or along a box's edge; two heads on different boxes nearer each other
// than HEADS px; a head nearer a corner of its box than CORNER px.
export function routeProblems(rootSelector = "#memory") {
  const STRETCH = 15;
  const NEAR = 2.5;
  const BOX_NEAR = 4;
  const HEADS = 14;
  const CORNER = 6;
  const memory = document.querySelector(rootSelector);
  const origin = memory.getBoundingClientRect();
  // Each path's straight runs, as [axis, at, from, to] in the page's px: axis 0 across, 1 down.
  const runsOf = (path) => {
    const length = path.getTotalLength();
    const points = [];
    for (let at = 0; at <= length; at += 1) {
      const p = path.getPointAtLength(at);
      points.push([p.x + origin.left, p.y + origin.top]);
    }
    const found = [];
    let run = null;
    for (let i = 1; i < points.length; i++) {
      const [a, b] = [points[i - 1], points[i]];
      const axis = Math.abs(a[1] - b[1]) < 0.2 ? 0 : Math.abs(a[0] - b[0]) < 0.2 ? 1 : -1;
      if (run && run.axis === axis) {
        run.to = b;
        continue;
      }
      if (run && run.axis >= 0) found.push(run);
      run = { axis, from: a, to: b };
    }
    if (run && run.axis >= 0) found.push(run);
    return found.map(({ axis, from, to }) =>
      axis === 0 ? [0, from[1], Math.min(from[0], to[0]), Math.max(from[0], to[0])] : [1, from[0], Math.min(from[1], to[1]), Math.max(from[1], to[1])],
    );
  };
  const overlap = (x, y, near = NEAR) => (x[0] === y[0] && Math.abs(x[1] - y[1]) <= near ? Math.min(x[3], y[3]) - Math.max(x[2], y[2]) : 0);
  const boxOf = (name) => memory.querySelector(`[id="${name}"], [data-box="${name}"]`);
  const paths = [...memory.querySelectorAll("path.line[data-kind]")].map((path) => {
    const length = path.getTotalLength();
    const end = path.getPointAtLength(length);
    return { path, kind: path.dataset.kind, to: path.dataset.to, name: `${path.dataset.kind} ${path.dataset.from}→${path.dataset.to}`, runs: runsOf(path), head: [end.x + origin.left, end.y + origin.top] };
  });
  const problems = [];
  paths.forEach((one, position) => {
    for (const other of paths.slice(position + 1)) {
      if (other.to !== one.to && Math.hypot(one.head[0] - other.head[0], one.head[1] - other.head[1]) < HEADS) {
        problems.push(`the heads of the ${one.name} and the ${other.name} are ${Math.round(Math.hypot(one.head[0] - other.head[0], one.head[1] - other.head[1]))} px apart`);
      }
      // Only lines of one kind to one box that say the same (two pointers holding `&A`) may share.
      if (other.kind === one.kind && other.to === one.to && other.path.dataset.says === one.path.dataset.says) continue;
      for (const x of one.runs) {
        for (const y of other.runs) {
          const shared = overlap(x, y);
          if (shared > STRETCH) problems.push(`the ${one.name} and the ${other.name} share a route for ${Math.round(shared)} px`);
        }
      }
    }
  });
  for (const frame of memory.querySelectorAll(".frame")) {
    // A line nearer a border's middle than its own width and a little more runs along it.
    const r = frame.getBoundingClientRect();
    const half = parseFloat(getComputedStyle(frame).borderTopWidth) / 2;
    const borders = [[0, r.top + half, r.left, r.right], [0, r.bottom - half, r.left, r.right], [1, r.left + half, r.top, r.bottom], [1, r.right - half, r.top, r.bottom]];
    for (const one of paths) {
      for (const x of one.runs) {
        for (const border of borders) {
          const along = overlap(x, border, 3.5);
          if (along > STRETCH) problems.push(`the ${one.name} runs along the border of ${frame.querySelector("h3").textContent} for ${Math.round(along)} px`);
        }
      }
    }
  }
  for (const box of memory.querySelectorAll(".box")) {
    const r = box.getBoundingClientRect();
    const name = box.id || box.dataset.box || box.dataset.name;
    const edges = [[0, r.top, r.left, r.right], [0, r.bottom, r.left, r.right], [1, r.left, r.top, r.bottom], [1, r.right, r.top, r.bottom]];
    for (const one of paths) {
      for (const x of one.runs) {
        for (const edge of edges) {
          const along = overlap(x, edge, BOX_NEAR);
          if (along > STRETCH) problems.push(`the ${one.name} runs along an edge of the box ${name} for ${Math.round(along)} px`);
        }
      }
      if (one.to !== name) continue;
      // A head on its box, not on a corner: its distance along the side it meets.
      const [x, y] = one.head;
      const alongSide = Math.abs(x - r.left) < 6 || Math.abs(x - r.right) < 6 ? Math.min(y - r.top, r.bottom - y) : Math.min(x - r.left, r.right - x);
      if (alongSide < Math.min(CORNER, Math.min(r.width, r.height) / 2 - 1)) problems.push(`the head of the ${one.name} is ${Math.round(alongSide)} px from a corner of its box`);
    }
  }
  return [...new Set(problems)];
}

// In the page: each part, of PARTS ([name, selector], each element the selector matches), that
// is not on screen: one with no box (display: none, or 0 by 0), unseen, or not wholly within the window,
// or, for a line of a listing, not within the listing's scrolled view.
export function offScreen(parts) {
  const problems = [];
  const each = parts.flatMap(([name, selector]) => {
    const found = [...document.querySelectorAll(selector)];
    if (!found.length) problems.push(`${name}: missing`);
    return found.map((element, position) => [found.length > 1 ? `${name} ${position + 1}` : name, element]);
  });
  for (const [name, element] of each) {
    const r = element.getBoundingClientRect();
    const listing = element.closest(".listing")?.getBoundingClientRect();
    const clear = (box) => r.top >= box.top - 1 && r.bottom <= box.bottom + 1 && r.left >= box.left - 1 && r.right <= box.right + 1;
    if (r.width < 1 || r.height < 1) problems.push(`${name}: ${r.width}×${r.height} px`);
    else if (!element.checkVisibility({ visibilityProperty: true, opacityProperty: true })) problems.push(`${name}: unseen`);
    else if (!clear({ top: 0, left: 0, bottom: innerHeight, right: innerWidth })) problems.push(`${name}: ${Math.round(r.top)} to ${Math.round(r.bottom)} px of ${innerHeight}`);
    else if (listing && !clear(listing)) problems.push(`${name}: outside the listing's view`);
  }
  return problems;
}

// In the page: each pair of PARTS ([name, selector], the first element each selector matches,
// where it has a box) drawn one over the other by more than a pixel.
export function overlapping(parts) {
  const boxes = parts
    .map(([name, selector]) => [name, document.querySelector(selector)?.getBoundingClientRect()])
    .filter(([, r]) => r && r.width >= 1 && r.height >= 1);
  const problems = [];
  boxes.forEach(([name, r], position) => {
    for (const [other, o] of boxes.slice(position + 1)) {
      const across = Math.min(r.right, o.right) - Math.max(r.left, o.left);
      const down = Math.min(r.bottom, o.bottom) - Math.max(r.top, o.top);
      if (across > 1 && down > 1) problems.push(`${name} and ${other} overlap by ${Math.round(across)}×${Math.round(down)} px`);
    }
  });
  return problems;
}

// Whether the point lies on or just outside the rectangle's edge.
export function touches([x, y], box, slack = 9) {
  return (
    x >= box.left - slack && x <= box.right + slack && y >= box.top - slack && y <= box.bottom + slack
  );
}

function browserPath() {
  const named = process.env.CHROME_PATH;
  if (named) return named;
  try {
    return execFileSync("which", ["chromium-headless-shell"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("no chromium-headless-shell on PATH: install it, or set CHROME_PATH");
  }
}

// Pages open at once in the one Chromium: at most half the processors that the machine's load
// leaves free, and never more than eight, so that on a loaded machine no page waits long for
// its turn.
export function pagesAtOnce() {
  const free = availableParallelism() - loadavg()[0];
  return Math.max(1, Math.min(8, Math.floor(free / 2)));
}

export function launch() {
  const executablePath = browserPath();
  if (!existsSync(executablePath)) throw new Error(`${executablePath} does not exist`);
  // Chromium's sandbox refuses to start as root, and only then is it turned off.
  return chromium.launch({ executablePath, args: process.getuid?.() === 0 ? ["--no-sandbox"] : [] });
}

// A page in a context of its own, recording every request for anything but the page's file
// and every script or console error (a blocked request shows as one).
// The one Chromium of a test file, launched before its tests and closed after them, and the
// function that runs BODY on a page of its own with OPTIONS: the page must ask for nothing
// and no script of it may fail.
export function pagesOfOneBrowser() {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(() => browser?.close());
  return async function withPage(options, body) {
    const { page, problems, close } = await openPage(browser, options);
    try {
      await body(page);
    } finally {
      await close();
    }
    assert.deepEqual(problems, [], "the page asked for nothing, and no script failed");
  };
}

export async function openPage(browser, options = {}) {
  const { width = 1280, height = 800, scale = 1, ...rest } = options;
  const context = await browser.newContext({
    viewport: { width, height },
    deviceScaleFactor: scale,
    ...rest,
  });
  const page = await context.newPage();
  const problems = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.protocol !== "file:" || url.pathname !== new URL(pageUrl).pathname) {
      problems.push(`request for ${request.url()}`);
    }
  });
  page.on("pageerror", (error) => problems.push(`script error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  return { page, problems, close: () => context.close() };
}

export async function load(page, suffix = "") {
  await page.goto("about:blank");
  await page.goto(pageUrl + suffix, { waitUntil: "load" });
}

export function axeSource() {
  return readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
}

export function screenshotPath(name) {
  mkdirSync(screenshots, { recursive: true });
  return join(screenshots, name);
}
