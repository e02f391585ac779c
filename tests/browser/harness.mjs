// Opens the step-through page in a real browser and reads back what it shows, for
// steps.test.mjs. The page is doc/steps.html, or STEPS_PAGE (the figures preset passes the one
// it has just drawn from the trace); screenshots go to STEPS_SCREENSHOTS, or build/steps/.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createRequire } from "node:module";
import puppeteer from "puppeteer-core";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const pagePath = resolve(process.env.STEPS_PAGE || resolve(root, "doc/steps.html"));
export const pageUrl = pathToFileURL(pagePath).href;
export const screenshots = resolve(process.env.STEPS_SCREENSHOTS || resolve(root, "build/steps"));
export const mainSource = readFileSync(resolve(root, "main.cpp"), "utf8").split("\n");

// The trace the page was drawn from, as the generator embedded it.
export function readTrace() {
  const html = readFileSync(pagePath, "utf8");
  const found = /<script type="application\/json" id="trace">(.*?)<\/script>/s.exec(html);
  if (!found) throw new Error(`${pagePath} holds no trace`);
  return JSON.parse(found[1].replaceAll("<\\/", "</"));
}

// The browser the environment names (GitHub's runners set CHROME_BIN), else Debian's.
function browserPath() {
  const named = process.env.CHROME_PATH || process.env.CHROME_BIN;
  if (named) return named;
  for (const candidate of ["chromium-headless-shell", "chromium", "google-chrome"]) {
    try {
      return execFileSync("which", [candidate], { encoding: "utf8" }).trim();
    } catch {
      // not on PATH; try the next
    }
  }
  throw new Error("no Chromium found: install chromium-headless-shell, or set CHROME_PATH");
}

export function launch() {
  return puppeteer.launch({
    executablePath: browserPath(),
    headless: true,
    pipe: true,
    // Chromium's sandbox refuses to start as root, and only then is it turned off.
    args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
  });
}

// A page that records every request for anything but the page's own file, and every script
// error or console error (a blocked request shows as one).
export async function openPage(browser, { width = 1280, height = 800, scheme = "light" } = {}) {
  const page = await browser.newPage();
  const problems = [];
  const own = new URL(pageUrl);
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.protocol !== own.protocol || url.pathname !== own.pathname) {
      problems.push(`request for ${request.url()}`);
    }
  });
  page.on("pageerror", (error) => problems.push(`script error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  await page.setViewport({ width, height });
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
  return { page, problems };
}

export async function load(page, hash = "") {
  await page.goto("about:blank");
  await page.goto(pageUrl + hash, { waitUntil: "load" });
}

// What the page shows of the current step, read from the page as a reader sees it.
export function shown(page) {
  return page.evaluate(() => {
    const text = (element) => (element ? element.textContent : null);
    const listings = [...document.querySelectorAll(".listing")].filter((l) => !l.hidden);
    const next = listings.length === 1 ? listings[0].querySelectorAll(".next") : [];
    const output = document.getElementById("output");
    return {
      hash: location.hash,
      counter: text(document.getElementById("counter")),
      listings: listings.map((listing) => listing.id),
      lines: [...next].map((line) => ({
        number: Number(line.id.split("-line-")[1]),
        code: text(line.querySelector("code")),
      })),
      says: text(document.getElementById("says")),
      frames: [...document.querySelectorAll("#frames .frame")].map((frame) => ({
        title: text(frame.querySelector("h3")),
        boxes: [...frame.querySelectorAll(".box")].map((box) => ({
          name: text(box.querySelector(".name")),
          val: text(box.querySelector(".val")),
          was: text(box.querySelector(".was")),
          note: text(box.querySelector(".note")),
        })),
      })),
      output: output.classList.contains("empty") ? "" : output.textContent,
      arrows: [...document.querySelectorAll("#links path")].map((path) => path.getAttribute("d")),
      checked: [...document.querySelectorAll("input[name=version]")]
        .filter((input) => input.checked)
        .map((input) => input.value),
    };
  });
}

// The same, as the trace says the page must show it.
export function expected(version, index) {
  const step = version.steps[index];
  const count = version.steps.length;
  const boxes = (frame) => [
    ...(frame.this
      ? [{ name: "this", val: null, was: null, note: `points at ${frame.this}` }]
      : []),
    ...frame.objects.map((held) => ({
      name: held.name,
      val: held.nameFor ? null : `val = ${held.val}`,
      was: held.was === undefined ? null : `it was ${held.was}`,
      note: held.nameFor
        ? `another name for ${held.nameFor}`
        : held.copyOf
          ? `a copy of ${held.copyOf}`
          : null,
    })),
  ];
  const arrows = step.frames.flatMap((frame) => [
    ...(frame.this ? [frame.this] : []),
    ...frame.objects.filter((held) => held.nameFor || held.copyOf),
  ]);
  return {
    hash: `#${version.hash}${index + 1}`,
    counter: `Step ${index + 1} of ${count}`,
    listings: [`listing-${version.key}`],
    line: step.line,
    says: `Step ${index + 1} of ${count}, ${version.label}: ${step.says.replaceAll("`", "")}`,
    frames: step.frames.map((frame) => ({
      title: `${frame.function}'s frame`,
      boxes: boxes(frame),
    })),
    output: step.output,
    arrows: arrows.length,
    checked: [version.key],
  };
}

export function axeSource() {
  return readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
}

export function screenshotPath(name) {
  mkdirSync(screenshots, { recursive: true });
  return resolve(screenshots, name);
}
