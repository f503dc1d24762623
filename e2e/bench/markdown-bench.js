// Skill document rendering in the real window (not a test): large and hostile SKILL.md documents
// in an agent's skill folder, each opened in the detail page. Each is timed from the click on its
// card to the frame that shows the document's first screen, then from a scroll to the end to the
// frame that shows its last block (in the view, in a section that the web view no longer skips) (a closing paragraph added to every document), and from the
// click until the whole document is rendered in the page; the longest frame interval over all of
// it says how long the window did not answer. Target: a 1 MB document's first screen, and its end
// after a scroll there, each in under 1 s. Run through scripts/bench-markdown (Xvfb and a session
// bus).
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freshHome, sleep, startApp, waitUntil } from '../tests/harness.js';

const MB = 1024 * 1024;
const TARGET_MS = 1000;
// A document still not whole after this long is reported as such.
const LIMIT_MS = 150000;
const RUNS = Number(process.env.QUILLMERE_BENCH_RUNS ?? 3);
const repeatTo = (size, piece) => piece.repeat(Math.ceil(size / piece.length)).slice(0, size);

const section = [
  '## Step',
  '',
  'Read the *input* with **care**, call `tool --flag` and see [the guide](https://example.com/guide) or <https://example.com>.',
  'A second line of the same paragraph, with an image ![logo](images/logo.png) inside.',
  '',
  '- first item',
  '- second item with `code`',
  '  1. nested ordered',
  '',
  '> A quoted note',
  '> over two lines.',
  '',
  '```ts',
  'export function run(input: string): number {',
  '  return input.length; // counted',
  '}',
  '```',
  '',
].join('\n');

const DOCUMENTS = [
  ['a 1 MB skill document', repeatTo(MB, section)],
  ['a 1 MB code block', '```ts\n' + 'export const value = compute(input, 42); // noted\n'.repeat(MB / 50) + '```\n'],
  ['1 MB of plain prose', repeatTo(MB, 'Plain words of a long skill document, one sentence after another.\n')],
  ['80 KB of "["', '['.repeat(80 * 1024)],
  ['20,000 nested ">"', '>'.repeat(20000) + ' deep'],
  ['10,000 nested list markers', '- '.repeat(10000) + 'deep'],
];
const LAST = 'The last block of the benchmark document';

// Clicks the card and resolves with: the time to the frame showing the document's first screen;
// from then, the time of a scroll to the end until the frame showing the last block; the time
// from the click until the whole document is rendered (every section in the page); the longest
// interval between two frames over all of it; and what one layout of the whole document costs.
const timeOpen = (driver, name) =>
  driver.executeAsyncScript(
    `
    const [name, last, limit, done] = arguments;
    const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === name);
    if (!card) return done(null);
    const start = performance.now();
    const result = { first: -1, end: -1, whole: -1, longest: 0, layout: 0, sections: 0 };
    let previous = start;
    let finished = false;
    const frame = () => {
      const now = performance.now();
      result.longest = Math.max(result.longest, now - previous);
      previous = now;
      if (!finished) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const painted = (from, then) => requestAnimationFrame(() => setTimeout(() => then(performance.now() - from), 0));
    const markdown = () => document.querySelector('.skill-detail .skill-markdown');
    const scroller = (element) => {
      for (let node = element.parentElement; node; node = node.parentElement) {
        const overflow = getComputedStyle(node).overflowY;
        if (overflow === 'auto' || overflow === 'scroll') return node;
      }
      return document.scrollingElement;
    };
    const finish = () => {
      if (finished) return;
      finished = true;
      const root = markdown();
      if (root) {
        const before = performance.now();
        root.style.paddingRight = '1px';
        void root.offsetHeight;
        result.layout = performance.now() - before;
        root.style.paddingRight = '';
        result.sections = root.querySelectorAll('.skill-markdown__section').length;
      }
      done(result);
    };
    // Whole: no section waits for its content any more.
    const waitWhole = () => {
      const root = markdown();
      if (root.querySelector('.skill-markdown__section:empty')) return setTimeout(waitWhole, 10);
      result.whole = performance.now() - start;
      finish();
    };
    // The end: scrolled to the bottom (again each frame, as estimated heights become real ones)
    // until the last block is rendered inside the view, then its frame.
    const scrollToEnd = () => {
      const root = markdown();
      const view = scroller(root);
      const scrolled = performance.now();
      const check = () => {
        view.scrollTop = view.scrollHeight;
        const block = root.lastElementChild?.lastElementChild;
        const box = view.getBoundingClientRect();
        const rect = block?.getBoundingClientRect();
        // A section the web view still skips has its height but shows nothing yet.
        const shown = block && skipped.get(block.parentElement) !== true;
        if (block?.textContent === last && shown && rect.height > 0 && rect.bottom > box.top && rect.top < box.bottom) {
          painted(scrolled, (ms) => {
            result.end = ms;
            waitWhole();
          });
        } else requestAnimationFrame(check);
      };
      check();
    };
    // Whether the web view skips each section (content-visibility), as it last said.
    const skipped = new Map();
    let watched = false;
    const observer = new MutationObserver(() => {
      const root = markdown();
      if (root && !watched && root.firstElementChild) {
        watched = true;
        for (const section of root.children) section.addEventListener('contentvisibilityautostatechange', (event) => skipped.set(section, event.skipped));
      }
      if (!root || !root.querySelector('.skill-markdown__section > *')) return;
      observer.disconnect();
      painted(start, (ms) => {
        result.first = ms;
        scrollToEnd();
      });
    });
    observer.observe(document.body, { childList: true, subtree: true });
    // A document that never gets there (a notice in its place, or endless work) is reported with
    // what the document ends in.
    setTimeout(() => {
      if (finished) return;
      const tail = markdown()?.lastElementChild?.lastElementChild;
      result.tail = tail ? tail.tagName + ' ' + tail.textContent.slice(0, 80) : 'nothing';
      finish();
    }, limit);
    card.click();
    `,
    name,
    LAST,
    LIMIT_MS,
  );

const home = freshHome();
const skills = path.join(home.env.HOME, '.claude', 'skills');
DOCUMENTS.forEach(([title, body], index) => {
  const name = `bench-doc-${index}`;
  mkdirSync(path.join(skills, name), { recursive: true });
  writeFileSync(path.join(skills, name, 'SKILL.md'), `---\nname: ${name}\ndescription: ${title}\n---\n${body}\n\n${LAST}\n`);
});

let app;
let missed = false;
try {
  app = await startApp(home, { binary: process.env.QUILLMERE_BIN });
  const { driver } = app;
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.layout') && !document.getElementById('boot-overlay');`),
    30000,
    'the main layout',
  );
  await driver.manage().setTimeouts({ script: 300000 });
  const openScope = () =>
    driver.executeScript(
      `const item = [...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === 'Claude Code');
       if (!item) return false; item.click(); return document.querySelectorAll('.skill-card').length === arguments[0];`,
      DOCUMENTS.length,
    );
  for (const [index, [title]] of DOCUMENTS.entries()) {
    const runs = [];
    for (let run = 0; run < RUNS; run += 1) {
      await waitUntil(openScope, 60000, 'the cards of the agent');
      await sleep(500);
      const result = await timeOpen(driver, `bench-doc-${index}`);
      if (!result) throw new Error(`no card for ${title}`);
      runs.push(result);
      await driver.executeScript(`document.querySelector('.skill-detail-page .ui-dialog__close, .skill-detail .ui-dialog__close')?.click();`);
      await driver.navigate().refresh();
      await sleep(1000);
    }
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const list = (key) => runs.map((r) => r[key].toFixed(0)).join(' / ');
    const met = runs.every((r) => r.first >= 0 && r.first < TARGET_MS && r.end >= 0 && r.end < TARGET_MS);
    const tails = runs.filter((r) => r.tail).map((r) => r.tail);
    if (tails.length) console.log(`${title}: not there after ${LIMIT_MS} ms; the document ended in: ${tails.join(' | ')}`);
    if (index === 0 && !met) missed = true;
    console.log(
      `${title.padEnd(28)} first screen ${list('first')} ms (median ${median(runs.map((r) => r.first)).toFixed(0)}); ` +
        `scroll to the end ${list('end')} ms (median ${median(runs.map((r) => r.end)).toFixed(0)}) (${met ? 'under 1 s' : 'OVER 1 s'}); ` +
        `whole document rendered ${list('whole')} ms; longest frame ${list('longest')} ms; ` +
        `${runs[0].sections} sections; one layout of the whole ${list('layout')} ms`,
    );
  }
} finally {
  await app?.close();
  home.cleanup();
}
process.exitCode = missed ? 1 : 0;
