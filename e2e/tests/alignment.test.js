// Layout as a designer checks it, measured in the real window: a skill's document shows list
// markers and quotes and can be selected, the image zoom bar keeps its buttons in place, cards side
// by side are of one height, target dialogs show agent logos, the account menu opens right above
// its entry, the settings title and shortcut fields line up, the import dialog's first step fits,
// the Japanese project tab is whole, and the quick-import window has its edge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { signInWithCode, startCloudStandIn } from './cloud.js';
import {
  cardNames,
  freshHome,
  invokeFromPage,
  openDetailEntry,
  startApp,
  waitForMainLayout,
  waitUntil,
  windowHandles,
  writeText,
  present,
} from './harness.js';

const here = path.dirname(new URL(import.meta.url).pathname);
const PICTURE = path.resolve(here, '../../tests/platform/ocr_fixtures/install-command.png');

let standIn;
let home;
let app;

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  const h = home.env.HOME;
  const library = path.join(h, '.agents', 'skills', 'pdf-tools');
  writeText(
    path.join(library, 'SKILL.md'),
    '---\nname: pdf-tools\ndescription: Read, split and merge PDF files with page ranges and bookmarks kept for every chapter\n---\n' +
      '# PDF tools\n\nSplit and merge files.\n\n## Use\n\n- one\n- two\n\n1. first\n\n> Keep the original.\n\n```python\nprint("split")\n```\n',
  );
  writeText(path.join(library, 'split.py'), 'print("split")\n');
  fs.copyFileSync(PICTURE, path.join(library, 'diagram.png'));
  fs.mkdirSync(path.join(h, '.claude', 'skills'), { recursive: true });
  fs.symlinkSync(library, path.join(h, '.claude', 'skills', 'pdf-tools'));
  writeText(path.join(h, '.claude', 'skills', 'notes', 'SKILL.md'), '---\nname: notes\ndescription: Notes\n---\nbody\n');
  app = await startApp(home);
  await waitForMainLayout(app.driver);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

const rect = (driver, selector) =>
  driver.executeScript(`return document.querySelector(arguments[0])?.getBoundingClientRect().toJSON() ?? null;`, selector);

async function openAgent(driver) {
  await waitUntil(
    () =>
      driver.executeScript(
        `const e = [...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === 'Claude Code'); e?.click(); return !!e;`,
      ),
    30000,
    'the agent entry',
  );
  await waitUntil(async () => (await cardNames(driver)).length === 2, 30000, 'the two cards');
}

test('cards side by side are of one height; the target dialog shows the agent logo', async () => {
  const { driver } = app;
  await openAgent(driver);
  const cards = await driver.executeScript(
    `return [...document.querySelectorAll('.skill-card')].map((c) => ({ top: c.getBoundingClientRect().top, height: c.getBoundingClientRect().height, footer: c.querySelector('.skill-card__footer').getBoundingClientRect().top }));`,
  );
  assert.equal(cards[0].top, cards[1].top, 'the two cards share a row');
  assert.equal(cards[0].height, cards[1].height, 'equal heights');
  assert.equal(cards[0].footer, cards[1].footer, 'footers on one line');

  await driver.executeScript(
    `[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('notes')).querySelector('.skill-actions-menu__trigger').click();`,
  );
  await waitUntil(() => present(driver, '.skill-actions-menu__item'), 10000, 'the card menu');
  await driver.executeScript(`[...document.querySelectorAll('.skill-actions-menu__item')].find((e) => e.textContent === '安装到其他工具').click();`);
  await waitUntil(() => present(driver, '.agent-target-dialog__icon'), 10000, 'the target dialog');
  assert.match(await driver.executeScript(`return document.querySelector('.agent-target-dialog__icon img')?.src ?? '';`), /^data:image\/svg\+xml/);
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitUntil(async () => !(await present(driver, '.agent-target-dialog')), 10000, 'the dialog to close');
});

test('the document shows markers, quotes and spacing and can be selected; the zoom bar holds still', async () => {
  const { driver } = app;
  await driver.executeScript(`[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('pdf-tools')).click();`);
  await waitUntil(() => present(driver, '.skill-markdown pre'), 15000, 'the rendered document');
  const looks = await driver.executeScript(`
    const style = (s) => getComputedStyle(document.querySelector(s));
    return {
      bullets: style('.skill-markdown ul').listStyleType, numbers: style('.skill-markdown ol').listStyleType,
      inset: parseFloat(style('.skill-markdown ul').paddingLeft), quote: parseFloat(style('.skill-markdown blockquote').borderLeftWidth),
      headingGap: parseFloat(style('.skill-markdown h2').marginTop), paragraphGap: parseFloat(style('.skill-markdown p').marginBottom),
      select: ['.skill-markdown p', '.skill-markdown pre code', '.skill-markdown li'].map((s) => style(s).webkitUserSelect),
      chrome: style('.skill-detail__title').webkitUserSelect,
    };`);
  assert.deepEqual(
    { ...looks, inset: looks.inset > 0, quote: looks.quote > 0, headingGap: looks.headingGap > 0, paragraphGap: looks.paragraphGap > 0 },
    {
      bullets: 'disc',
      numbers: 'decimal',
      inset: true,
      quote: true,
      headingGap: true,
      paragraphGap: true,
      select: ['text', 'text', 'text'],
      chrome: 'none',
    },
  );
  // A double click selects a word of the document, as in any reader.
  await driver
    .actions()
    .doubleClick(await driver.findElement(By.css('.skill-markdown pre code')))
    .perform();
  await waitUntil(async () => (await driver.executeScript('return getSelection().toString().trim();')) !== '', 5000, 'a selected word');

  await driver.executeScript(`[...document.querySelectorAll('.skill-detail__nav-item')].find((e) => e.textContent.includes('文件目录')).click();`);
  await openDetailEntry(driver, 'split.py');
  await waitUntil(() => present(driver, '.skill-detail__text'), 10000, 'the file text');
  assert.equal(await driver.executeScript(`return getComputedStyle(document.querySelector('.skill-detail__text')).webkitUserSelect;`), 'text');
  await driver.findElement(By.css('.skill-detail__back')).click();

  await openDetailEntry(driver, 'diagram.png');
  await waitUntil(
    () => driver.executeScript(`return document.querySelector('.skill-detail__image-area img')?.complete === true;`),
    10000,
    'the image',
  );
  const buttons = () =>
    driver.executeScript(`return [...document.querySelectorAll('.skill-detail__zoom button')].map((b) => b.getBoundingClientRect().toJSON());`);
  const first = await buttons();
  for (const b of first) assert.ok(b.height >= 28 && b.width >= 28, `a zoom button of ${b.width} × ${b.height}`);
  const percent = () => driver.executeScript(`return document.querySelector('.skill-detail__zoom button:nth-child(2)').textContent;`);
  const before = await percent();
  for (let i = 0; i < 3; i++) await driver.findElement(By.css('.skill-detail__zoom button:last-child')).click();
  await waitUntil(async () => (await percent()) !== before, 5000, 'the zoom to change');
  const later = await buttons();
  assert.deepEqual(
    later.map((b) => b.left),
    first.map((b) => b.left),
    `the buttons move from ${before} to ${await percent()}`,
  );
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitUntil(async () => !(await present(driver, '.skill-detail')), 10000, 'the detail to close');
});

test('the account menu opens right above its entry; settings title and shortcut fields line up; the import dialog fits', async () => {
  const { driver } = app;
  await signInWithCode(driver, '13800138000', '用户8000');
  await driver.findElement(By.css('.account-menu__trigger')).click();
  await waitUntil(() => present(driver, '.account-menu__menu'), 10000, 'the account menu');
  const [menu, trigger] = [await rect(driver, '.account-menu__menu'), await rect(driver, '.account-menu__trigger')];
  const gap = trigger.top - menu.bottom;
  assert.ok(gap >= 0 && gap <= 16, `the menu ends ${gap} px above its entry`);

  await driver.executeScript(`[...document.querySelectorAll('.account-menu__item')].find((e) => e.textContent === '设置').click();`);
  await waitUntil(() => present(driver, '.settings-capture-shortcut__input'), 10000, 'the settings page');
  const layout = await driver.executeScript(`
    const r = (e) => e.getBoundingClientRect();
    return { title: r(document.querySelector('.settings-page .page-header__title')).left, eyebrow: r(document.querySelector('.settings-page .page-header__eyebrow')).left,
             fields: [...document.querySelectorAll('.settings-capture-shortcut__input')].map((e) => [r(e).left, r(e).width]) };`);
  assert.equal(layout.title, layout.eyebrow, 'the title starts where its eyebrow does');
  assert.equal(layout.fields.length, 2);
  assert.deepEqual(layout.fields[0], layout.fields[1], 'the two shortcut fields');

  await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
  await waitUntil(() => present(driver, '[data-testid="space-import-button"]'), 20000, 'the import button');
  await driver.findElement(By.css('[data-testid="space-import-button"]')).click();
  await waitUntil(() => present(driver, '.skill-import .skill-import__dropzone'), 10000, 'the import dialog');
  const body = await driver.executeScript(
    `const b = document.querySelector('.skill-import .ui-dialog__body'); return [b.scrollHeight, b.clientHeight];`,
  );
  assert.ok(body[0] <= body[1], `the first step is ${body[0] - body[1]} px taller than its body`);
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitUntil(async () => !(await present(driver, '.skill-import')), 10000, 'the import dialog to close');
});

test('in Japanese the project tab is whole; the quick-import window has its edge and a one-line collect button', async () => {
  const { driver } = app;
  await driver.executeScript(`
    const stored = JSON.parse(localStorage.getItem('orvane-settings') || 'null') || { state: {}, version: 0 };
    stored.state.locale = 'ja-JP';
    localStorage.setItem('orvane-settings', JSON.stringify(stored));
    Storage.prototype.setItem = () => {};
    location.reload();`);
  await waitUntil(
    async () => {
      try {
        return await driver.executeScript(
          `return document.documentElement.lang === 'ja-JP' && !!document.querySelector('.sidebar__scope-header .segmented-pill__option-label');`,
        );
      } catch {
        return false;
      }
    },
    30000,
    'the page in Japanese',
  );
  const labels = await driver.executeScript(
    `return [...document.querySelectorAll('.sidebar__scope-header .segmented-pill__option-label')].map((e) => [e.textContent, e.scrollWidth, e.clientWidth]);`,
  );
  assert.ok(
    labels.some(([text]) => text === 'プロジェクト'),
    JSON.stringify(labels),
  );
  for (const [text, scroll, client] of labels) assert.ok(scroll <= client, `"${text}" needs ${scroll} px of ${client}`);

  // The capture view's surface and a row as narrow as the window can make it, in the window's
  // own style sheet.
  const { main, quick } = await windowHandles(driver);
  await invokeFromPage(driver, 'link_input_open');
  await driver.switchTo().window(quick);
  try {
    await waitUntil(() => present(driver, '.quick-import'), 15000, 'the quick-import page');
    const measured = await driver.executeScript(`
      const frame = document.createElement('div');
      frame.className = 'quick-import';
      frame.style.width = '220px';
      frame.innerHTML = '<ul class="quick-import__rows"><li class="quick-import__row"><span class="quick-import__glyph">P</span>' +
        '<span class="quick-import__row-text"><b>a-skill-with-a-long-name</b><span>owner/repository/with/a/long/path</span></span>' +
        '<button type="button" class="quick-import__collect">采集</button></li></ul>';
      document.body.append(frame);
      const button = frame.querySelector('button');
      const out = { border: getComputedStyle(frame).borderTopWidth, height: button.getBoundingClientRect().height, line: parseFloat(getComputedStyle(button).lineHeight) };
      frame.remove();
      return out;`);
    assert.equal(measured.border, '1px');
    assert.ok(measured.height < measured.line * 2, `the collect button is ${measured.height} px high`);
  } finally {
    await driver.switchTo().window(main);
  }
});
