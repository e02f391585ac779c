// The step-through page in Chromium, against the gdb traces it was assembled from and the
// lesson's data: every step of every walk, reached by keys, buttons, the slider and the URL,
// shows the trace's line, frames, boxes, values, "it was", arrows (each from its source to its
// target, of its kind, never shorter than a visible length) and output, and says so in its
// live region, with no Markdown marks, naming each constructor as the lesson writes it; at
// 1280 by 800 the marked line, every frame and the output are on screen. Each question of the
// data is asked at the step where its answer shows, and at no other, while the page still shows
// the step before and holds nothing of the answer; each choice, right and wrong, is answered,
// by its box or its key, and its verdict (Right, or Not this time, and its why) is its own
// element of the live region; each question offers the answer of the misconception its wrong
// choices name. A build that stops asks first whether it builds. The keys step only without a
// modifier, and from the list of programs; #step-N and an experiment's name open their walks;
// the CSP is the strict one; axe finds nothing at a phone, a projector and a desk, light, dark
// and forced colours; every text and line keeps its contrast in both schemes; nothing overflows
// sideways; the projector view makes every text a quarter larger, wraps no line of code, keeps
// the marked line in view as it is switched on, gives the memory half the screen and keeps the
// switches on it; a phone holds the line and the memory on one screen, each question with its
// boxes, and Next on screen after each answer; the build choices stand apart; print holds the
// key once and every step with its memory, black on white, as typed, on few A4 pages, an
// object, a reference and a pointer told apart by their lines; and nothing is requested but the
// page. Run: npm ci --prefix tests/browser; npm test --prefix tests/browser.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import {
  axeSource,
  catalogue,
  expectedPolicy,
  load,
  offScreen,
  overlapping,
  pagesAtOnce,
  pagesOfOneBrowser,
  readAsks,
  readWalks,
  root,
  screenshotPath,
  screenshots,
  shown,
  touches,
} from "./harness.mjs";
import { MIN_ARROW, expectedAnswer, expectedClaims, expectedView, marks } from "./model.mjs";

// node steps.test.mjs PAGE PART runs one part: the tests of the walk whose key is PART, or
// one group of them (KEY.steps, KEY.guess, KEY.views), or one of PARTS; without PART, all.
// The parts that are not one walk's, the longest first.
const PARTS = ["contrast.light", "contrast.dark", "phone", "projector", "page", "screenshots"];
const part = process.argv[3];
const walks = readWalks();
const traced = walks.filter((walk) => walk.trace);
const stopped = walks.filter((walk) => walk.error);
// The groups of a walk's tests (groups.json, which the report check reads too): stepping
// through it, its questions and print, and its views. A build that stops has no steps.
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

// The questions of the data, each with the walks it is asked in; each version's walks by the
// link the page gives it ("#program", "#03-by-reference"), for the misconceptions' answers.
const asks = readAsks();
// Each walk's version in the lesson's catalogue, and a version by the name the lesson's prose
// gives it ({experiment:NAME}); main.cpp's is {program}.
const versionOfWalk = new Map(catalogue.versions.flatMap((version) => version.builds.map((build) => [build.key, version])));
const versionOf = (walk) => versionOfWalk.get(walk.key).key;
const named = (name) => (name === undefined ? catalogue.versions[0] : catalogue.versions.find((version) => version.name === name));
const walksOf = (version) => walks.filter((walk) => versionOf(walk) === version);
const questionsOf = (walk) =>
  (asks[versionOf(walk)] || [])
    .filter((q) => !q.build || versionOfWalk.get(walk.key).builds.find((build) => build.key === walk.key).name === q.build)
    .map((q) => ({ ...q, where: `${walk.key}: ${q.kind} ${q.code ?? "before it builds"}` }));
// The data's prose as the page writes it, in plain text: experiment N, the program as it is.
const plain = (text) =>
  text
    .replace(/\{experiment:([a-z0-9+-]+)\}/g, (_, name) => `experiment ${named(name).number}`)
    .replace(/\{program\}/g, "the program as it is")
    .replace(/`/g, "");
const linked = (why) => [...why.matchAll(/\{experiment:([a-z0-9+-]+)\}|\{program\}/g)].map((m) => named(m[1]).key);

const withPage = pagesOfOneBrowser();
// Moves the page to HASH as a link on it would, without loading it again; once the page has
// shown it.
const setHash = (page, hash) =>
  page.evaluate(
    (wanted) =>
      new Promise((done) => {
        window.addEventListener("hashchange", done, { once: true });
        history.replaceState(null, "", "#none");
        location.hash = wanted;
      }),
    hash,
  );

// A box as the page shows it and as the trace says it must be, in the same words.
const boxWords = (box) => ({
  kind: box.kind,
  name: box.name,
  type: box.type ?? null,
  rows: box.rows,
  was: box.was ?? [],
  parts: box.parts ?? [],
  notes: Array.isArray(box.notes) ? box.notes.join(", ") || null : box.notes,
  copy: box.copy ?? null,
  at: box.at ?? null,
});

function assertMemory(seen, want, where) {
  assert.deepEqual(seen.frames.map((f) => f.title), want.frames.map((f) => f.title), `${where}: the frames`);
  seen.frames.forEach((frame, position) => {
    assert.deepEqual(frame.boxes.map(boxWords), want.frames[position].boxes.map(boxWords), `${where}: ${frame.title}: boxes, values, notes and "it was"`);
  });
  const sort = (list) => list.map(({ from, to, kind }) => `${kind} ${from}→${to}`).sort();
  assert.deepEqual(sort(seen.arrows), sort(want.arrows), `${where}: arrows`);
  for (const arrow of seen.arrows) {
    const name = `the ${arrow.kind} arrow ${arrow.from}→${arrow.to}`;
    assert.ok(touches(arrow.start, arrow.fromBox), `${where}: ${name} starts at ${arrow.from}`);
    assert.ok(touches(arrow.end, arrow.toBox), `${where}: ${name} ends at ${arrow.to}`);
    assert.equal(arrow.marker, `url(#${arrow.kind}-head)`, `${where}: ${name}'s head`);
    assert.ok(arrow.length >= MIN_ARROW, `${where}: ${name} is ${Math.round(arrow.length)} px long, shorter than ${MIN_ARROW} px`);
  }
}

async function assertShows(page, walk, index, how, full = true) {
  const seen = await shown(page);
  const steps = walk.trace.steps;
  const step = steps[index];
  const where = `${walk.key}, step ${index + 1}, by ${how}`;
  assert.equal(seen.hash, `#${walk.key}-step-${index + 1}`, where);
  assert.equal(seen.counter, `Step ${index + 1} of ${steps.length}`, where);
  assert.equal(seen.valueText, `Step ${index + 1} of ${steps.length}: line ${step.line}, ${step.code}`, `${where}: the slider's aria-valuetext`);
  assert.equal(seen.sliderValue, String(index + 1), where);
  assert.deepEqual(seen.listings, [`listing-${walk.key}`], where);
  assert.deepEqual(seen.lines.map((line) => line.number), [step.line], `${where}: the line about to run`);
  assert.equal(seen.lines[0].code, walk.trace.source[step.line - 1], `${where}: the listing holds the traced source`);
  assert.doesNotMatch(step.code, /^(class|struct)\b/, `${where}: the line about to run is a class's head`);
  assert.equal(seen.live, "polite", `${where}: the live region`);
  assert.match(seen.says, new RegExp(`^Step ${index + 1} of ${steps.length}, `), `${where}: the live region`);
  assert.ok(saysNext(seen.says, step), `${where}: the words say what runs next: ${seen.says}`);
  assert.doesNotMatch(seen.says, /`|\]\(#/, `${where}: the live region's words carry Markdown marks`);
  if (!full) return;
  assert.doesNotMatch(seen.says, /(\b\w+)::~?\1\(|\w const&/, `${where}: a constructor named as gdb spells it, not as the lesson writes it`);
  for (const claim of expectedClaims(walk, index)) {
    assert.ok(seen.says.includes(claim.replace(/`/g, "")), `${where}: the words say “${claim.replace(/`/g, "")}”, not: ${seen.says}`);
  }
  assertMemory(seen, expectedView(walk, index), where);
  assert.equal(seen.output, step.output || "nothing yet", `${where}: output`);
}

// In the page: the words, the question and the note of a question, each shown, that are cut:
// scrolled within their box, beyond the window, or under one another.
function wordsCut() {
  const problems = [];
  const shownParts = ["says", "guess", "ask-note"].map((id) => document.getElementById(id)).filter((e) => e.checkVisibility());
  for (const part of shownParts) {
    const r = part.getBoundingClientRect();
    if (part.scrollHeight > part.clientHeight + 1) problems.push(`#${part.id} is cut: ${part.scrollHeight} px of words in ${part.clientHeight}`);
    if (r.bottom > innerHeight + 1 || r.top < -1) problems.push(`#${part.id} runs off the window: ${Math.round(r.top)} to ${Math.round(r.bottom)} px`);
  }
  shownParts.forEach((one, position) => {
    for (const other of shownParts.slice(position + 1)) {
      const [a, b] = [one.getBoundingClientRect(), other.getBoundingClientRect()];
      if (Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1 && Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1) problems.push(`#${one.id} and #${other.id} overlap`);
    }
  });
  return problems;
}

// Whether WORDS end by saying what runs next at STEP: its line, or, where the innermost frame is
// a function that the compiler wrote (no line of its own), that function within its caller's
// line, never that line as if it were to run again.
function saysNext(words, step) {
  const line = `line ${step.line}, ${step.code}.`;
  if (step.frames.at(-1).line !== null) return words.endsWith(`Next: ${line}`);
  const found = / Next: (the (?:copy |move )?(?:constructor|destructor)[^:]*?) runs, within (.*)$/.exec(words);
  return found !== null && found[2] === line && found[1].includes("that the compiler wrote");
}

// While a question is asked: the page still shows the step before (its memory and output), and
// nothing on it holds the answer: not the next step's words, nor its memory.
async function assertWaits(page, walk, index, shownAt, where) {
  const seen = await shown(page);
  assert.equal(seen.counter, `Step ${index + 1} of ${walk.trace.steps.length}`, `${where}: the step waits`);
  assertMemory(seen, expectedView(walk, index), `${where}: while the question is asked`);
  assert.equal(seen.output, walk.trace.steps[index].output || "nothing yet", `${where}: while the question is asked, the output`);
  const leaked = await page.evaluate(
    ([key, at]) => {
      const data = JSON.parse(document.getElementById("trace").textContent);
      const next = data.versions.flatMap((v) => v.builds).find((b) => b.key === key).steps[at];
      const happened = next.says.replaceAll("`", "").split(" Next: ")[0];
      return document.body.innerText.replace(/\s+/g, " ").includes(happened) ? happened : null;
    },
    [walk.key, shownAt],
  );
  assert.equal(leaked, null, `${where}: while the question is asked, the page says what the step that shows its answer does`);
}

// The misconceptions of QUESTION: each wrong choice names the walk that shows it, and where
// that walk runs the same line, the choice says what it does there.
function assertMisconceptions(question, answer, where) {
  const wrong = question.choices.filter((choice) => choice.says !== answer);
  assert.ok(wrong.length > 0, `${where}: no wrong choice, no misconception's answer`);
  for (const choice of wrong) {
    const named = linked(choice.why);
    assert.ok(named.length > 0, `${where}: the wrong choice ${choice.says} names no experiment that shows its misconception`);
    if (!["object", "names", "value"].includes(question.kind)) continue;
    for (const version of named) {
      if (question.where.startsWith(version)) continue;
      for (const other of walksOf(version)) {
        const there = expectedAnswer(other, question);
        if (!there || there.answer === null) continue;
        assert.ok(question.choices.some((c) => c.says === there.answer), `${where}: no choice offers ${there.answer}, what ${other.key} does, the misconception's answer`);
        assert.equal(choice.says, there.answer, `${where}: the choice ${choice.says} names ${other.key}, where the answer is ${there.answer}`);
      }
    }
  }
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
  for (const walk of traced) {
    const index = walk.trace.steps.findIndex(
      (step) => step.alive.some((held) => held.madeBy?.kind === "copy") && step.alive.some((held) => (held.members || []).some((m) => m.type === "pointer")),
    );
    if (index >= 0) return `#${walk.key}-step-${index + 1}`;
  }
  assert.fail("no walk holds a copy and a pointer member at once");
}

async function openWalk(page, walk, index = 0, query = "") {
  await load(page, `${query}#${walk.key}-step-${index + 1}`);
  await page.uncheck("#guessing");
}

// Opens WALK where it asks its first question: before it builds, or at its step.
async function openQuestion(page, walk, query = "") {
  const question = questionsOf(walk)[0];
  const want = expectedAnswer(walk, question);
  if (want.asked === null) {
    await load(page, `${query}#${walk.key}`);
  } else {
    await load(page, `${query}#${walk.key}-step-${want.asked + 1}`);
    await page.keyboard.press("ArrowRight");
  }
  assert.ok(await page.isVisible("#guess"), `${walk.key}: a question is asked`);
  return { question, want };
}

// Answers CHOICE, the POSITIONth of QUESTION, as a reader may: the first by pointer, the
// second by its key, the next by focusing its box (or button) and Enter; on a phone, by touch.
async function choose(page, question, choice, position, touch = false) {
  const picking = question.kind === "object" || question.kind === "names";
  const target = picking ? page.locator(`#frames .box.candidate[data-name="${choice.says}"]`) : page.locator("#choices button").nth(position);
  if (touch) await target.tap();
  else if (position === 1) await page.keyboard.press(picking ? await target.locator(".pick").textContent() : String(position + 1));
  else if (position === 0) await target.click();
  else {
    await target.focus();
    await page.keyboard.press("Enter");
  }
}

describe("steps.html", { concurrency: PAGES_AT_ONCE }, () => {
  if (runs("page")) test("the page offers main.cpp and each experiment, and only those, each with its questions", () =>
    withPage({}, async (page) => {
      await load(page);
      const offered = await page.evaluate(() =>
        JSON.parse(document.getElementById("trace").textContent).versions.flatMap((v) => v.builds.map((b) => [b.key, Boolean(b.error)])),
      );
      // Each walk of the lesson's catalogue, and as a build that stops exactly where it says so.
      assert.deepEqual(offered.sort(), walks.map((walk) => [walk.key, Boolean(walk.error)]).sort());
      for (const walk of walks) assert.ok(questionsOf(walk).length > 0, `${walk.key}: the data asks no question`);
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
      const questions = questionsOf(walk);
      const askedAt = new Set(questions.map((q) => expectedAnswer(walk, q)?.asked).filter((at) => at !== null && at !== undefined));

      if (stepping) test("the arrow keys walk every step, forward and back, each question asked where its answer shows and nowhere else; a modifier stops them; at 1280 by 800 all of a step is on screen", () =>
        withPage({}, async (page) => {
          await load(page, `#${walk.key}-step-1`);
          await assertShows(page, walk, 0, "URL");
          for (let index = 1; index <= last; index++) {
            await page.keyboard.press("ArrowRight");
            const asking = await page.isVisible("#guess");
            assert.equal(asking, askedAt.has(index - 1), `${walk.key}, step ${index}: ${asking ? "a question is asked where the data asks none" : "the data's question is not asked"}`);
            // Answered, the question goes on to the next step; a second → would wait.
            if (asking) await page.keyboard.press("1");
            await assertShows(page, walk, index, "ArrowRight");
            // While a verdict is read, the memory may scroll under it; what changed stays in view.
            const told = await page.isVisible("#verdict");
            const parts = [["the line about to run", ".listing:not([hidden]) .next"], told ? ["what changed", "#frames .box.changed"] : ["a frame", "#frames .frame"], ["the output", "#output"]];
            assert.deepEqual(await page.evaluate(offScreen, parts).then((cut) => told ? cut.filter((each) => !each.startsWith("what changed: missing")) : cut), [], `${walk.key}, step ${index + 1}: not on the screen at 1280 by 800`);
            if (told) assert.deepEqual(await page.evaluate(wordsCut), [], `${walk.key}, step ${index + 1}: the verdict at 1280 by 800`);
          }
          for (let index = last - 1; index >= 0; index--) {
            await page.keyboard.press("ArrowLeft");
            await assertShows(page, walk, index, "ArrowLeft", false);
          }
          await page.keyboard.press("End");
          await assertShows(page, walk, last, "End", false);
          await page.keyboard.press("Home");
          await assertShows(page, walk, 0, "Home", false);
          await page.uncheck("#guessing");
          await page.keyboard.press("ArrowRight");
          for (const key of ["Alt+ArrowLeft", "Alt+ArrowRight", "Control+ArrowRight", "Shift+ArrowRight"]) {
            await page.keyboard.press(key);
            await assertShows(page, walk, 1, key, false);
          }
        }));

      if (stepping) test("the buttons walk every step: Next, Previous, First and Last", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          for (let index = 1; index <= last; index++) {
            await page.click("#next");
            await assertShows(page, walk, index, "Next", false);
          }
          // At the end Next is aria-disabled, which Playwright would wait out: force the click.
          await page.click("#next", { force: true });
          await assertShows(page, walk, last, "Next at the end", false);
          for (let index = last - 1; index >= 0; index--) {
            await page.click("#previous");
            await assertShows(page, walk, index, "Previous", false);
          }
          await page.click("#last");
          await assertShows(page, walk, last, "Last", false);
          await page.click("#first");
          await assertShows(page, walk, 0, "First", false);
        }));

      if (stepping) test("the slider walks every step, with its own keys; each #key-step-N opens its step", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          await page.focus("#slider");
          for (let index = 1; index <= last; index++) {
            await page.keyboard.press("ArrowRight");
            await assertShows(page, walk, index, "the slider", false);
          }
          await page.keyboard.press("Home");
          await assertShows(page, walk, 0, "the slider's Home", false);
          for (let index = 0; index <= last; index++) {
            await setHash(page, `#${walk.key}-step-${index + 1}`);
            await assertShows(page, walk, index, "a new hash", false);
          }
          await openWalk(page, walk, last);
          await assertShows(page, walk, last, "URL", false);
        }));

      if (guessing) test("each question, asked where its answer shows: each choice answered, by its box or its key, and told Right or Not this time with its why; the misconception's answer offered", () =>
        withPage({}, async (page) => {
          await load(page, `#${walk.key}-step-1`);
          for (const question of questions) {
            const want = expectedAnswer(walk, question);
            const where = question.where;
            assert.ok(want && want.answer !== null, `${where}: the trace gives no answer`);
            assert.equal(question.choices.filter((c) => c.says === want.answer).length, 1, `${where}: the choices offer the trace's answer, ${want.answer}, once`);
            assertMisconceptions(question, want.answer, where);
            for (const [position, choice] of question.choices.entries()) {
              if (want.asked === null) {
                await setHash(page, `#${walk.key}`);
              } else {
                await setHash(page, `#${walk.key}-step-${want.asked + 1}`);
                await page.keyboard.press("ArrowRight");
              }
              const seen = await shown(page);
              assert.equal(seen.question, plain(question.question), `${where}: the question asked`);
              const shownAt = await page.evaluate((asked) =>
                [...document.querySelectorAll("body *")]
                  .filter((e) => e.checkVisibility() && e.textContent.includes(asked) && ![...e.children].some((c) => c.textContent.includes(asked)))
                  .map((e) => e.id || e.tagName), plain(question.question));
              assert.deepEqual(shownAt, ["question"], `${where}: the question is shown once, where it is answered`);
              if (position === 0 && want.asked !== null) await assertWaits(page, walk, want.asked, want.shown, where);
              if (position === 0) assert.deepEqual(await page.evaluate(wordsCut), [], `${where}: while the question is asked at 1280 by 800`);
              const picking = question.kind === "object" || question.kind === "names";
              // A box's key: in the order the boxes are on the screen, by row, then along it.
              const offered = await page.evaluate(
                (picking) =>
                  picking
                    ? [...document.querySelectorAll("#frames .box.candidate")]
                        .map((box) => [box, box.getBoundingClientRect()])
                        .sort(([, a], [, b]) => Math.round(a.top - b.top) || a.left - b.left)
                        .map(([box]) => [box.dataset.name, box.querySelector(".pick")?.checkVisibility() ? box.querySelector(".pick").textContent : null, box.getAttribute("role")])
                    : [...document.querySelectorAll("#choices button")].map((b) => [b.querySelector(".value").textContent, b.querySelector("kbd")?.checkVisibility() ? b.querySelector("kbd").textContent : null, "button"]),
                picking,
              );
              const byKey = (list) => [...list].sort((x, y) => Number(x[1]) - Number(y[1]));
              assert.deepEqual(offered.map(([, key]) => key), offered.map((_, i) => String(i + 1)), `${where}: each choice keyed 1, 2, 3 in the order it is on the screen`);
              assert.deepEqual(byKey(offered).map(([says, , role]) => [says, role]).sort(), question.choices.map((c) => [c.says, "button"]).sort(), `${where}: each choice offered, with its key`);
              await choose(page, question, choice, position);
              const verdict = `You chose ${choice.says}. ${choice.says === want.answer ? "Right" : "Not this time"}: ${plain(choice.why)}`;
              const said = await page.evaluate(() => ({
                verdict: document.getElementById("verdict").textContent,
                inLive: [...document.querySelectorAll("[aria-live]")].filter((e) => e.textContent.includes("You chose")).map((e) => e.id),
                own: document.getElementById("verdict").parentElement.id,
                hash: location.hash,
              }));
              // Answering goes on to the next step, not past the steps that teach the answer:
              // the verdict stays while Next walks through them, to the step that shows it.
              const after = want.asked === null ? 0 : want.asked + 1;
              assert.deepEqual(said, { verdict, inLive: ["says"], own: "says", hash: `#${walk.key}-step-${after + 1}` }, `${where}: the verdict on ${choice.says}, its own element of the live region, at the step after the question`);
              assert.deepEqual(await page.evaluate(wordsCut), [], `${where}: the verdict on ${choice.says} at 1280 by 800`);
              if (position !== 0) continue;
              for (let at = after + 1; at <= want.shown; at++) {
                await page.keyboard.press("ArrowRight");
                const kept = await shown(page);
                assert.deepEqual([kept.counter, kept.verdict], [`Step ${at + 1} of ${walk.trace.steps.length}`, verdict], `${where}: Next walks on, step by step, the verdict kept until the step that shows the answer`);
              }
              if (want.shown + 1 < walk.trace.steps.length && !questions.some((q) => expectedAnswer(walk, q).asked === want.shown)) {
                await page.keyboard.press("ArrowRight");
                assert.equal((await shown(page)).verdict, "", `${where}: the verdict goes once its answer has been shown`);
              }
            }
          }
        }));

      if (guessing) test("Next never skips a question: while one is asked, Next and → wait and say so; the step that asks one says so, opened by its URL too", () =>
        withPage({}, async (page) => {
          await load(page, `#${walk.key}-step-1`);
          const noted = () => page.evaluate(() => ({
            note: document.getElementById("ask-note").checkVisibility() ? document.getElementById("ask-note").textContent : null,
            hint: document.getElementById("guess-hint").checkVisibility(),
            asked: document.getElementById("guess").checkVisibility(),
            counter: document.getElementById("counter").textContent,
          }));
          for (const question of questions) {
            const want = expectedAnswer(walk, question);
            const where = question.where;
            if (want.asked === null) {
              await setHash(page, `#${walk.key}-step-1`);
              const seen = await noted();
              assert.ok(!seen.asked && seen.note?.includes("first asks whether it builds"), `${where}: opened at its first step, the walk says that it first asks a question: ${JSON.stringify(seen)}`);
              await page.click("#ask-note a");
              await page.locator("#guess").waitFor({ state: "visible", timeout: 2000 }).catch(() => {});
              assert.ok((await noted()).asked, `${where}: the note's link asks it`);
              continue;
            }
            await setHash(page, `#${walk.key}-step-${want.asked + 1}`);
            const at = await noted();
            assert.equal(at.note, "Next asks a question first.", `${where}: opened by its URL, the step says that Next asks a question`);
            await page.keyboard.press("ArrowRight");
            const asking = await noted();
            assert.ok(asking.asked && asking.note === null && !asking.hint, `${where}: asked`);
            for (const press of [() => page.click("#next"), () => page.keyboard.press("ArrowRight")]) {
              await press();
              const waiting = await noted();
              assert.deepEqual(waiting, { note: null, hint: true, asked: true, counter: asking.counter }, `${where}: while the question is asked, Next waits and says why`);
            }
          }
        }));

      if (guessing) test("print: the key once, then each step whole with its memory drawn, black on white, as typed, on few A4 pages; an object, a reference and a pointer drawn apart", () =>
        withPage({}, async (page) => {
          await openWalk(page, walk);
          await page.emulateMedia({ media: "print" });
          const printed = await page.evaluate(handoutShown);
          const steps = walk.trace.steps;
          assert.equal(printed.mainShown, false, "print leaves out the page's controls");
          assert.ok(printed.title.includes(walk.trace.build.join(" ")), `print names the build as typed: ${printed.title}`);
          assert.equal(printed.keys, 1, "print holds the key once");
          assert.deepEqual(printed.transformed, [], "print keeps every text as typed");
          assert.deepEqual(printed.marks, [], "print shows no Markdown marks");
          assert.deepEqual(printed.colours, [], "print is black on white");
          const styles = printed.borders;
          assert.deepEqual(printed.small, [], "print sets no text under 9 pt");
          for (const [one, other] of [["object", "reference"], ["object", "pointer"], ["reference", "pointer"], ["object", "this"], ["gone", "reference"], ["gone", "object"], ["frame", "reference"], ["frame", "gone"], ["frame", "object"], ["frame", "pointer"]]) {
            if (styles[one] && styles[other]) assert.notEqual(styles[one], styles[other], `print draws ${one} and ${other} with the same line`);
          }
          assert.equal(printed.blocks.length, steps.length, "a block for each step");
          printed.blocks.forEach((block, index) => {
            const step = steps[index];
            const where = `${walk.key}, printed step ${index + 1}`;
            const ran = index ? `from line ${steps[index - 1].line}` : "main has begun";
            assert.equal(block.title, `Step ${index + 1}: ${ran}, stopped before line ${step.line}`, where);
            assert.ok(saysNext(block.says, step), `${where}: its heading and words of one moment: ${block.says}`);
            assert.equal(block.code, step.code, where);
            assert.equal(block.whole, "avoid", where);
            const want = expectedView(walk, index);
            assert.deepEqual(block.frames.map((frame) => frame.boxes.map(boxWords)), want.frames.map((frame) => frame.boxes.map(boxWords)), `${where}: print draws the memory as the screen does`);
            const sort = (list) => list.map(({ from, to, kind }) => `${kind} ${from}→${to}`).sort();
            assert.deepEqual(sort(block.arrows), sort(want.arrows), `${where}: print draws the arrows`);
            for (const arrow of block.arrows) {
              assert.ok(touches(arrow.start, arrow.fromBox) && touches(arrow.end, arrow.toBox), `${where}: the printed arrow ${arrow.from}→${arrow.to} joins its boxes`);
              assert.ok(arrow.visible, `${where}: the printed ${arrow.kind} arrow ${arrow.from}→${arrow.to} is not drawn visibly: ${arrow.style}`);
            }
          });
          const pages = countPages(await page.pdf({ preferCSSPageSize: true }));
          const most = Math.ceil((steps.length * 6) / 17) + 1;
          console.log(`${walk.key}: ${steps.length} steps print on ${pages} A4 pages`);
          assert.ok(pages <= most, `${walk.key}: ${steps.length} steps print on ${pages} A4 pages, more than ${most}`);
        }));
    });
  }

  for (const walk of stopped.filter((each) => runsWalk(each, "guess"))) {
    test(`${walk.key}: first asked whether it builds, each choice answered with its why, then g++'s error on its line`, () =>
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
        const [question] = questionsOf(walk);
        await load(page, "#program-step-1");
        for (const [position, choice] of question.choices.entries()) {
          await setHash(page, `#${walk.key}`);
          const asking = await seen();
          assert.equal(asking.question, plain(question.question), `${walk.key}: asks first whether it builds`);
          assert.deepEqual([asking.marked, asking.error, asking.errorShown], [[], "", false], `${walk.key}: while it asks, the error is not shown`);
          assert.ok(!asking.says.includes(walk.error.message) && !asking.says.includes("stops"), `${walk.key}: while it asks: ${asking.says}`);
          await choose(page, question, choice, position);
          const answered = await seen();
          assert.equal(answered.verdict, `You chose ${choice.says}. ${choice.says === "it stops" ? "Right" : "Not this time"}: ${plain(choice.why)}`);
          assert.deepEqual(answered.marked, [`${walk.key}-line-${walk.error.line}`], "the answer");
          assert.equal(answered.error, walk.error.output, "the answer");
        }
        await load(page, `#${walk.key}`);
        await page.uncheck("#guessing");
        const unasked = await seen();
        assert.deepEqual(unasked.marked, [`${walk.key}-line-${walk.error.line}`], "no guess");
        assert.equal(unasked.error, walk.error.output, "no guess");
        assert.ok(unasked.errorShown && !unasked.stepperShown && unasked.question === null, "no guess");
        assert.ok(unasked.says.includes(error), `no guess: ${unasked.says}`);
      }));
  }

  if (runs("projector")) test("the projector view makes every text a quarter larger", () =>
    withPage(PROJECTOR, async (page) => {
      const sizes = async () => {
        await page.uncheck("#guessing");
        return page.evaluate((texts) => {
          const size = (selector) => Math.min(...[...document.querySelectorAll(selector)].filter((e) => e.checkVisibility()).map((e) => parseFloat(getComputedStyle(e).fontSize)));
          return Object.fromEntries(Object.entries(texts).map(([name, selector]) => [name, size(selector)]));
        }, TEXTS);
      };
      // A step with a note, output and a pointer member: the first of a walk whose
      // memory then holds a copy and a pointer member.
      const hash = pointerStep();
      await load(page, hash);
      const normal = await sizes();
      await load(page, `?projector${hash}`);
      const projected = await sizes();
      console.log(`at 683 by 512, normal and projector sizes in px: ${JSON.stringify([normal, projected])}`);
      for (const [name, size] of Object.entries(normal)) {
        assert.ok(Number.isFinite(size) && Number.isFinite(projected[name]), `${name} is shown`);
        assert.ok(projected[name] >= 1.25 * size - 0.01, `the projector view makes ${name} ${projected[name]} px, not 1.25 times ${size} px`);
      }
    }));

  if (runs("projector")) test("the projector view holds the line, each frame's title, the output and each question at every step, wraps no line of code, gives the memory half the screen, and keeps the switches on it", () =>
    withPage(PROJECTOR, async (page) => {
      for (const walk of traced) {
        await load(page, `?projector#${walk.key}-step-1`);
        const parts = [["the line about to run", ".listing:not([hidden]) .next"], ["a frame's title", "#frames .frame > h3"], ["the output", "#output"], ["the list of programs", "#version"], ["a switch", ".toolbar .switch"]];
        for (let index = 0; index < walk.trace.steps.length; index++) {
          const where = `${walk.key}, step ${index + 1}`;
          // One round trip a step: what is cut off, what overlaps, and the layout.
          const layout = await page.evaluate(`(() => {
            const memory = document.getElementById("memory").getBoundingClientRect();
            const wrapped = [...document.querySelectorAll(".listing:not([hidden]) li")]
              .filter((li) => li.checkVisibility())
              .filter((li) => li.querySelector("code").getBoundingClientRect().height > 1.5 * parseFloat(getComputedStyle(li).lineHeight))
              .map((li) => li.id);
            const says = document.getElementById("says");
            return { width: memory.width / innerWidth, height: memory.height / innerHeight, wrapped,
              verdict: document.getElementById("verdict").checkVisibility(),
              saysCut: document.getElementById("verdict").getBoundingClientRect().bottom > says.getBoundingClientRect().bottom + 1,
              cut: (${offScreen})(${JSON.stringify(parts)}), overlap: (${overlapping})(${JSON.stringify(PANES)}),
              // While a verdict takes its room, the memory scrolls: its frames' titles may too.
              cutTold: (${offScreen})(${JSON.stringify(parts.filter(([name]) => name !== "a frame's title"))}) };
          })()`);
          assert.deepEqual(layout.verdict ? layout.cutTold : layout.cut, [], `${where}: cut off at 1024x768 at 150 %`);
          assert.deepEqual(layout.overlap, [], `${where}: at 1024x768 at 150 %`);
          assert.deepEqual(layout.wrapped, [], `${where}: these lines of code wrap`);
          // A verdict is read whole, taking what room it needs; else the memory has half the screen.
          if (layout.verdict) assert.ok(!layout.saysCut && layout.height >= 0.25, `${where}: the verdict is cut (${layout.saysCut}), or leaves the memory ${Math.round(layout.height * 100)} % of the height`);
          else assert.ok(layout.width >= 0.5 && layout.height >= 0.5, `${where}: the memory has ${Math.round(layout.width * 100)} % of the screen's width and ${Math.round(layout.height * 100)} % of its height`);
          await page.keyboard.press("ArrowRight");
          if (await page.isVisible("#guess")) {
            const asked = [...parts, ["the question", "#question"]];
            assert.deepEqual(await page.evaluate(offScreen, asked), [], `${where}: its question cut off at 1024x768 at 150 %`);
            assert.deepEqual(await page.evaluate(overlapping, PANES), [], `${where}: its question at 1024x768 at 150 %`);
            await page.keyboard.press("1");
          }
        }
      }
    }));

  if (runs("projector")) test("switched on, the projector view shows the marked line at once", () =>
    withPage(PROJECTOR, async (page) => {
      for (const walk of traced) {
        const last = walk.trace.steps.length;
        for (const index of [Math.floor(last / 2), last]) {
          await openWalk(page, walk, index - 1);
          await page.check("#projector");
          const parts = [["the line about to run", ".listing:not([hidden]) .next"]];
          assert.deepEqual(await page.evaluate(offScreen, parts), [], `${walk.key}, step ${index}: the marked line, as the projector view is switched on`);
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

  if (runs("phone")) test("a phone shows each question with the boxes it offers, and no keys; after each answer, Next is on the screen", () =>
    withPage(TALL_PHONE, async (page) => {
      await load(page, "#program-step-1");
      for (const walk of walks) {
        for (const question of questionsOf(walk)) {
          const want = expectedAnswer(walk, question);
          const where = question.where;
          if (want.asked === null) {
            await setHash(page, `#${walk.key}`);
          } else {
            await setHash(page, `#${walk.key}-step-${want.asked + 1}`);
            await page.locator("#next").tap();
          }
          const picking = question.kind === "object" || question.kind === "names";
          const parts = [["the question", "#question"], ["a choice", picking ? "#frames .box.candidate" : "#choices button"]];
          assert.deepEqual(await page.evaluate(offScreen, parts), [], `${where}: on a 360 by 740 phone`);
          assert.equal(await page.locator("#guess kbd, #frames .pick").first().isVisible().catch(() => false) && !picking, false, `${where}: no key on a phone`);
          await choose(page, question, question.choices.at(-1), question.choices.length - 1, true);
          if (walk.trace) assert.deepEqual(await page.evaluate(offScreen, [["Next", "#next"], ["the verdict", "#verdict"]]), [], `${where}: after the answer on a 360 by 740 phone`);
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
        const before = (asks[key] || []).some((q) => q.kind === "builds");
        assert.equal(await opens(`#${key}`), error || before ? `#${first}` : `#${first}-step-1`, `#${key} opens its first build`);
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
      await page.uncheck("#guessing");
      await page.focus("#version");
      await page.keyboard.press("ArrowDown");
      const chosen = await page.evaluate(() => location.hash);
      assert.match(chosen, /^#01-.+-step-1$/, "↓ in the list chooses the next program");
      const key = chosen.slice(1, -"-step-1".length);
      await page.keyboard.press("ArrowRight");
      assert.equal(await page.evaluate(() => location.hash), `#${key}-step-2`, "→ after the list of programs steps");
      await page.keyboard.press("ArrowLeft");
      assert.equal(await page.evaluate(() => location.hash), `#${key}-step-1`, "← after the list of programs steps");
    }));

  if (runs("page")) test("the build choices stand apart, and the key gives each mark of data/marks.json, drawn as its data says", () =>
    withPage({}, async (page) => {
      const built = walks.find((walk) => walks.some((other) => other !== walk && versionOf(other) === versionOf(walk)));
      await openWalk(page, built);
      const gaps = await page.$$eval("#build-choices label", (labels) => labels.slice(1).map((label, i) => label.getBoundingClientRect().left - labels[i].getBoundingClientRect().right));
      assert.ok(gaps.length > 0 && gaps.every((gap) => gap >= 8), `the build choices stand ${gaps.join(", ")} px apart`);
      const key = await page.evaluate(() =>
        [...document.querySelectorAll("#key [data-mark]")].map((item) => {
          const line = item.querySelector("path.line");
          const style = line && getComputedStyle(line);
          return { mark: item.dataset.mark, text: item.textContent.replace(/\s+/g, " ").trim(), line: style && [style.strokeWidth, style.strokeDasharray, line.getAttribute("marker-end")] };
        }),
      );
      for (const [kind, mark] of [...Object.entries(marks.lines), ["null", marks.null]]) {
        const items = key.filter((item) => item.mark === kind);
        assert.equal(items.length, 1, `the key gives the mark ${kind} once`);
        assert.ok(items[0].text.includes(mark.key), `the key's words for ${kind}: ${items[0].text}`);
        const dash = !mark.dash || mark.dash === "none" ? "none" : mark.dash.split(" ").map((n) => `${n}px`).join(", ");
        assert.deepEqual(items[0].line, [`${mark.width}px`, dash, `url(#${kind}-head)`], `the key draws ${kind} as data/marks.json says`);
      }
      for (const kind of Object.keys(marks.boxes)) assert.equal(key.filter((item) => item.mark === `box-${kind}`).length, 1, `the key gives the box ${kind} once`);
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
                return [...document.querySelectorAll("#links path, #arrows marker > *")]
                  .map((path) => [path.closest("marker") ? getComputedStyle(path).fill : getComputedStyle(path).stroke, path])
                  .filter(([colour, path]) => colour !== text && !(path.closest("marker") && colour === "none"))
                  .map(([colour]) => colour);
              });
              assert.deepEqual(strokes, [], `${walk.key}, step ${index + 1}: forced colours leave these arrow colours`);
            }
            if (walk.trace) await page.keyboard.press("ArrowRight");
          }
          await assertAxeFindsNothing(page, `${view.name}, ${walk.key}`);
          // And while its first question is asked: the program's, and each build that stops,
          // which asks whether it builds; and, in the first view, each that asks about an
          // object, by its boxes.
          const [question] = questionsOf(walk);
          if (walk.error || walk === traced[0] || (question.kind === "object" && view === VIEWS[0])) {
            await openQuestion(page, walk, view.projector ? "?projector" : "");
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
          await page.check("#guessing");
          await openQuestion(page, walk);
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
        // The first walk of each kind the page draws: a copy its copy constructor makes, a
        // pointer member, a derived object, a move, a pointer, a temporary; each at the step that
        // shows its first question's answer.
        ...[
          (held) => held.madeBy?.signature && held.madeBy.kind === "copy",
          (held) => (held.members || []).some((member) => member.type === "pointer"),
          (held) => held.parts,
          (held) => held.madeBy?.kind === "move",
          (held) => held.type === "pointer",
          (held) => held.role === "temporary",
        ]
          .map((kind) => traced.find((walk) => walk.trace.steps.some((step) => step.alive.some(kind))))
          .filter((walk, position, found) => walk && found.indexOf(walk) === position)
          .map((walk) => [walk.key, `${walk.key}-step-${expectedAnswer(walk, questionsOf(walk).find((q) => q.kind !== "builds") || questionsOf(walk)[0]).shown + 1}`]),
      ].flatMap(([name, hash]) => [
        withPage(TALL_PHONE, async (page) => {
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
        withPage({ width: 1280, height: 800 }, async (page) => {
          await load(page, `?gdb#${hash}`);
          await page.screenshot({ path: screenshotPath(`${name}-1280-where-gdb-found-it.png`) });
        }),
      ]),
    ).then(() => console.log(`screenshots in ${screenshots}`)));
});

// The pages of a PDF, as its page objects count them.
function countPages(pdf) {
  return pdf.toString("latin1").match(/\/Type\s*\/Page(?![a-zA-Z])/g)?.length ?? 0;
}

// In the page, printed: the handout's title, its keys, its steps, and what in it is not as
// typed, not black on white, or a Markdown mark; the line each kind of box is drawn with.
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
  const kinds = ["object", "int", "array", "string", "view", "this", "pointer", "reference", "gone", "kept"];
  const borders = {};
  for (const box of handout.querySelectorAll(".handout-memory .box")) {
    const kind = kinds.find((each) => box.classList.contains(each));
    const style = getComputedStyle(box);
    borders[kind] ??= style.borderTopStyle;
  }
  const frame = handout.querySelector(".handout-memory .frame");
  if (frame) borders.frame = getComputedStyle(frame).borderTopStyle;
  return {
    mainShown: getComputedStyle(document.querySelector("main")).display !== "none",
    small: [...new Set(all.filter((e) => ownText(e) && e.checkVisibility() && parseFloat(getComputedStyle(e).fontSize) < 12 - 0.01).map((e) => `${e.tagName}.${e.className}: ${getComputedStyle(e).fontSize}`))],
    title: text(handout.querySelector("h2")),
    keys: handout.querySelectorAll(".handout-key").length,
    borders,
    transformed: all.filter((e) => getComputedStyle(e).textTransform !== "none").map((e) => e.tagName),
    marks: handout.textContent.includes("`") ? ["`"] : [],
    colours: all
      .filter((e) => (ownText(e) && getComputedStyle(e).color !== "rgb(0, 0, 0)") || !white(getComputedStyle(e).backgroundColor))
      .map((e) => `${e.tagName}.${e.className}: ${getComputedStyle(e).color} on ${getComputedStyle(e).backgroundColor}`),
    blocks: [...handout.querySelectorAll(".handout-step")].map((block) => {
      const memory = block.querySelector(".handout-memory") || document.createElement("div");
      const origin = memory.getBoundingClientRect();
      const boxOf = (end) => memory.querySelector(`[data-box="${end}"]`) || [...memory.querySelectorAll(".box")].find((box) => box.dataset.name === end);
      const box = (element) => ({
        kind: kinds.find((kind) => element.classList.contains(kind)),
        name: text(element.querySelector(":scope > .name")),
        type: text(element.querySelector(":scope > .type")),
        rows: [...element.querySelectorAll(".row:not(.empty)")].map(text),
        was: [...element.querySelectorAll(".was")].map(text),
        parts: [...element.querySelectorAll(":scope > .part")].map((part) => ({ text: text(part.querySelector(".part-name")), rows: [...part.querySelectorAll(".row:not(.empty)")].map(text) })),
        notes: text(element.querySelector(":scope > .note:not(.copy-of)")),
        copy: text(element.querySelector(":scope > .copy-of")),
        at: text(element.querySelector(":scope > .at")),
      });
      return {
        title: text(block.querySelector("h3")),
        says: text(block.querySelector("p")),
        code: text(block.querySelector(".handout-code")),
        whole: getComputedStyle(block).breakInside,
        frames: [...memory.querySelectorAll(".frame")].map((frame) => ({ boxes: [...frame.querySelectorAll(".box")].map(box) })),
        arrows: [...memory.querySelectorAll("path.line[data-kind]")].map((path) => {
          const numbers = path.getAttribute("d").match(/-?[\d.]+/g).map(Number);
          const style = getComputedStyle(path);
          return {
            from: path.dataset.from,
            to: path.dataset.to,
            kind: path.dataset.kind,
            start: [numbers[0] + origin.left, numbers[1] + origin.top],
            end: [numbers.at(-2) + origin.left, numbers.at(-1) + origin.top],
            fromBox: boxOf(path.dataset.from) && rectOf(boxOf(path.dataset.from)),
            toBox: boxOf(path.dataset.to) && rectOf(boxOf(path.dataset.to)),
            visible: style.stroke === "rgb(0, 0, 0)" && parseFloat(style.strokeWidth) >= 1,
            style: `${style.stroke} ${style.strokeWidth}`,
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
  // What a hidden element holds is not drawn: its texts and lines are left out.
  for (const element of document.querySelectorAll("body *:not([hidden], [hidden] *)")) {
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
  const frame = document.querySelector("#frames .frame");
  const behind = [background(memory), ...(frame ? [background(frame)] : [])];
  for (const path of [...document.querySelectorAll("#links path"), ...document.querySelectorAll("#arrows marker > *")]) {
    const style = getComputedStyle(path);
    const colour = parse(path.closest("marker") ? (style.fill === "none" ? style.stroke : style.fill) : style.stroke);
    for (const colourBehind of behind) {
      const value = ratio(colour, colourBehind);
      if (value < 3) problems.push(`${path.closest("marker")?.id || path.getAttribute("class")} line: ${value.toFixed(2)}`);
    }
  }
  return problems;
}
