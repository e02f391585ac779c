// The step-through page in a real browser: each step of both versions, reached with real key
// presses, the buttons and the URL, shows the line and the values of the trace it was drawn
// from; at each size and colour scheme nothing overflows sideways and axe finds no violation;
// and the page asks for nothing but its own file. Run from the repository root: npm test.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  axeSource,
  expected,
  launch,
  load,
  mainSource,
  openPage,
  readTrace,
  screenshotPath,
  shown,
} from "./harness.mjs";

// The versions the page must offer, by key, in order: main.cpp and the README's first
// experiment, its parameter a reference.
const VERSIONS = ["value", "reference"];

// Where a teacher shows the page: a phone and a projector, each in both colour schemes.
const VIEWS = [
  { width: 360, scheme: "light" },
  { width: 360, scheme: "dark" },
  { width: 1280, scheme: "light" },
  { width: 1280, scheme: "dark" },
];

const trace = readTrace();
let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

async function assertShows(page, version, index) {
  const seen = await shown(page);
  const want = expected(version, index);
  const where = `${version.label}, step ${index + 1}`;
  assert.equal(seen.hash, want.hash, where);
  assert.equal(seen.counter, want.counter, where);
  assert.deepEqual(seen.listings, want.listings, where);
  assert.deepEqual(seen.checked, want.checked, where);
  assert.equal(seen.lines.length, 1, `${where}: one line is highlighted`);
  const [line] = seen.lines;
  assert.equal(line.number, want.line, where);
  assert.equal(line.code.split("//")[0].trim(), version.steps[index].code, where);
  if (version.key === "value") assert.equal(line.code, mainSource[line.number - 1], where);
  assert.equal(seen.says, want.says, where);
  assert.deepEqual(seen.frames, want.frames, where);
  assert.equal(seen.output, want.output, where);
  assert.equal(seen.arrows.length, want.arrows, `${where}: arrows`);
  for (const path of seen.arrows) assert.match(path, /^M[-\d.]+ [-\d.]+C[-\d. ]+$/, where);
}

// Opens the page on VERSION's first step, chosen as a reader chooses it.
async function openVersion(page, version) {
  await load(page);
  if (version !== trace.versions[0]) await page.click(`#choose-${version.key}`);
  await assertShows(page, version, 0);
}

// The step that shows the most: both frames, and the most boxes.
function fullest(version) {
  const size = (step) => step.frames.reduce((sum, frame) => sum + frame.objects.length + 1, 0);
  return version.steps.reduce(
    (best, step, index) => (size(step) > size(version.steps[best]) ? index : best),
    0,
  );
}

async function withPage(view, body) {
  const { page, problems } = await openPage(browser, view);
  try {
    await body(page);
  } finally {
    await page.close();
  }
  assert.deepEqual(problems, []);
}

// Each test opens pages of its own in the one browser, so they run side by side.
describe("steps.html", { concurrency: true }, () => {
  test("the page offers both versions, each traced line from main.cpp", () => {
    assert.deepEqual(
      trace.versions.map((version) => version.key),
      VERSIONS,
    );
    for (const version of trace.versions) {
      assert.ok(version.steps.length > 0, version.label);
    }
    for (const step of trace.versions[0].steps) {
      assert.equal(mainSource[step.line - 1].split("//")[0].trim(), step.code, `line ${step.line}`);
    }
  });

  for (const key of VERSIONS) {
    describe(`${key}`, { concurrency: true }, () => {
      const version = () => trace.versions.find((each) => each.key === key);

      test("the arrow keys walk every step, forward and back", () =>
        withPage({}, async (page) => {
          const shownVersion = version();
          const last = shownVersion.steps.length - 1;
          await openVersion(page, shownVersion);
          for (let index = 1; index <= last; index++) {
            await page.keyboard.press("ArrowRight");
            await assertShows(page, shownVersion, index);
          }
          await page.keyboard.press("ArrowRight");
          await assertShows(page, shownVersion, last);
          for (let index = last - 1; index >= 0; index--) {
            await page.keyboard.press("ArrowLeft");
            await assertShows(page, shownVersion, index);
          }
          await page.keyboard.press("ArrowLeft");
          await assertShows(page, shownVersion, 0);
        }));

      test("Home, End, Previous and Next", () =>
        withPage({}, async (page) => {
          const shownVersion = version();
          const last = shownVersion.steps.length - 1;
          await openVersion(page, shownVersion);
          await page.keyboard.press("End");
          await assertShows(page, shownVersion, last);
          await page.click("#next");
          await assertShows(page, shownVersion, last);
          await page.click("#previous");
          await assertShows(page, shownVersion, last - 1);
          await page.keyboard.press("Home");
          await assertShows(page, shownVersion, 0);
          await page.click("#previous");
          await assertShows(page, shownVersion, 0);
          await page.click("#next");
          await assertShows(page, shownVersion, 1);
        }));

      test("each #step-N loads directly, and a new hash moves to its step", () =>
        withPage({}, async (page) => {
          const shownVersion = version();
          for (let index = 0; index < shownVersion.steps.length; index++) {
            await load(page, `#${shownVersion.hash}${index + 1}`);
            await assertShows(page, shownVersion, index);
          }
          const to = fullest(shownVersion);
          const hash = `#${shownVersion.hash}${to + 1}`;
          await page.evaluate((wanted) => (location.hash = wanted), hash);
          await page.waitForFunction((wanted) => location.hash === wanted, {}, hash);
          await assertShows(page, shownVersion, to);
        }));
    });
  }

  for (const view of VIEWS) {
    const name = `${view.width} px, ${view.scheme}: no sideways overflow, no axe violation`;
    test(name, () =>
      withPage(view, async (page) => {
        for (const version of trace.versions) {
          await load(page, `#${version.hash}1`);
          for (let index = 0; index < version.steps.length; index++) {
            const overflow = await page.evaluate(
              () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
            );
            const where = `${version.label}, step ${index + 1}`;
            assert.ok(overflow <= 0, `${where}: ${overflow} px too wide`);
            await page.keyboard.press("ArrowRight");
          }
          const step = fullest(version);
          await load(page, `#${version.hash}${step + 1}`);
          const dark = await page.evaluate(() => {
            const [r, g, b] = getComputedStyle(document.documentElement)
              .backgroundColor.match(/\d+/g)
              .map(Number);
            return 0.2126 * r + 0.7152 * g + 0.0722 * b < 128;
          });
          assert.equal(dark, view.scheme === "dark", "the page follows the colour scheme");
          await page.evaluate(axeSource());
          const { violations, passes } = await page.evaluate(async () => {
            const result = await window.axe.run(document);
            return {
              violations: result.violations.map(
                (violation) =>
                  `${violation.id}: ${violation.nodes.map((node) => node.target).join(", ")}`,
              ),
              passes: result.passes.length,
            };
          });
          assert.deepEqual(violations, [], `${version.label}, step ${step + 1}`);
          assert.ok(passes > 0, "axe ran its rules");
          await page.screenshot({
            path: screenshotPath(`steps-${version.key}-${view.width}-${view.scheme}.png`),
            fullPage: view.width < 900,
          });
        }
      }),
    );
  }
});
