// The step-through page in Chromium, against the gdb traces it was assembled from: every step
// of every walk, reached by keys, buttons, the slider and the URL, shows the trace's line,
// frames, values, "it was", arrows (each from its source to its target) and output, and says
// so in its live region; each guess asks once, about the value about to change, while the page
// still shows the step before and holds nothing of the answer, and its verdict is its own
// element of the live region; a build that stops asks first whether it builds; the keys step
// only without a modifier, and from the list of programs; #step-N and an experiment's name
// open their walks; the CSP is the strict one; axe finds nothing at a phone, a projector and a
// desk, light, dark and forced colours; every text and line keeps its contrast in both schemes;
// nothing overflows sideways; the projector view makes every text a quarter larger and holds
// the whole step and its guess, no part over another; a phone holds the line and the memory on
// one screen, each guess with its box, and shows every line on request; print holds every step
// with its memory, black on white, as typed, on few A4 pages; and nothing is requested but the
// page.
// Run: npm ci --prefix tests/browser; npm test --prefix tests/browser.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import {
  axeSource,
  changedSince,
  expected,
  expectedPolicy,
  load,
  offScreen,
  overlapping,
  pagesAtOnce,
  pagesOfOneBrowser,
  readWalks,
  root,
  screenshotPath,
  screenshots,
  shown,
  touches,
} from "./harness.mjs";

// node steps.test.mjs PAGE PART runs one part: the tests of the walk whose key is PART, or
// one group of them (KEY.steps, KEY.guess, KEY.views), or one of PARTS; without PART, all.
// The parts that are not one walk's, the longest first.
const PARTS = ["contrast.light", "contrast.dark", "phone", "projector", "page", "screenshots"];
const part = process.argv[3];
const walks = readWalks();
const traced = walks.filter((walk) => walk.trace);
const stopped = walks.filter((walk) => walk.error);
// The groups of a walk's tests (groups.json, which the report check reads too): stepping
// through it, its guesses and print, and its views. A build that stops has no steps.
const groups = JSON.parse(readFileSync(new URL("groups.json", import.meta.url), "utf8"));
const groupsOf = (walk) => (walk.trace ? groups.traced : groups.stopped);
const runsWalk = (walk, group) => !part || part === walk.key || part === `${walk.key}.${group}`;
const runs = (name) => !part || part === name;
// node steps.test.mjs --parts prints the parts, a line each, for CMake to run each as a test:
// PARTS, which take longest (most of them walk every walk), then each group of each walk.
const walkParts = walks.flatMap((walk) => groupsOf(walk).map((group) => `${walk.key}.${group}`));
if (process.argv[2] === "--parts") {
  console.log([...PARTS, ...walkParts].join("\n"));
  process.exit(0);
}
if (part && !PARTS.includes(part) && !walkParts.includes(part) && !walks.some((walk) => walk.key === part)) {
  throw new Error(`no part ${part}: give a walk's key, one of its groups (such as ${walkParts[0]}), or one of ${PARTS.join(", ")}`);
}
const PROJECTOR = { width: 683, height: 512, scale: 1.5 };
const PHONE = { width: 360, height: 640, scale: 2, isMobile: true, hasTouch: true };
const TALL_PHONE = { ...PHONE, height: 740 };
const PAGES_AT_ONCE = pagesAtOnce();
// The texts that the projector view makes larger, by what they show.
const TEXTS = {
  code: ".listing:not([hidden]) code",
  values: "#frames .box .val",
  names: "#frames .box .name",
  addresses: "#frames .box .at",
  notes: "#frames .box .note",
  narration: "#says",
  output: "#output",
  "frame titles": "#frames .frame h3",
};
// The parts of the projector view, none drawn over another.
const PANES = [
  ["the steps", ".stepper"],
  ["the guess", "#guess:not([hidden])"],
  ["the listing", ".listing:not([hidden])"],
  ["the words", "#says"],
  ["the memory", "#memory"],
  ["the output", "#output"],
  ["the choice of program", ".toolbar"],
];
const VIEWS = [
  { name: "360 px light", ...PHONE, colorScheme: "light" },
  { name: "360 px dark", ...PHONE, colorScheme: "dark" },
  { name: "1024 at 150 % light", ...PROJECTOR, colorScheme: "light" },
  { name: "1024 at 150 % projector dark", ...PROJECTOR, colorScheme: "dark", projector: true },
  { name: "1280 px light", width: 1280, height: 800, colorScheme: "light" },
  { name: "1280 px dark", width: 1280, height: 800, colorScheme: "dark" },
  { name: "1280 px forced colours", width: 1280, height: 800, forcedColors: "active" },
];

const withPage = pagesOfOneBrowser();

async function assertShows(page, walk, index, how) {
  const seen = await shown(page);
  const want = expected(walk, index);
  const where = `${walk.key}, step ${index + 1}, by ${how}`;
  assert.equal(seen.hash, want.hash, where);
  assert.equal(seen.counter, want.counter, where);
  assert.equal(seen.valueText, want.valueText, `${where}: the slider's aria-valuetext`);
  assert.equal(seen.sliderValue, String(index + 1), where);
  assert.deepEqual(seen.listings, [`listing-${walk.key}`], where);
  assert.deepEqual(seen.lines.map((line) => line.number), [want.line], `${where}: the line about to run`);
  assert.equal(seen.lines[0].code, want.lineText, `${where}: the listing holds the traced source`);
  assert.equal(seen.live, "polite", `${where}: the live region`);
  assert.match(seen.says, new RegExp(`^Step ${index + 1} of ${walk.trace.steps.length}, `), `${where}: the live region`);
  assert.ok(seen.says.endsWith(`Next: line ${want.line}, ${walk.trace.steps[index].code}.`), `${where}: ${seen.says}`);
  assert.deepEqual(seen.frames, want.frames, `${where}: frames, values and "it was"`);
  assert.equal(seen.output, want.output, `${where}: output`);
  const arrows = seen.arrows.map(({ from, to }) => ({ from, to }));
  const sort = (list) => [...list].sort((a, b) => `${a.from}${a.to}`.localeCompare(`${b.from}${b.to}`));
  assert.deepEqual(sort(arrows), sort(want.arrows), `${where}: arrows`);
  for (const arrow of seen.arrows) {
    assert.ok(touches(arrow.start, arrow.fromBox), `${where}: the arrow ${arrow.from}→${arrow.to} starts at ${arrow.from}`);
    assert.ok(touches(arrow.end, arrow.toBox), `${where}: the arrow ${arrow.from}→${arrow.to} ends at ${arrow.to}`);
    assert.match(arrow.marker, /^url\(#(copy|name|pointer)-head\)$/, where);
  }
}

// While a guess is asked: the page still shows the step before (its memory and output), and
// nothing on it holds the answer: not the next step's words, nor its memory.
async function assertWaits(page, walk, index, where) {
  const seen = await shown(page);
  const before = expected(walk, index - 1);
  assert.equal(seen.counter, before.counter, `${where}: the step waits`);
  assert.deepEqual(seen.frames, before.frames, `${where}: while the guess is asked, memory shows step ${index}`);
  assert.equal(seen.output, before.output, `${where}: while the guess is asked, the output of step ${index}`);
  const leaked = await page.evaluate(
    ([key, at]) => {
      const data = JSON.parse(document.getElementById("trace").textContent);
      const next = data.versions.flatMap((v) => v.builds).find((b) => b.key === key).steps[at];
      const happened = next.says.replaceAll("`", "").split(" Next: ")[0];
      return document.body.innerText.replace(/\s+/g, " ").includes(happened) ? happened : null;
    },
    [walk.key, index],
  );
  assert.equal(leaked, null, `${where}: while the guess is asked, the page says what the next step does`);
}

// Opens WALK where it asks its first guess: before the first step that changes a value, or,
// for a build that stops, at once.
async function openGuess(page, walk, query = "") {
  if (walk.error) {
    await load(page, `${query}#${walk.key}`);
  } else {
    const steps = walk.trace.steps;
    const index = steps.findIndex((step, at) => at > 0 && changedSince(steps, at).size > 0);
    await load(page, `${query}#${walk.key}-step-${index}`);
    await page.keyboard.press("ArrowRight");
  }
  assert.ok(await page.isVisible("#guess"), `${walk.key}: a guess is asked`);
}

async function assertAxeFindsNothing(page, where) {
  await page.evaluate(axeSource());
  const { violations, passes } = await page.evaluate(async () => {
    const result = await window.axe.run(document);
    return {
      violations: result.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target).join(", ")}`),
      passes: result.passes.length,
    };
  });
  assert.deepEqual(violations, [], where);
  assert.ok(passes > 0, "axe ran its rules");
}

// The hash of the first step of a walk whose memory holds a copy and a pointer member.
function pointerStep() {
  const holds = (step, what) => step.frames.some((frame) => frame.objects.some(what));
  for (const walk of traced) {
    const index = walk.trace.steps.findIndex((step) => holds(step, (o) => o.copyOf) && holds(step, (o) => o.pointers?.length));
    if (index >= 0) return `#${walk.key}-step-${index + 1}`;
  }
  assert.fail("no walk holds a copy and a pointer member at once");
}

// The number of the step at which the first run of the source's copy constructor ends, or 0.
function copyEnds(steps) {
  const inside = (step) => step.frames.at(-1).signature === "Number::Number(Number const&)";
  const first = steps.findIndex(inside);
  if (first < 0) return 0;
  let last = first;
  while (last + 1 < steps.length && inside(steps[last + 1])) last++;
  return last + 1;
}

async function openWalk(page, walk, index = 0, query = "") {
  await load(page, `${query}#${walk.key}-step-${index + 1}`);
  await page.uncheck("#guessing");
}

describe("steps.html", { concurrency: PAGES_AT_ONCE }, () => {
  if (runs("page")) test("the page offers main.cpp and each experiment, and only those", () =>
    withPage({}, async (page) => {
      await load(page);
      const offered = await page.evaluate(() =>
        JSON.parse(document.getElementById("trace").textContent).versions.flatMap((v) => v.builds.map((b) => [b.key, Boolean(b.error)])),
      );
      // Each walk of the lesson's catalogue, and as a build that stops exactly where it says so.
      assert.deepEqual(offered.sort(), walks.map((walk) => [walk.key, Boolean(walk.error)]).sort());
    }));

  if (runs("page")) test("the Content-Security-Policy is the strict one, whole", () =>
    withPage({}, async (page) => {
      await load(page);
      const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
      assert.equal(policy, expectedPolicy(), "the Content-Security-Policy");
    }));

  for (const walk of traced.filter((each) => runsWalk(each, "steps") || runsWalk(each, "guess"))) {
    describe(walk.key, () => {
      const last = walk.trace.steps.length - 1;
      const stepping = runsWalk(walk, "steps");
      const guessing = runsWalk(walk, "guess");

      if (stepping) test("the arrow keys walk every step, forward and back; a modifier stops them", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          await assertShows(page, walk, 0, "URL");
          for (let index = 1; index <= last; index++) {
            await page.keyboard.press("ArrowRight");
            await assertShows(page, walk, index, "ArrowRight");
          }
          for (let index = last - 1; index >= 0; index--) {
            await page.keyboard.press("ArrowLeft");
            await assertShows(page, walk, index, "ArrowLeft");
          }
          await page.keyboard.press("End");
          await assertShows(page, walk, last, "End");
          await page.keyboard.press("Home");
          await assertShows(page, walk, 0, "Home");
          await page.keyboard.press("ArrowRight");
          for (const key of ["Alt+ArrowLeft", "Alt+ArrowRight", "Control+ArrowRight", "Shift+ArrowRight"]) {
            await page.keyboard.press(key);
            await assertShows(page, walk, 1, key);
          }
        }));

      if (stepping) test("the buttons walk every step: Next, Previous, First and Last", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          for (let index = 1; index <= last; index++) {
            await page.click("#next");
            await assertShows(page, walk, index, "Next");
          }
          // At the end Next is aria-disabled, which Playwright would wait out: force the click.
          await page.click("#next", { force: true });
          await assertShows(page, walk, last, "Next at the end");
          for (let index = last - 1; index >= 0; index--) {
            await page.click("#previous");
            await assertShows(page, walk, index, "Previous");
          }
          await page.click("#last");
          await assertShows(page, walk, last, "Last");
          await page.click("#first");
          await assertShows(page, walk, 0, "First");
        }));

      if (stepping) test("the slider walks every step, with its own keys", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          await page.focus("#slider");
          for (let index = 1; index <= last; index++) {
            await page.keyboard.press("ArrowRight");
            await assertShows(page, walk, index, "the slider");
          }
          await page.keyboard.press("Home");
          await assertShows(page, walk, 0, "the slider's Home");
        }));

      if (stepping) test("each #key-step-N opens its step, and a new hash moves to it", () =>
        withPage({}, async (page) => {
          for (let index = 0; index <= last; index++) {
            await openWalk(page, walk, index);
            await assertShows(page, walk, index, "URL");
          }
          const hash = `#${walk.key}-step-2`;
          await page.evaluate((wanted) => (location.hash = wanted), hash);
          await page.waitForFunction((wanted) => location.hash === wanted, hash);
          await assertShows(page, walk, 1, "a new hash");
        }));

      if (guessing) test("before each change, the guess asks once about that value; the step waits; its verdict is said once", () =>
        withPage({}, async (page) => {
          const steps = walk.trace.steps;
          let asked = 0;
          for (let index = 1; index <= last; index++) {
            const changes = changedSince(steps, index);
            const calls = (step) => step.frames.map((f) => `${f.signature}@${f.this}`).join();
            const expectsGuess = changes.size > 0 && calls(steps[index]) === calls(steps[index - 1]);
            await load(page, `#${walk.key}-step-${index}`);
            await page.keyboard.press("ArrowRight");
            const seen = await shown(page);
            const where = `${walk.key}, before step ${index + 1}`;
            if (!expectsGuess) {
              await assertShows(page, walk, index, "ArrowRight with guesses on");
              continue;
            }
            asked++;
            assert.ok(seen.guessing, `${where}: a guess is asked`);
            const question = await page.textContent("#question");
            const name = /What will (.+)\.val be /.exec(question)[1];
            // The one that changes, by its name in its frame, as the trace has it after the step.
            const depth = [...changes.keys()].find((key) => key.endsWith(`:${name}`))?.split(":")[0];
            assert.ok(depth !== undefined, `${where}: asks about ${name}, which the step does not change`);
            const held = steps[index].frames[depth].objects.find((o) => o.name === name);
            await assertWaits(page, walk, index, where);
            const choices = await page.$$eval("#choices button", (buttons) =>
              buttons.map((b) => ({ value: Number(b.querySelector(".value").textContent), key: b.querySelector("kbd")?.textContent, keyShown: b.querySelector("kbd")?.checkVisibility() })),
            );
            assert.equal(choices.length, 3, `${where}: three choices`);
            assert.deepEqual(choices.map((c) => [c.key, c.keyShown]), [["1", true], ["2", true], ["3", true]], `${where}: each choice shows its key`);
            const values = choices.map((c) => c.value);
            assert.ok(values.includes(held.val), `${where}: the choices hold ${held.val}`);
            const shownAt = await page.evaluate(() =>
              [...document.querySelectorAll("body *")]
                .filter((e) => e.checkVisibility() && [...e.childNodes].some((n) => n.nodeType === 3 && /is about to run|What will/.test(n.textContent)))
                .map((e) => e.id || e.tagName));
            assert.deepEqual(shownAt, ["question"], `${where}: the question is shown once, where it is answered`);
            const wrong = values.find((value) => value !== held.val);
            await page.keyboard.press(String(values.indexOf(wrong) + 1));
            await assertShows(page, walk, index, "a guess");
            const verdict = `You chose ${wrong}. Not this time: ${name}.val is ${held.val}.`;
            const said = await page.evaluate(() => ({
              verdict: document.getElementById("verdict").textContent,
              inLive: [...document.querySelectorAll("[aria-live]")].filter((e) => e.textContent.includes("You chose")).map((e) => e.id),
              own: document.getElementById("verdict").parentElement.id,
            }));
            assert.deepEqual(said, { verdict, inLive: ["says"], own: "says" }, `${where}: the verdict, its own element in the live region`);
          }
          assert.ok(asked > 0 || walk.key === "none", `${walk.key}: some step asks a guess`);
        }));

      if (guessing) test("print: each step whole with its memory drawn, black on white, as typed, on few A4 pages", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          await page.emulateMedia({ media: "print" });
          const printed = await page.evaluate(handoutShown);
          const steps = walk.trace.steps;
          assert.equal(printed.mainShown, false, "print leaves out the page's controls");
          assert.ok(printed.title.includes(walk.trace.build.join(" ")), `print names the build as typed: ${printed.title}`);
          assert.deepEqual(printed.transformed, [], "print keeps every text as typed");
          assert.deepEqual(printed.marks, [], "print shows no Markdown marks");
          assert.deepEqual(printed.colours, [], "print is black on white");
          assert.equal(printed.blocks.length, steps.length, "a block for each step");
          printed.blocks.forEach((block, index) => {
            const step = steps[index];
            const where = `${walk.key}, printed step ${index + 1}`;
            const ran = index ? `from line ${steps[index - 1].line}` : "main has begun";
            assert.equal(block.title, `Step ${index + 1}: ${ran}, stopped before line ${step.line}`, where);
            assert.ok(block.says.endsWith(`Next: line ${step.line}, ${step.code}.`), `${where}: its heading and words of one moment: ${block.says}`);
            assert.equal(block.code, step.code, where);
            assert.equal(block.whole, "avoid", where);
            assert.ok(block.height > 0, where);
            const want = expected(walk, index);
            assert.deepEqual(block.frames, want.frames, `${where}: print draws the memory as the screen does`);
            // Each object once, as the memory draws it, however many frames name it.
            const members = step.alive.flatMap((o) => o.pointers || []);
            assert.deepEqual(block.members.length, members.length, `${where}: print shows each pointer member`);
            const sort = (list) => list.map(({ from, to }) => `${from}→${to}`).sort();
            assert.deepEqual(sort(block.arrows), sort(want.arrows), `${where}: print draws the arrows`);
            for (const arrow of block.arrows) {
              assert.ok(touches(arrow.start, arrow.fromBox) && touches(arrow.end, arrow.toBox), `${where}: the printed arrow ${arrow.from}→${arrow.to} joins its boxes`);
            }
          });
          const pages = countPages(await page.pdf({ preferCSSPageSize: true }));
          const most = Math.ceil((steps.length * 6) / 17);
          console.log(`${walk.key}: ${steps.length} steps print on ${pages} A4 pages`);
          assert.ok(pages <= most, `${walk.key}: ${steps.length} steps print on ${pages} A4 pages, more than ${most}`);
        }));
    });
  }

  for (const walk of stopped.filter((each) => runsWalk(each, "guess"))) {
    test(`${walk.key}: first asked whether it builds, then g++'s error on its line`, () =>
      withPage({}, async (page) => {
        const seen = () =>
          page.evaluate((key) => ({
            marked: [...document.querySelectorAll(`#listing-${key} .error`)].map((line) => line.id),
            error: document.getElementById("error-output").textContent,
            errorShown: document.getElementById("error").checkVisibility(),
            says: document.getElementById("says").textContent,
            stepperShown: document.querySelector(".stepper").checkVisibility(),
            question: document.getElementById("guess").checkVisibility() ? document.getElementById("question").textContent : null,
            verdict: document.getElementById("verdict").textContent,
          }), walk.key);
        const error = `line ${walk.error.line}, column ${walk.error.column}: ${walk.error.message}`;
        await load(page, `#${walk.key}`);
        const asking = await seen();
        assert.equal(asking.question, "Does this main.cpp build?", `${walk.key}: asks first whether it builds`);
        assert.deepEqual([asking.marked, asking.error, asking.errorShown], [[], "", false], `${walk.key}: while it asks, the error is not shown`);
        assert.ok(!asking.says.includes(walk.error.message) && !asking.says.includes("stops"), `${walk.key}: while it asks: ${asking.says}`);
        await page.keyboard.press("1");
        const answered = await seen();
        assert.equal(answered.verdict, "You chose it builds. Not this time: g++ stops at an error.");
        for (const [how, shown] of [["the answer", answered], ["no guess", await (async () => {
          await load(page, `#${walk.key}`);
          await page.uncheck("#guessing");
          return seen();
        })()]]) {
          assert.deepEqual(shown.marked, [`${walk.key}-line-${walk.error.line}`], how);
          assert.equal(shown.error, walk.error.output, how);
          assert.ok(shown.errorShown && !shown.stepperShown && shown.question === null, how);
          assert.ok(shown.says.includes(error), `${how}: ${shown.says}`);
        }
      }));
  }

  if (runs("projector")) test("the projector view makes every text a quarter larger, and memory as wide as the code", () =>
    withPage(PROJECTOR, async (page) => {
      const sizes = async () => {
        await page.uncheck("#guessing");
        return page.evaluate((texts) => {
          const size = (selector) => Math.min(...[...document.querySelectorAll(selector)].map((e) => parseFloat(getComputedStyle(e).fontSize)));
          const width = (selector) => document.querySelector(selector).getBoundingClientRect().width;
          return { sizes: Object.fromEntries(Object.entries(texts).map(([name, selector]) => [name, size(selector)])), memory: width("#memory"), listing: width(".listing:not([hidden])") };
        }, TEXTS);
      };
      // A step with a note, an address, output and a pointer member: the first of a walk whose
      // memory then holds a copy and a pointer member.
      const hash = pointerStep();
      await load(page, hash);
      const normal = await sizes();
      await load(page, `?projector${hash}`);
      const projected = await sizes();
      console.log(`at 683 by 512, normal and projector sizes in px: ${JSON.stringify([normal.sizes, projected.sizes])}`);
      for (const [name, size] of Object.entries(normal.sizes)) {
        assert.ok(Number.isFinite(size), `${name} is shown`);
        assert.ok(projected.sizes[name] >= 1.25 * size - 0.01, `the projector view makes ${name} ${projected.sizes[name]} px, not 1.25 times ${size} px`);
      }
      assert.ok(projected.memory >= projected.listing, `the projector view's memory is ${projected.memory} px wide, the listing ${projected.listing} px`);
    }));

  if (runs("projector")) test("the projector view holds the line, both frames, the output and each guess at every step", () =>
    withPage(PROJECTOR, async (page) => {
      let tallest = { height: 0 };
      for (const walk of traced) {
        await load(page, `?projector#${walk.key}-step-1`);
        const parts = [["the line about to run", ".listing:not([hidden]) .next"], ["a frame", "#frames .frame"], ["the output", "#output"]];
        for (let index = 0; index < walk.trace.steps.length; index++) {
          const where = `${walk.key}, step ${index + 1}`;
          assert.deepEqual(await page.evaluate(offScreen, parts), [], `${where}: cut off at 1024x768 at 150 %`);
          assert.deepEqual(await page.evaluate(overlapping, PANES), [], `${where}: at 1024x768 at 150 %`);
          const height = await page.evaluate(() => Math.max(...[...document.querySelectorAll(".listing:not([hidden]) .next, #frames .frame, #output, #guess:not([hidden])")].map((e) => e.getBoundingClientRect().bottom)));
          if (height > tallest.height) tallest = { height, where };
          await page.keyboard.press("ArrowRight");
          if (await page.isVisible("#guess")) {
            const asked = [...parts, ["the question", "#question"], ["a choice", "#choices button"]];
            assert.deepEqual(await page.evaluate(offScreen, asked), [], `${where}: its guess cut off at 1024x768 at 150 %`);
            assert.deepEqual(await page.evaluate(overlapping, PANES), [], `${where}: its guess at 1024x768 at 150 %`);
            await page.keyboard.press("ArrowRight");
          }
        }
      }
      console.log(`the tallest step at 683 by 512 ends ${Math.round(tallest.height)} px down: ${tallest.where}`);
    }));

  if (runs("phone")) test("a phone holds the line about to run and the memory on one screen, in words", () =>
    withPage(PHONE, async (page) => {
      for (const walk of traced) {
        await openWalk(page, walk);
        for (let index = 0; index < walk.trace.steps.length; index++) {
          const span = await page.evaluate(() => {
            const line = document.querySelector(".listing:not([hidden]) .next").getBoundingClientRect();
            const memory = document.getElementById("memory").getBoundingClientRect();
            return Math.max(line.bottom, memory.bottom) - Math.min(line.top, memory.top);
          });
          assert.ok(span <= 640, `${walk.key}, step ${index + 1}: the line and the memory span ${span} px`);
          await page.keyboard.press("ArrowRight");
        }
      }
      const labels = await page.$$eval(".stepper button", (buttons) => buttons.map((b) => b.innerText.trim()));
      assert.deepEqual(labels, ["First", "Previous", "Next", "Last"], "no key names on a phone");
    }));

  if (runs("phone")) test("a phone shows each guess with the box it asks about, and no keys", () =>
    withPage(TALL_PHONE, async (page) => {
      for (const walk of traced) {
        const steps = walk.trace.steps;
        for (let index = 1; index < steps.length; index++) {
          if (!changedSince(steps, index).size) continue;
          await load(page, `#${walk.key}-step-${index}`);
          await page.locator("#next").tap();
          if (!(await page.isVisible("#guess"))) continue;
          const name = /What will (.+)\.val be /.exec(await page.textContent("#question"))[1];
          const held = steps[index - 1].frames.flatMap((f) => f.objects).find((o) => o.name === name && !o.reference);
          assert.ok(held, `${walk.key}, before step ${index + 1}: ${name} is drawn`);
          const parts = [["the question", "#question"], ["a choice", "#choices button"], [`the box of ${name}`, `#box-${held.address.slice(2)}`]];
          assert.deepEqual(await page.evaluate(offScreen, parts), [], `${walk.key}, before step ${index + 1}: on a 360 by 740 phone`);
          assert.equal(await page.locator("#choices kbd").first().isVisible(), false, "no key on a phone");
        }
      }
    }));

  if (runs("phone")) test("a phone offers Show every line, and it shows every line", () =>
    withPage(PHONE, async (page) => {
      await openWalk(page, traced[0]);
      await page.evaluate(() => document.getElementById("whole").scrollIntoView({ block: "end" }));
      assert.deepEqual(await page.evaluate(offScreen, [["Show every line", "#whole"]]), [], "Show every line on a phone");
      await page.locator("#whole").tap();
      const hidden = await page.$$eval(".listing:not([hidden]) li", (lines) => lines.filter((line) => !line.checkVisibility() || line.getBoundingClientRect().height < 1).map((line) => line.id));
      assert.deepEqual(hidden, [], "Show every line shows every line");
    }));

  if (runs("page")) test("links: #step-N is the program's, an experiment alone its first build, each link of the documents its walk", () =>
    withPage({}, async (page) => {
      const opens = async (hash) => {
        await load(page, hash);
        return page.evaluate(() => location.hash);
      };
      assert.equal(await opens("#step-5"), "#program-step-5", "#step-5 opens step 5 of the program");
      const versions = await page.evaluate(() =>
        JSON.parse(document.getElementById("trace").textContent).versions.map((v) => [v.key, v.builds[0].key, Boolean(v.builds[0].error)]),
      );
      for (const [key, first, error] of versions) {
        assert.equal(await opens(`#${key}`), error ? `#${first}` : `#${first}-step-1`, `#${key} opens its first build`);
        if (!error) assert.equal(await opens(`#${key}-step-2`), `#${first}-step-2`, `#${key}-step-2 opens step 2 of its first build`);
      }
      const documents = ["LESSON.md", "README.md", "BUILDING.md", "CONTRIBUTING.md"].map((name) => readFileSync(`${root}/${name}`, "utf8")).join("\n");
      for (const [, hash] of documents.matchAll(/steps\.html(#[^)\s"]+)/g)) {
        const key = hash.slice(1).replace(/-step-\d+$/, "");
        const opened = (await opens(hash)).slice(1);
        assert.ok(opened.startsWith(versions.find(([version, first]) => version === key || first === key)?.[1] ?? "?"), `steps.html${hash} opens ${opened}`);
      }
    }));

  if (runs("page")) test("after the list of programs, → and ← step, with the keyboard alone", () =>
    withPage({}, async (page) => {
      await load(page, "#program-step-1");
      for (let tabs = 0; tabs < 10 && (await page.evaluate(() => document.activeElement.id)) !== "version"; tabs++) {
        await page.keyboard.press("Tab");
      }
      assert.equal(await page.evaluate(() => document.activeElement.id), "version", "Tab reaches the list of programs");
      await page.keyboard.press("ArrowDown");
      const chosen = await page.evaluate(() => location.hash);
      assert.match(chosen, /^#01-.+-step-1$/, "↓ in the list chooses the next program");
      const key = chosen.slice(1, -"-step-1".length);
      await page.keyboard.press("ArrowRight");
      assert.equal(await page.evaluate(() => location.hash), `#${key}-step-2`, "→ after the list of programs steps");
      await page.keyboard.press("ArrowLeft");
      assert.equal(await page.evaluate(() => location.hash), `#${key}-step-1`, "← after the list of programs steps");
    }));

  for (const walk of walks.filter((each) => runsWalk(each, "views"))) {
    for (const view of VIEWS) {
      test(`${walk.key}, ${view.name}: no sideways overflow, no axe violation`, () =>
        withPage({ ...view, bypassCSP: true }, async (page) => {
          const steps = walk.trace ? walk.trace.steps.length : 1;
          await load(page, `${view.projector ? "?projector" : ""}#${walk.key}${walk.trace ? "-step-1" : ""}`);
          await page.uncheck("#guessing");
          for (let index = 0; index < steps; index++) {
            const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
            assert.ok(overflow <= 0, `${walk.key}, step ${index + 1}: ${overflow} px too wide`);
            if (view.forcedColors) {
              // High contrast: the arrows and their heads in the system's text colour.
              const strokes = await page.evaluate(() => {
                const text = getComputedStyle(document.body).color;
                return [...document.querySelectorAll("#links path, #arrows marker path")]
                  .map((path) => (path.closest("marker") ? getComputedStyle(path).fill : getComputedStyle(path).stroke))
                  .filter((colour) => colour !== text);
              });
              assert.deepEqual(strokes, [], `${walk.key}, step ${index + 1}: forced colours leave these arrow colours`);
            }
            if (walk.trace) await page.keyboard.press("ArrowRight");
          }
          await assertAxeFindsNothing(page, `${view.name}, ${walk.key}`);
          // And while its first guess is asked: the program's, and each build that stops, which
          // asks whether it builds. Every traced walk asks in the same elements, with other
          // words and values.
          if (walk.error || walk === traced[0]) {
            await openGuess(page, walk, view.projector ? "?projector" : "");
            await assertAxeFindsNothing(page, `${view.name}, ${walk.key}, asking`);
          }
        }));
    }
  }

  for (const colorScheme of ["light", "dark"].filter((scheme) => runs(`contrast.${scheme}`))) {
    test(`${colorScheme}: every text 4.5:1 and every line 3:1 against what lies behind it`, () =>
      withPage({ colorScheme }, async (page) => {
        for (const walk of walks) {
          await load(page, `#${walk.key}${walk.trace ? "-step-1" : ""}`);
          await page.uncheck("#guessing");
          const steps = walk.trace ? walk.trace.steps.length : 1;
          for (let index = 0; index < steps; index++) {
            const poor = await page.evaluate(contrastProblems);
            assert.deepEqual(poor, [], `${colorScheme}, ${walk.key}, step ${index + 1}`);
            if (walk.trace) await page.keyboard.press("ArrowRight");
          }
          await openGuess(page, walk);
          assert.deepEqual(await page.evaluate(contrastProblems), [], `${colorScheme}, ${walk.key}, asking`);
          await page.keyboard.press("1");
          assert.deepEqual(await page.evaluate(contrastProblems), [], `${colorScheme}, ${walk.key}, its verdict`);
        }
      }));
  }

  // The program once the first `other.val = 0;` has run, and the first two walks whose source's
  // copy constructor runs, as its first run ends.
  if (runs("screenshots")) test("screenshots for a teacher", () =>
    Promise.all(
      [
        ["program", `program-step-${traced[0].trace.steps.findIndex((step) => step.code === "other.val = 0;") + 2}`],
        ...traced
          .map((walk) => [walk.key, copyEnds(walk.trace.steps)])
          .filter(([, step]) => step > 0)
          .slice(0, 2)
          .map(([key, step]) => [key, `${key}-step-${step}`]),
      ].flatMap(([name, hash]) => [
        withPage(PHONE, async (page) => {
          await load(page, `#${hash}`);
          await page.locator(".listing:not([hidden]) .next").scrollIntoViewIfNeeded();
          await page.screenshot({ path: screenshotPath(`${name}-360.png`) });
        }),
        withPage(PROJECTOR, async (page) => {
          await load(page, `?projector#${hash}`);
          await page.screenshot({ path: screenshotPath(`${name}-1024-150-projector.png`) });
        }),
        withPage({ width: 1280, height: 800, colorScheme: "dark" }, async (page) => {
          await load(page, `#${hash}`);
          await page.screenshot({ path: screenshotPath(`${name}-1280-dark.png`) });
        }),
      ]),
    ).then(() => console.log(`screenshots in ${screenshots}`)));
});

// The pages of a PDF, as its page objects count them.
function countPages(pdf) {
  return pdf.toString("latin1").match(/\/Type\s*\/Page(?![a-zA-Z])/g)?.length ?? 0;
}

// In the page, printed: the handout's title, its steps, and what in it is not as typed,
// not black on white, or a Markdown mark.
function handoutShown() {
  const handout = document.getElementById("handout");
  const rectOf = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  };
  const text = (element) => (element ? element.textContent : null);
  const all = [...handout.querySelectorAll("*")].filter((e) => !e.closest("svg"));
  const ownText = (e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
  const white = (colour) => ["rgba(0, 0, 0, 0)", "rgb(255, 255, 255)"].includes(colour);
  return {
    mainShown: getComputedStyle(document.querySelector("main")).display !== "none",
    title: text(handout.querySelector("h2")),
    transformed: all.filter((e) => getComputedStyle(e).textTransform !== "none").map((e) => e.tagName),
    marks: handout.textContent.includes("`") ? ["`"] : [],
    colours: all
      .filter((e) => (ownText(e) && getComputedStyle(e).color !== "rgb(0, 0, 0)") || !white(getComputedStyle(e).backgroundColor))
      .map((e) => `${e.tagName}.${e.className}: ${getComputedStyle(e).color} on ${getComputedStyle(e).backgroundColor}`),
    blocks: [...handout.querySelectorAll(".handout-step")].map((block) => {
      const memory = block.querySelector(".handout-memory") || document.createElement("div");
      const origin = memory.getBoundingClientRect();
      const boxOf = (end) =>
        memory.querySelector(`[data-box="${end}"]`) ||
        [...memory.querySelectorAll(".box")].find((box) => box.querySelector(".name").textContent === end);
      return {
        title: text(block.querySelector("h3")),
        says: text(block.querySelector("p")),
        code: text(block.querySelector(".handout-code")),
        whole: getComputedStyle(block).breakInside,
        height: block.getBoundingClientRect().height,
        frames: [...memory.querySelectorAll(".frame")].map((frame) => ({
          boxes: [...frame.querySelectorAll(".box")].map((box) => ({
            name: text(box.querySelector(".name")),
            val: text(box.querySelector(".val")),
            was: text(box.querySelector(".was")),
            at: text(box.querySelector(".at")),
          })),
        })),
        members: [...memory.querySelectorAll(".member")].map(text),
        arrows: [...memory.querySelectorAll("path")].map((path) => {
          const numbers = path.getAttribute("d").match(/-?[\d.]+/g).map(Number);
          const from = boxOf(path.dataset.from);
          const to = boxOf(path.dataset.to);
          return {
            from: path.dataset.from,
            to: path.dataset.to,
            start: [numbers[0] + origin.left, numbers[1] + origin.top],
            end: [numbers.at(-2) + origin.left, numbers.at(-1) + origin.top],
            fromBox: from && rectOf(from),
            toBox: to && rectOf(to),
          };
        }),
      };
    }),
  };
}

// In the page: each visible text whose colour is below 4.5:1 against its background, and each
// line (a box's border, a frame's, an arrow, an arrowhead) below 3:1 against the background
// it is drawn on, as WCAG 2 computes contrast.
function contrastProblems() {
  const parse = (colour) => {
    const m = colour.match(/[\d.]+/g)?.map(Number) || [0, 0, 0, 0];
    return { r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1 };
  };
  const luminance = ({ r, g, b }) => {
    const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1,
  });
  const background = (element) => {
    const layers = [];
    for (let at = element; at; at = at.parentElement) {
      const colour = parse(getComputedStyle(at).backgroundColor);
      if (colour.a > 0) layers.push(colour);
      if (colour.a === 1) break;
    }
    return layers.reverse().reduce((below, layer) => over(layer, below), { r: 255, g: 255, b: 255, a: 1 });
  };
  const visible = (element) => {
    const r = element.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(element).visibility !== "hidden";
  };
  const problems = [];
  const name = (element) => `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""}.${element.className}`;
  for (const element of document.querySelectorAll("body *")) {
    if (!visible(element) || element.closest("svg, .handout, .visually-hidden")) continue;
    const style = getComputedStyle(element);
    const ownText = [...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim());
    if (ownText) {
      const value = ratio(parse(style.color), background(element));
      if (value < 4.5) problems.push(`text of ${name(element)}: ${value.toFixed(2)}`);
    }
    if (element.matches(".box, .frame, .listing .next, .listing .error, button, select, #says, #guess")) {
      for (const side of ["Top", "Left"]) {
        if (style[`border${side}Style`] === "none" || parseFloat(style[`border${side}Width`]) === 0) continue;
        const behind = background(element.parentElement);
        const value = ratio(parse(style[`border${side}Color`]), element.matches(".listing li") ? background(element) : behind);
        if (value < 3) problems.push(`${side.toLowerCase()} border of ${name(element)}: ${value.toFixed(2)}`);
      }
    }
  }
  // Arrows run over the memory's frames and over the page between them.
  const memory = document.getElementById("memory");
  const frame = document.querySelector(".frame");
  const behind = [background(memory), ...(frame ? [background(frame)] : [])];
  for (const path of [...document.querySelectorAll("#links path"), ...document.querySelectorAll("#arrows marker path")]) {
    const style = getComputedStyle(path);
    const colour = parse(path.closest("marker") ? style.fill : style.stroke);
    for (const colourBehind of behind) {
      const value = ratio(colour, colourBehind);
      if (value < 3) problems.push(`${path.closest("marker")?.id || path.getAttribute("class")} line: ${value.toFixed(2)}`);
    }
  }
  return problems;
}
