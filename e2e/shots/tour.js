// A tour of the main window's pages and dialogs in each of the four languages, every screenshot in
// both themes (NAME-LOCALE-light.png and NAME-LOCALE-dark.png): the device page's views, a card's
// menu, the target, information and scan-issue dialogs, the detail page with a rich document, a
// text file and an image, the account menu, the settings page, the personal and team spaces with
// the member dialog and the invitation poster, the import dialog and the link bar.
// Not a test: run through scripts/screenshots, which provides the X server and the session bus.
import './both-themes.js';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { control, signInWithCode, startCloudStandIn } from '../tests/cloud.js';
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
} from '../tests/harness.js';
import { apiSession, seedSkill } from '../tests/spaceSeed.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const PICTURE = path.resolve(here, '../../tests/platform/ocr_fixtures/install-command.png');
const DICTIONARIES = path.resolve(here, '../../frontend/src/i18n/dictionaries');
const SHOTS = path.resolve(process.argv[2] ?? 'shots');
const LOCALES = (process.env.TOUR_LOCALES ?? 'zh-CN,en-US,ja-JP,ko-KR').split(',');
fs.mkdirSync(SHOTS, { recursive: true });

// The dictionary texts of one language, read from the source files as the page's are.
function dictionary(locale) {
  const texts = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name === `${locale}.ts`) {
        for (const [, key, value] of fs.readFileSync(file, 'utf8').matchAll(/'([\w.]+)':\s*'((?:[^'\\]|\\.)*)'/g))
          texts.set(key, value.replace(/\\(.)/g, '$1'));
      }
    }
  };
  walk(DICTIONARIES);
  return (key) => {
    const text = texts.get(key);
    if (text === undefined) throw new Error(`no text ${key} in ${locale}`);
    return text;
  };
}

const DOCUMENT = `---
name: pdf-tools
description: Read, split and merge PDF files, with page ranges and bookmarks kept 📄
---
# PDF tools

Split, merge and read PDF files from the command line. Works with **large** files and keeps
*bookmarks* where it can. See [the guide](https://example.com/guide) 🚀.

## When to use

- Splitting a long report into chapters
- Merging scanned pages
  - in the order given
  - or sorted by name
- Reading the text of a page

1. Check the file opens
2. Pick the pages
3. Run \`split.py\` with the range

> Keep the original file: the tools write new files and never change the source.
>
> A second paragraph of the quote.

### Example

\`\`\`python
from pypdf import PdfReader

def pages(path: str) -> int:
    # Count the pages of a document
    return len(PdfReader(path).pages)
\`\`\`

---

Inline \`code\` stays in the line. The end.
`;

async function shoot(driver, name, locale) {
  // Fonts and entrance motions settle before the picture is taken.
  await driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => setTimeout(done, 400));`);
  fs.writeFileSync(path.join(SHOTS, `${name}-${locale}-light.png`), await driver.takeScreenshot(), 'base64');
  console.log(`  ${name}-${locale}`);
}

const present = (driver, selector) => driver.executeScript(`return !!document.querySelector(arguments[0]);`, selector);
const waitFor = (driver, selector, what = selector, ms = 15000) => waitUntil(() => present(driver, selector), ms, what);
const waitGone = (driver, selector, what = selector, ms = 15000) => waitUntil(async () => !(await present(driver, selector)), ms, what);

// Clicks the first element matching `selector` whose text is `text` (any when text is null).
async function clickText(driver, selector, text) {
  await waitUntil(
    () =>
      driver.executeScript(
        `const e = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
         e?.click(); return !!e;`,
        selector,
        text,
      ),
    15000,
    `${selector} "${text}"`,
  );
}

async function escape(driver, selector) {
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitGone(driver, selector, `${selector} to close`);
}

async function setLocale(driver, locale) {
  await driver.executeScript(
    `
    const stored = JSON.parse(localStorage.getItem('orvane-settings') || 'null') || { state: {}, version: 0 };
    stored.state.locale = arguments[0];
    localStorage.setItem('orvane-settings', JSON.stringify(stored));
    Storage.prototype.setItem = () => {};
    window.__localeSet = true;
    location.reload();`,
    locale,
  );
  await waitUntil(
    async () => {
      try {
        return await driver.executeScript(
          'return !window.__localeSet && document.documentElement.lang === arguments[0] && !!document.querySelector(".layout") && !document.getElementById("boot-overlay");',
          locale,
        );
      } catch {
        return false; // between documents
      }
    },
    30000,
    `the page in ${locale}`,
  );
}

const standIn = await startCloudStandIn();
await standIn.reset();
const home = freshHome();
const h = home.env.HOME;
const library = path.join(h, '.agents', 'skills', 'pdf-tools');
writeText(path.join(library, 'SKILL.md'), DOCUMENT);
writeText(path.join(library, 'scripts', 'split.py'), 'import sys\n\n# Splits a PDF into the ranges given\nprint("split", sys.argv[1:])\n');
fs.mkdirSync(path.join(library, 'images'), { recursive: true });
fs.copyFileSync(PICTURE, path.join(library, 'images', 'diagram.png'));
fs.mkdirSync(path.join(h, '.claude', 'skills'), { recursive: true });
fs.symlinkSync(library, path.join(h, '.claude', 'skills', 'pdf-tools'));
writeText(path.join(h, '.claude', 'skills', 'notes', 'SKILL.md'), '---\nname: notes\ndescription: Notes\n---\nbody\n');
writeText(
  path.join(h, '.claude', 'skills', 'csv-tools', 'SKILL.md'),
  '---\nname: csv-tools\ndescription: Reads, cleans, joins and summarises CSV and TSV files of any size, guessing their separators, quoting and encodings, and writes the results back as CSV, JSON or Markdown tables for reports\n---\nbody\n',
);
const project = path.join(home.root, 'work', 'demo-project');
writeText(path.join(project, '.agents', 'skills', 'project-helper', 'SKILL.md'), '---\nname: project-helper\ndescription: Helps the project\n---\n');

let app;
try {
  app = await startApp(home);
  const { driver } = app;
  await waitForMainLayout(driver);
  await driver.executeScript(
    `const id = localStorage.getItem('orvane-device-id');
     localStorage.setItem('orvane-scan-sources-by-device', JSON.stringify({ [id]: [{ path: arguments[0], kind: 'project' }] }));`,
    fs.realpathSync(project),
  );
  await signInWithCode(driver, '13800138000', '用户8000');
  const me = await apiSession('+8613800138000');
  const other = await apiSession('+8613900139000');
  const personal = (await me.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
  await seedSkill(me, personal.id, { name: 'Alpha Notes', slug: 'alpha-notes', tags: ['article-writing'] });
  await seedSkill(me, personal.id, { name: 'Beta Reports With A Longer Name', slug: 'beta-reports' });
  const [{ id: teamId }] = (
    await control('POST', 'seed', {
      workspaces: [{ name: 'Docs Team', workspaceType: 'team', members: { [me.user.id]: 'owner', [other.user.id]: 'member' } }],
    })
  ).workspaces;
  await seedSkill(me, teamId, { name: 'Team Writer', slug: 'team-writer', tags: ['article-writing'] });

  for (const locale of LOCALES) {
    const t = dictionary(locale);
    await setLocale(driver, locale);

    // The device page: the library, one agent, the projects tab and a project.
    await clickText(driver, '.sidebar__scope-item', null);
    await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 20000, 'the library cards');
    await shoot(driver, 'device-library', locale);
    await driver.executeScript(
      `[...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === 'Claude Code')?.click();`,
    );
    await waitUntil(async () => (await cardNames(driver)).length === 3, 20000, 'the agent cards');
    await shoot(driver, 'device-agent', locale);
    await driver.findElement(By.css('[data-testid="segmented-option-project"]')).click();
    await waitUntil(
      () => driver.executeScript(`return [...document.querySelectorAll('.sidebar__scope-label')].some((e) => e.textContent === 'demo-project');`),
      15000,
      'the project entry',
    );
    await driver.executeScript(
      `[...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === 'demo-project')?.click();`,
    );
    await waitUntil(async () => (await cardNames(driver)).includes('project-helper'), 20000, 'the project cards');
    await shoot(driver, 'device-project', locale);
    await driver.findElement(By.css('[data-testid="segmented-option-global"]')).click();
    await driver.executeScript(
      `[...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === 'Claude Code')?.click();`,
    );
    await waitUntil(async () => (await cardNames(driver)).length === 3, 20000, 'the agent cards');

    // A card's menu and the target dialog it opens.
    await driver.executeScript(
      `[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('csv-tools')).querySelector('.skill-actions-menu__trigger').click();`,
    );
    await waitFor(driver, '.skill-actions-menu__item', 'the card menu');
    await shoot(driver, 'card-menu', locale);
    await clickText(driver, '.skill-actions-menu__item', t('deviceSkills.deployToAgents'));
    await waitFor(driver, '.agent-target-dialog', 'the target dialog');
    await shoot(driver, 'target-dialog', locale);
    await escape(driver, '.agent-target-dialog');

    // The detail page: the document, the files, a text file, an image and its zoom.
    await driver.executeScript(`[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('pdf-tools')).click();`);
    await waitFor(driver, '.skill-detail .skill-markdown pre', 'the rendered document');
    await shoot(driver, 'detail-document', locale);
    await driver.executeScript(
      `document.querySelector('.skill-detail__content, .skill-detail__main')?.scrollBy(0, 10000); document.querySelector('.skill-markdown pre').scrollIntoView();`,
    );
    await shoot(driver, 'detail-document-end', locale);
    await clickText(driver, '.skill-detail__nav-item', t('skillDetail.files'));
    await waitFor(driver, '.skill-detail__entry', 'the file list');
    await shoot(driver, 'detail-files', locale);
    await openDetailEntry(driver, 'scripts');
    await openDetailEntry(driver, 'split.py');
    await waitFor(driver, '.skill-detail__text', 'the script text');
    await shoot(driver, 'detail-text', locale);
    await driver.findElement(By.css('.skill-detail__back')).click();
    await waitFor(driver, '.skill-detail__entry', 'the folder list');
    await driver.findElement(By.css('.skill-detail__back')).click();
    await openDetailEntry(driver, 'images');
    await openDetailEntry(driver, 'diagram.png');
    await waitFor(driver, '.skill-detail__image-area img', 'the image');
    await shoot(driver, 'detail-image', locale);
    for (let i = 0; i < 4; i++) await driver.executeScript(`[...document.querySelectorAll('.skill-detail__zoom button')].at(-1)?.click();`);
    await shoot(driver, 'detail-image-zoomed', locale);
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitGone(driver, '.skill-detail', 'the detail to close');

    // The account menu and the settings page.
    await driver.findElement(By.css('.account-menu__trigger')).click();
    await waitFor(driver, '.account-menu__menu', 'the account menu');
    await shoot(driver, 'account-menu', locale);
    await clickText(driver, '.account-menu__item', t('nav.settings'));
    await waitFor(driver, '.settings-page', 'the settings page');
    await shoot(driver, 'settings', locale);
    await driver.executeScript(`document.querySelector('.settings-page').scrollTop = 100000;`);
    await shoot(driver, 'settings-end', locale);

    // The spaces, the member dialog, the poster and the import dialog.
    await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
    await waitUntil(async () => (await driver.executeScript(`return document.body.innerText;`)).includes('Alpha Notes'), 20000, 'the personal cards');
    await shoot(driver, 'personal', locale);
    await driver.findElement(By.css('[data-testid="space-import-button"]')).click();
    await waitFor(driver, '.skill-import', 'the import dialog');
    await shoot(driver, 'import', locale);
    await escape(driver, '.skill-import');
    const teamEntry = By.xpath(`//button[.//span[normalize-space(.)='Docs Team']]`);
    await waitUntil(async () => (await driver.findElements(teamEntry)).length > 0, 20000, 'the team in the sidebar');
    await driver.findElement(teamEntry).click();
    await waitUntil(async () => (await driver.executeScript(`return document.body.innerText;`)).includes('Team Writer'), 20000, 'the team cards');
    await shoot(driver, 'team', locale);
    await clickText(driver, 'button', t('teamSkills.manageMembers'));
    await waitUntil(() => driver.executeScript(`return document.querySelectorAll('.team-manage__member').length === 2;`), 15000, 'two members');
    await shoot(driver, 'team-manage', locale);
    await clickText(driver, 'button', t('teamSkills.inviteNewcomer'));
    await waitUntil(() => driver.executeScript(`return !!document.querySelector('.invite-poster__canvas')?.dataset.address;`), 15000, 'the poster');
    await shoot(driver, 'poster', locale);
    await escape(driver, '.invite-poster');
    await escape(driver, '.team-manage');

    // The link bar of the quick-import window.
    const { main, quick } = await windowHandles(driver);
    await invokeFromPage(driver, 'link_input_open');
    await driver.switchTo().window(quick);
    await waitFor(driver, '.quick-import__link-input', 'the link bar');
    await shoot(driver, 'quick-link', locale);
    await driver.findElement(By.css('.quick-import__link-input')).sendKeys(Key.ESCAPE);
    await driver.switchTo().window(main);
  }
} finally {
  await app?.close();
  await standIn.stop();
  home.cleanup();
}
