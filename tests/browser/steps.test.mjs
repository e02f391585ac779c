// The step-through page in Chromium, against the gdb traces it was assembled from: every step
// of every walk, reached by keys, buttons, the slider and the URL, shows the trace's line,
// frames, values, "it was", arrows (each from its source to its target) and output, and says
// so in its live region; each guess asks before a change and gives the trace's answer; the
// keys step only without a modifier; the CSP is the strict one; axe finds nothing at a phone,
// a projector and a desk, light, dark and forced colours; every text and line keeps its
// contrast in both schemes; nothing overflows sideways; the projector view holds the whole
// step; a phone holds the line and the memory on one screen; print holds every step; and
// nothing is requested but the page. Run: npm ci --prefix tests/browser; npm test --prefix tests/browser.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  axeSource,
  changedSince,
  expected,
  expectedPolicy,
  launch,
  load,
  openPage,
  readWalks,
  screenshotPath,
  screenshots,
  shown,
  touches,
} from "./harness.mjs";

// node steps.test.mjs PAGE PART runs one part: the tests of the walk whose key is PART, or
// one of PARTS; without PART, all.
const PARTS = ["page", "projector", "phone", "contrast", "screenshots"];
const part = process.argv[3];
const walks = readWalks();
const walkTests = (walk) => !part || part === walk.key;
const runs = (name) => !part || part === name;
// node steps.test.mjs --parts prints the parts, a line each, for CMake to run each as a test.
if (process.argv[2] === "--parts") {
  console.log([...walks.map((walk) => walk.key), ...PARTS].join("\n"));
  process.exit(0);
}
if (part && !PARTS.includes(part) && !walks.some((walk) => walk.key === part)) {
  throw new Error(`no walk ${part}: give a walk's key, or one of ${PARTS.join(", ")}`);
}
const traced = walks.filter((walk) => walk.trace);
const stopped = walks.filter((walk) => walk.error);
const PROJECTOR = { width: 683, height: 512, scale: 1.5 };
const PHONE = { width: 360, height: 640, scale: 2, isMobile: true, hasTouch: true };
const VIEWS = [
  { name: "360 px light", ...PHONE, colorScheme: "light" },
  { name: "360 px dark", ...PHONE, colorScheme: "dark" },
  { name: "1024 at 150 % light", ...PROJECTOR, colorScheme: "light" },
  { name: "1024 at 150 % projector dark", ...PROJECTOR, colorScheme: "dark", projector: true },
  { name: "1280 px light", width: 1280, height: 800, colorScheme: "light" },
  { name: "1280 px dark", width: 1280, height: 800, colorScheme: "dark" },
  { name: "1280 px forced colours", width: 1280, height: 800, forcedColors: "active" },
];

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

async function withPage(options, body) {
  const { page, problems, close } = await openPage(browser, options);
  try {
    await body(page);
  } finally {
    await close();
  }
  assert.deepEqual(problems, [], "the page asked for nothing, and no script failed");
}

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

async function openWalk(page, walk, index = 0, query = "") {
  await load(page, `${query}#${walk.key}-step-${index + 1}`);
  await page.uncheck("#guessing");
}

describe("steps.html", { concurrency: true }, () => {
  if (runs("page")) test("the page offers main.cpp and each experiment, and only those", () =>
    withPage({}, async (page) => {
      await load(page);
      const offered = await page.evaluate(() =>
        JSON.parse(document.getElementById("trace").textContent).versions.flatMap((v) => v.builds.map((b) => b.key)),
      );
      assert.deepEqual([...offered].sort(), walks.map((walk) => walk.key).sort());
      assert.ok(traced.length >= 11 && stopped.length === 2, "eleven traced walks and two that stop");
    }));

  if (runs("page")) test("the Content-Security-Policy is the strict one, whole", () =>
    withPage({}, async (page) => {
      await load(page);
      const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
      assert.equal(policy, expectedPolicy(), "the Content-Security-Policy");
    }));

  for (const walk of traced.filter(walkTests)) {
    describe(walk.key, { concurrency: true }, () => {
      const last = walk.trace.steps.length - 1;

      test("the arrow keys walk every step, forward and back; a modifier stops them", () =>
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

      test("the buttons walk every step: Next, Previous, First and Last", () =>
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

      test("the slider walks every step, with its own keys", () =>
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

      test("each #key-step-N opens its step, and a new hash moves to it", () =>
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

      test("before each change, the guess is asked, then the trace's value shown", () =>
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
            assert.equal(seen.counter, `Step ${index} of ${steps.length}`, `${where}: the step waits`);
            const question = await page.textContent("#question");
            const name = /What will (.+)\.val be\?/.exec(question)[1];
            const choices = await page.$$eval("#choices button", (buttons) => buttons.map((b) => Number(b.textContent)));
            assert.equal(choices.length, 3, `${where}: three choices`);
            // The answer is the named object's val once the step has run, as the trace has it.
            const held = steps[index].frames.flatMap((f) => f.objects).reverse().find((o) => o.name === name);
            assert.ok(held, `${where}: ${name} is in the trace`);
            assert.ok(choices.includes(held.val), `${where}: the choices hold ${held.val}`);
            const wrong = choices.find((value) => value !== held.val);
            await page.keyboard.press(String(choices.indexOf(wrong) + 1));
            await assertShows(page, walk, index, "a guess");
            const says = await page.textContent("#says");
            assert.ok(says.includes(`: You chose ${wrong}. Not this time: ${name}.val is ${held.val}. `), `${where}: ${says}`);
          }
          assert.ok(asked > 0 || walk.key === "none", `${walk.key}: some step asks a guess`);
        }));

      test("print holds every step, one block each, kept whole, black on white", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          await page.emulateMedia({ media: "print" });
          const printed = await page.evaluate(() => ({
            mainShown: getComputedStyle(document.querySelector("main")).display !== "none",
            blocks: [...document.querySelectorAll(".handout-step")].map((block) => ({
              title: block.querySelector("h3").textContent,
              code: block.querySelector("pre").textContent,
              whole: getComputedStyle(block).breakInside,
              colour: getComputedStyle(block).color,
              visible: block.getBoundingClientRect().height > 0,
            })),
          }));
          assert.equal(printed.mainShown, false);
          assert.deepEqual(
            printed.blocks.map((block) => [block.title, block.code]),
            walk.trace.steps.map((step, index) => [`Step ${index + 1}: line ${step.line}`, step.code]),
          );
          for (const block of printed.blocks) {
            assert.equal(block.whole, "avoid");
            assert.equal(block.colour, "rgb(0, 0, 0)");
            assert.ok(block.visible);
          }
        }));
    });
  }

  for (const walk of stopped.filter(walkTests)) {
    test(`${walk.key}: the build stops, and the page shows g++'s error on its line`, () =>
      withPage({}, async (page) => {
        await load(page, `#${walk.key}`);
        const seen = await page.evaluate((key) => ({
          marked: [...document.querySelectorAll(`#listing-${key} .error`)].map((line) => line.id),
          error: document.getElementById("error-output").textContent,
          errorShown: getComputedStyle(document.getElementById("error")).display !== "none",
          says: document.getElementById("says").textContent,
          stepperShown: getComputedStyle(document.querySelector(".stepper")).display !== "none",
        }), walk.key);
        assert.deepEqual(seen.marked, [`${walk.key}-line-${walk.error.line}`]);
        assert.equal(seen.error, walk.error.output);
        assert.ok(seen.errorShown && !seen.stepperShown);
        assert.ok(seen.says.includes(`line ${walk.error.line}, column ${walk.error.column}: ${walk.error.message}`));
      }));
  }

  if (runs("projector")) test("the projector view holds the line, both frames and the output at every step", () =>
    withPage(PROJECTOR, async (page) => {
      for (const walk of traced) {
        await openWalk(page, walk, 0, "?projector");
        for (let index = 0; index < walk.trace.steps.length; index++) {
          const outside = await page.evaluate(() => {
            const parts = [document.querySelector(".listing:not([hidden]) .next"), ...document.querySelectorAll(".frame"), document.getElementById("output")];
            return parts
              .filter((part) => {
                const r = part.getBoundingClientRect();
                const listing = part.closest(".listing")?.getBoundingClientRect();
                const inListing = !listing || (r.top >= listing.top - 1 && r.bottom <= listing.bottom + 1);
                return r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth || !inListing;
              })
              .map((part) => part.id || part.className);
          });
          assert.deepEqual(outside, [], `${walk.key}, step ${index + 1}: cut off at 1024x768 at 150 %`);
          await page.keyboard.press("ArrowRight");
        }
      }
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

  for (const walk of walks.filter(walkTests)) {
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
          await page.evaluate(axeSource());
          const { violations, passes } = await page.evaluate(async () => {
            const result = await window.axe.run(document);
            return {
              violations: result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(", ")}`),
              passes: result.passes.length,
            };
          });
          assert.deepEqual(violations, [], `${view.name}, ${walk.key}`);
          assert.ok(passes > 0, "axe ran its rules");
        }));
    }
  }

  for (const colorScheme of runs("contrast") ? ["light", "dark"] : []) {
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
        }
      }));
  }

  if (runs("screenshots")) test("screenshots for a teacher", () =>
    Promise.all(
      [
        ["program", "program-step-8"],
        ["each-copy", "01-each-copy-step-8"],
        ["temporary-c++14", "11-temporary-c++14-no-elide-step-9"],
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
