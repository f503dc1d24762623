// Skill document rendering in the real window (not a test): large and hostile SKILL.md documents
// in an agent's skill folder, each opened in the detail page. Each is timed from the click on its
// card to the frame that shows the document's last block (a closing paragraph added to every
// document), and to the frame that first shows the start of the document; the longest frame
// interval while the document fills in says how long the window did not answer. Target: the whole
// 1 MB document in under 1 s. Run through scripts/bench-markdown (Xvfb and a session bus).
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

// Clicks the card and resolves with the times until the frames showing the document's start and
// its last block, and the longest interval between two frames in between.
const timeOpen = (driver, name) =>
  driver.executeAsyncScript(
    `
    const [name, last, , done] = arguments;
    const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === name);
    if (!card) return done(null);
    const start = performance.now();
    let first = 0;
    let longest = 0;
    let previous = start;
    let finished = false;
    let steps = 0;
    let children = 0;
    const frame = () => {
      const now = performance.now();
      longest = Math.max(longest, now - previous);
      previous = now;
      if (!finished) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const painted = (then) => requestAnimationFrame(() => setTimeout(() => then(performance.now() - start), 0));
    const observer = new MutationObserver(() => {
      const markdown = document.querySelector('.skill-detail .skill-markdown');
      if (!markdown) return;
      if (markdown.childNodes.length !== children) {
        children = markdown.childNodes.length;
        steps += 1;
      }
      if (!first && markdown.firstElementChild) {
        first = -1;
        painted((ms) => (first = ms));
      }
      if (markdown.lastElementChild?.textContent !== last) return;
      observer.disconnect();
      painted((ms) => {
        finished = true;
        // What one layout of the whole document costs, for comparison with the steps.
        const before = performance.now();
        markdown.style.paddingRight = '1px';
        void markdown.offsetHeight;
        const layout = performance.now() - before;
        markdown.style.paddingRight = '';
        done({ first, whole: ms, longest, steps, layout });
      });
    });
    observer.observe(document.body, { childList: true, subtree: true });
    // A document that never shows its last block (a notice in its place, or endless work) is
    // reported with what the document ends in.
    setTimeout(() => {
      if (finished) return;
      finished = true;
      observer.disconnect();
      const tail = document.querySelector('.skill-detail .skill-markdown')?.lastElementChild;
      done({ first, whole: -1, longest, steps, layout: 0, tail: tail ? tail.tagName + ' ' + tail.textContent.slice(0, 80) : 'nothing' });
    }, arguments[2]);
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
    const wholes = runs.map((r) => r.whole);
    const verdict = wholes.every((ms) => ms >= 0 && ms < TARGET_MS) ? 'under 1 s' : 'OVER 1 s';
    const tails = runs.filter((r) => r.tail).map((r) => r.tail);
    if (tails.length) console.log(`${title}: not whole after ${LIMIT_MS} ms; the document ended in: ${tails.join(' | ')}`);
    if (index === 0 && verdict !== 'under 1 s') missed = true;
    console.log(
      `${title.padEnd(28)} whole document ${wholes.map((ms) => ms.toFixed(0)).join(' / ')} ms (${verdict}); ` +
        `start shown ${runs.map((r) => r.first.toFixed(0)).join(' / ')} ms; longest frame ${runs.map((r) => r.longest.toFixed(0)).join(' / ')} ms; ` +
        `${runs.map((r) => r.steps).join(' / ')} steps; one layout of the whole ${runs.map((r) => r.layout.toFixed(0)).join(' / ')} ms`,
    );
  }
} finally {
  await app?.close();
  home.cleanup();
}
process.exitCode = missed ? 1 : 0;
