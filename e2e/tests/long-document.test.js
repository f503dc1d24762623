// A long skill document in the real window: its sections and the parts of its long blocks are
// laid out only near the view, yet the page shows it whole when scrolled to the end, and a
// selection over the parts of a long code block or paragraph gives the same text as the block
// would whole.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { freshHome, startApp, waitUntil } from './harness.js';

const CODE = Array.from({ length: 1500 }, (_, i) => `line ${i} of the code = value(${i});`).join('\n');
const PROSE = Array.from({ length: 800 }, (_, i) => `Plain words of line ${i} in a long paragraph`).join('\n');
const LAST = 'The last paragraph of the document';
const BODY =
  '# Long\n\n' +
  Array.from({ length: 300 }, (_, i) => `## Part ${i}\n\nSome *words* here.\n`).join('\n') +
  '\n```\n' +
  CODE +
  '\n```\n\n' +
  PROSE +
  `\n\n${LAST}\n`;

let home;
let app;

before(async () => {
  home = freshHome();
  const folder = path.join(home.env.HOME, '.claude', 'skills', 'long-doc');
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'SKILL.md'), `---\nname: long-doc\ndescription: a long document\n---\n${BODY}`);
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  home?.cleanup();
});

test('a long document is whole when scrolled to its end, and copies its cut blocks as one text', { timeout: 120000 }, async () => {
  const { driver } = app;
  await waitUntil(
    () =>
      driver.executeScript(
        `const item = [...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === 'Claude Code');
         if (!item) return false; item.click(); return document.querySelectorAll('.skill-card').length === 1;`,
      ),
    30000,
    'the card',
  );
  await driver.executeScript(`document.querySelector('.skill-card').click();`);
  await waitUntil(
    () => driver.executeScript(`return !!document.querySelector('.skill-detail .skill-markdown__section > *');`),
    30000,
    'the first screen',
  );
  // The engine must skip the layout of what is off the view, or the document costs it whole.
  assert.equal(
    await driver.executeScript(`return getComputedStyle(document.querySelector('.skill-detail .skill-markdown__section')).contentVisibility;`),
    'auto',
  );

  // Scrolled to the bottom (again as estimated heights become real ones), the last block shows.
  await waitUntil(
    () =>
      driver.executeScript(
        `const root = document.querySelector('.skill-detail .skill-markdown');
         let view = root.parentElement;
         while (view && !/auto|scroll/.test(getComputedStyle(view).overflowY)) view = view.parentElement;
         view.scrollTop = view.scrollHeight;
         const block = root.lastElementChild.lastElementChild;
         const box = view.getBoundingClientRect();
         const rect = block?.getBoundingClientRect();
         return block?.textContent === arguments[0] && rect.height > 0 && rect.bottom > box.top && rect.top < box.bottom;`,
        LAST,
      ),
    30000,
    'the last block in view',
  );
  await waitUntil(
    () => driver.executeScript(`return !document.querySelector('.skill-detail .skill-markdown__section:empty');`),
    60000,
    'the whole document',
  );

  // Selections as the page copies them, against the same text in one uncut block beside it.
  const selected = await driver.executeScript(
    `const root = document.querySelector('.skill-detail .skill-markdown');
     const selection = getSelection();
     const text = (start, startOffset, end, endOffset) => {
       const range = document.createRange();
       range.setStart(start, startOffset);
       range.setEnd(end, endOffset);
       selection.removeAllRanges();
       selection.addRange(range);
       return selection.toString();
     };
     const whole = (node) => text(node, 0, node, node.childNodes.length);
     const code = root.querySelector('pre > code');
     const codeParts = code.querySelectorAll('.skill-markdown__part');
     const paragraph = [...root.querySelectorAll('p')].find((p) => p.querySelector('.skill-markdown__part'));
     const proseParts = paragraph.querySelectorAll('.skill-markdown__part');
     const reference = document.createElement('div');
     reference.innerHTML = '<pre><code></code></pre><p></p>';
     reference.querySelector('code').textContent = arguments[0];
     reference.querySelector('p').textContent = arguments[1];
     root.append(reference);
     const result = {
       // Sections far above the view are not laid out, yet they are selected and copied.
       all: whole(root).slice(0, 40),
       codeParts: codeParts.length,
       proseParts: proseParts.length,
       code: whole(code),
       codeAcross: text(codeParts[0].firstChild, 10, codeParts[2].firstChild, 5),
       codeAcrossAt: [10, codeParts[0].textContent.length + codeParts[1].textContent.length + 5],
       prose: whole(paragraph),
       proseAcross: text(proseParts[0].firstChild, 3, proseParts[2].firstChild, 7),
       proseAcrossAt: [3, proseParts[0].textContent.length + 1 + proseParts[1].textContent.length + 1 + 7],
       codeReference: whole(reference.querySelector('code')),
       proseReference: whole(reference.querySelector('p')),
     };
     const referenceText = reference.querySelector('p').firstChild;
     result.proseAcrossReference = text(referenceText, result.proseAcrossAt[0], referenceText, result.proseAcrossAt[1]);
     reference.remove();
     selection.removeAllRanges();
     return result;`,
    CODE,
    PROSE,
  );
  assert.ok(selected.codeParts > 3 && selected.proseParts > 3, `parts: ${selected.codeParts} of code, ${selected.proseParts} of prose`);
  assert.match(selected.all, /^Long\s+Part 0\s+Some words here\.\s+Part 1/);
  assert.equal(selected.code, CODE);
  assert.equal(selected.code, selected.codeReference);
  assert.equal(selected.codeAcross, CODE.slice(...selected.codeAcrossAt));
  assert.equal(selected.prose, selected.proseReference);
  assert.equal(selected.proseAcross, selected.proseAcrossReference);
});
