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

// What a frame of the trace holds, by identity: a named object by its frame and name, one
// with no name by its address.
function objectsOf(step) {
  const found = new Map();
  step.frames.forEach((frame, depth) => {
    for (const held of frame.objects) found.set(`${depth}:${held.name}`, held);
    for (const held of frame.unnamed || []) found.set(`@${held.address}`, held);
  });
  return found;
}

// The objects whose val the trace shows changed since the step before, with the old val.
export function changedSince(steps, index) {
  const changed = new Map();
  if (index === 0) return changed;
  const before = objectsOf(steps[index - 1]);
  for (const [key, held] of objectsOf(steps[index])) {
    const old = before.get(key);
    if (held.reference || !old || held.val === null || old.val === null) continue;
    if (old.val !== held.val) changed.set(key, old.val);
  }
  return changed;
}

const boxId = (address) => `box-${address.slice(2)}`;

// The val each object alive at STEPS[INDEX] had at the step before, where it changed: by
// the id of its life.
export function changedLives(steps, index) {
  const changed = new Map();
  if (index === 0) return changed;
  const before = new Map(steps[index - 1].alive.map((held) => [held.id, held]));
  for (const held of steps[index].alive) {
    const old = before.get(held.id);
    if (old && old.val !== null && held.val !== null && old.val !== held.val) changed.set(held.id, old.val);
  }
  return changed;
}

// What each life was copied from, by id: the object the source's copy constructor was given
// as `original`, or the call's argument that the trace names (the compiler's own copy).
export function copySources(steps) {
  const sources = new Map();
  for (const step of steps) {
    const inner = step.frames.at(-1);
    const original = inner.objects.find((o) => o.reference);
    for (const held of step.alive) {
      if (sources.has(held.id)) continue;
      if (held.madeBy?.endsWith("(Number const&)") && held.state === "constructing" && inner.this === held.address && original) {
        sources.set(held.id, { words: original.names || "the temporary", address: original.address });
        continue;
      }
      const named = step.frames.flatMap((f) => f.objects).find((o) => o.address === held.address && o.copyOf);
      if (named) {
        const source = step.frames.flatMap((f) => f.objects).find((o) => o.name === named.copyOf && !o.reference);
        sources.set(held.id, { words: named.copyOf, address: source?.address });
      }
    }
  }
  return sources;
}

// The boxes and arrows the page must draw for a step, from the trace alone: each object
// alive, once, in the frame whose stack holds it; `this` first in its frame; and a tag for
// each name a frame has for an object it does not hold.
export function expected(walk, index) {
  const steps = walk.trace.steps;
  const step = steps[index];
  const changed = changedLives(steps, index);
  const sources = copySources(steps);
  const ids = new Set(step.alive.map((held) => boxId(held.address)));
  const arrows = [];
  const frames = step.frames.map((frame, depth) => {
    const boxes = [];
    if (frame.this) {
      boxes.push({ name: "this", val: null, was: null, at: null });
      if (ids.has(boxId(frame.this))) arrows.push({ from: "this", to: boxId(frame.this) });
    }
    for (const held of step.alive.filter((each) => each.frame === depth)) {
      const named = held.names.some((n) => !n.reference);
      const name = named ? held.name : "no name";
      const was = changed.has(held.id) ? `it was ${changed.get(held.id)}` : null;
      if (held.type === "int") {
        boxes.push({ name, val: String(held.val), was: null, at: null });
        continue;
      }
      const at = `${named ? `&${held.name} = ` : "at "}${held.address}`;
      boxes.push({ name, val: `val = ${held.val ?? "?"}`, was, at });
      const source = sources.get(held.id);
      if (source && ids.has(boxId(source.address ?? ""))) {
        arrows.push({ from: boxId(source.address), to: boxId(held.address) });
      }
      for (const pointer of held.pointers || []) {
        const to = boxId(pointer.address);
        if (ids.has(to) && to !== boxId(held.address)) arrows.push({ from: boxId(held.address), to });
      }
    }
    for (const held of frame.objects) {
      const home = step.alive.find((o) => o.address === held.address && o.type === (held.type || "Number"));
      if (!held.reference && home?.frame === depth) continue;
      boxes.push({ name: held.name, val: null, was: null, at: null });
      if (home) arrows.push({ from: `name-${depth}-${held.name}`, to: boxId(held.address) });
    }
    return { boxes };
  });
  const count = steps.length;
  return {
    hash: `#${walk.key}-step-${index + 1}`,
    counter: `Step ${index + 1} of ${count}`,
    valueText: `Step ${index + 1} of ${count}: line ${step.line}, ${step.code}`,
    line: step.line,
    lineText: walk.trace.source[step.line - 1],
    frames,
    arrows,
    output: step.output || "nothing yet",
  };
}

// What the page shows, read from it as a reader sees it.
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
    const memory = document.getElementById("memory").getBoundingClientRect();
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
        boxes: [...frame.querySelectorAll(".box")].map((box) => ({
          name: text(box.querySelector(".name")),
          val: text(box.querySelector(".val")),
          was: text(box.querySelector(".was")),
          at: text(box.querySelector(".at")),
        })),
      })),
      arrows: [...document.querySelectorAll("#links path")].map((path) => {
        const numbers = path.getAttribute("d").match(/-?[\d.]+/g).map(Number);
        const boxOf = (end) =>
          document.getElementById(end) ||
          [...document.querySelectorAll("#frames .box")].find((box) => box.querySelector(".name").textContent === end);
        const from = boxOf(path.dataset.from);
        const to = boxOf(path.dataset.to);
        return {
          from: path.dataset.from,
          to: path.dataset.to,
          start: [numbers[0] + memory.left, numbers[1] + memory.top],
          end: [numbers.at(-2) + memory.left, numbers.at(-1) + memory.top],
          fromBox: from && rectOf(from),
          toBox: to && rectOf(to),
          marker: path.getAttribute("marker-end"),
        };
      }),
      output: text(document.getElementById("output")),
      guessing: !document.getElementById("guess").hidden,
      verdict: text(document.getElementById("verdict")),
    };
  });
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
