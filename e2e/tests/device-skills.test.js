// The device skills page as a person uses it: two detected agents, a shared library skill linked
// into the first, a plain folder in the second and one project. The sidebar counts, the views,
// the card and its menu by keyboard, the detail page, installs, copies and uninstalls, the scan
// issues banner, all against the real program.
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  animationsDone,
  freshHome,
  invokeFromPage,
  sleep,
  startApp,
  waitUntil,
  writeText as write,
  toastTexts,
  cardNames,
  waitForToast,
  screenshot,
  settled,
  clickScope,
  SCREENSHOTS,
  testBound,
} from './harness.js';

let home;
let app;
let paths;

before(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  home = freshHome();
  const h = home.env.HOME;
  paths = {
    agentA: path.join(h, '.claude', 'skills'),
    agentB: path.join(h, '.codex', 'skills'),
    shared: path.join(h, '.agents', 'skills', 'pdf-tools'),
    project: path.join(home.root, 'work', 'demo-project'),
    outside: path.join(home.root, 'elsewhere', 'stray'),
  };
  write(
    path.join(paths.shared, 'SKILL.md'),
    '---\nname: pdf-tools\ndescription: Read, split and merge PDF files\n---\n# PDF tools\n\n<script>alert(1)</script>\n\nSee [the guide](https://example.com/guide).\n',
  );
  write(path.join(paths.shared, 'scripts', 'split.py'), 'print("split")\n');
  mkdirSync(paths.agentA, { recursive: true });
  symlinkSync(paths.shared, path.join(paths.agentA, 'pdf-tools'));
  write(path.join(paths.agentB, 'csv-tools', 'SKILL.md'), '---\nname: csv-tools\ndescription: CSV helpers\n---\nbody\n');
  write(path.join(paths.outside, 'SKILL.md'), '---\nname: stray\n---\n');
  mkdirSync(path.join(paths.project, '.agents', 'skills'), { recursive: true });
  symlinkSync(paths.outside, path.join(paths.project, '.agents', 'skills', 'stray'));
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  home?.cleanup();
});

const NOT_AVAILABLE = /is not available yet/;

// A command of a back end that has not landed answers its fixed text; the scenarios that need it
// skip and say which command they wait for.
// The main layout up and its entrance transitions over, for a screenshot.
async function settledAndStill(driver) {
  await settled(driver);
  await animationsDone(driver);
}

async function missing(driver, command, args) {
  const answer = await invokeFromPage(driver, command, args);
  return !answer.ok && NOT_AVAILABLE.test(answer.error) ? command : null;
}

const scopeEntries = (driver, scope) =>
  driver.executeScript(
    `return [...document.querySelectorAll('.sidebar__scope-group[data-scope="${scope}"] .sidebar__scope-item:not(.sidebar__scope-item--add)')]
       .map((item) => item.querySelector('.sidebar__scope-label').textContent + ' ' + item.querySelector('.sidebar__scope-count').textContent);`,
  );

let prerequisite = null;

test('the sidebar counts each agent and lists the project; an agent entry opens its view', { timeout: testBound(120000) }, async (t) => {
  const { driver } = app;
  await settledAndStill(driver);
  prerequisite = await missing(driver, 'scan_agents', { sources: [] });
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  // The project is configured as the settings page would store it, for this device.
  await driver.executeScript(
    `const id = localStorage.getItem('orvane-device-id');
     localStorage.setItem('orvane-scan-sources-by-device', JSON.stringify({ [id]: [{ path: arguments[0], kind: 'project' }] }));`,
    realpathSync(paths.project),
  );
  await driver.navigate().refresh();
  await settledAndStill(driver);

  // The plain folder in the second agent counts for it: its view lists that skill.
  let entries = [];
  await waitUntil(
    async () => (entries = await scopeEntries(driver, 'global')).join('|') === '全局 1|Claude Code 1|Codex 1',
    20000,
    'the agent counts',
  ).catch((error) => {
    throw new Error(`${error.message}: ${entries.join('|')}`);
  });
  await driver.findElement(By.css('[data-testid="segmented-option-project"]')).click();
  await waitUntil(async () => (await scopeEntries(driver, 'project')).some((e) => e.startsWith('demo-project ')), 10000, 'the project entry');
  await screenshot(driver, 'device-sidebar-projects');
  await driver.findElement(By.css('[data-testid="segmented-option-global"]')).click();

  await clickScope(driver, 'Claude Code');
  await waitUntil(
    async () => (await driver.executeScript(`return document.querySelector('.page-header__title')?.textContent`)) === '当前能力',
    5000,
    'the page title',
  );
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the pdf-tools card');
  await screenshot(driver, 'device-agent-view-light');

  await clickScope(driver, '全局');
  await waitUntil(async () => (await cardNames(driver)).join() === 'pdf-tools', 10000, 'the library view');
  await screenshot(driver, 'device-library-view-light');

  await clickScope(driver, 'Codex');
  await waitUntil(async () => (await cardNames(driver)).join() === 'csv-tools', 10000, 'the scan-only skill in its agent');
});

test('the detail page shows the files, the document as text and opens the folder', { timeout: testBound(60000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  await clickScope(driver, 'Claude Code');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the card');
  // Enter on the focused card opens its detail.
  await driver.executeScript(`document.querySelector('.skill-card').focus();`);
  await driver.switchTo().activeElement().sendKeys(Key.ENTER);
  await waitUntil(async () => (await driver.findElements(By.css('.skill-detail .skill-markdown'))).length === 1, 10000, 'the rendered document');
  const markdown = await driver.executeScript(
    `const m = document.querySelector('.skill-markdown'); return { text: m.textContent, scripts: m.querySelectorAll('script').length };`,
  );
  assert.equal(markdown.scripts, 0);
  assert.match(markdown.text, /<script>alert\(1\)<\/script>/);
  await screenshot(driver, 'device-detail-light');

  await driver.executeScript(`[...document.querySelectorAll('.skill-detail__nav-item')].find((e) => e.textContent.includes('文件目录')).click();`);
  await waitUntil(
    async () => (await driver.executeScript(`return document.querySelector('.skill-detail__file-count')?.textContent`)) === '共 2 个文件',
    5000,
    'the file count',
  );

  const opened = await driver.executeScript(`return !!document.querySelector('.skill-editor-launch__main')`);
  assert.ok(opened, 'the editor launch button');
  const label = await driver.findElement(By.css('.skill-editor-launch__main')).getText();
  assert.match(label, /文件管理器/);

  await driver.executeScript(`document.documentElement.className = document.documentElement.className.replace('orvane-light', 'orvane-dark');`);
  await animationsDone(driver);
  await screenshot(driver, 'device-detail-dark');
  await driver.executeScript(`document.documentElement.className = document.documentElement.className.replace('orvane-dark', 'orvane-light');`);

  // A file other than Markdown shows as its text in a preformatted block, with no markup added.
  const openEntry = (name) =>
    driver.executeScript(
      `const entry = [...document.querySelectorAll('.skill-detail__entry')].find((e) => e.querySelector('.skill-detail__entry-name')?.textContent === arguments[0]); entry?.click(); return !!entry;`,
      name,
    );
  await waitUntil(() => openEntry('scripts'), 5000, 'the scripts folder');
  await waitUntil(() => openEntry('split.py'), 5000, 'the script in the folder');
  await waitUntil(
    async () => (await driver.executeScript(`return document.querySelector('.skill-detail__text')?.textContent ?? null;`)) === 'print("split")\n',
    5000,
    'the script as text',
  );
  assert.equal(await driver.executeScript(`return document.querySelector('.skill-detail__text').children.length;`), 0);
  await driver.findElement(By.css('.skill-detail__back')).click();

  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitUntil(async () => (await driver.findElements(By.css('.skill-detail'))).length === 0, 5000, 'the detail to close');
});

test('the scan issues banner names the link that leaves the project', { timeout: testBound(60000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  await waitUntil(
    async () =>
      (await driver.executeScript(`return document.querySelector('.device-skills__issues')?.textContent ?? ''`)).includes(
        '扫描完成，其中 1 项需要注意',
      ),
    10000,
    'the banner',
  );
  await driver.executeScript(`[...document.querySelectorAll('.device-skills__issues button')].find((b) => b.textContent === '查看问题').click();`);
  // The dialog's text is read once it is shown: while it fades in, WebDriver reads no text.
  const dialogText = () => driver.executeScript(`return document.querySelector('.scan-issues-dialog')?.innerText ?? ''`);
  await waitUntil(async () => (await dialogText()).includes('扫描问题详情'), 5000, 'the issues dialog');
  const text = await dialogText();
  assert.match(text, /符号链接超出扫描范围/);
  assert.match(text, /link_outside_root/);
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitUntil(async () => (await driver.findElements(By.css('.scan-issues-dialog'))).length === 0, 5000, 'the issues dialog to close');
});

test('a scan-only skill is copied into another agent without a managed link', { timeout: testBound(60000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  await clickScope(driver, 'Codex');
  await waitUntil(async () => (await cardNames(driver)).join() === 'csv-tools', 10000, 'csv-tools');
  await driver.findElement(By.css('.skill-card .skill-actions-menu__trigger')).click();
  await driver.executeScript(`[...document.querySelectorAll('.skill-actions-menu__item')].find((e) => e.textContent === '安装到其他工具').click();`);
  await waitUntil(
    async () => (await driver.executeScript(`return document.querySelector('.agent-target-dialog .ui-dialog__title')?.textContent`)) === '安装技能',
    5000,
    'the copy dialog',
  );
  await driver.executeScript(
    `const option = [...document.querySelectorAll('.agent-target-dialog__option')].find((o) => o.textContent.includes('Claude Code')); option.querySelector('input').click();`,
  );
  await driver.executeScript(`[...document.querySelectorAll('.agent-target-dialog button')].find((b) => b.textContent === '复制').click();`);
  await waitForToast(driver, '已将「csv-tools」复制到 1 个目标。');
  const copy = path.join(paths.agentA, 'csv-tools');
  assert.ok(existsSync(path.join(copy, 'SKILL.md')), 'the copy holds the skill');
  assert.ok(!lstatSync(copy).isSymbolicLink(), 'a plain copy, not a link');
});

test('by keyboard: install pdf-tools into the second agent as a link to the library copy', { timeout: testBound(90000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  const waiting = await missing(driver, 'add_library_skill_deployment', { librarySkillId: 'none', targetInstanceIds: [], targetProjectRoots: [] });
  if (waiting) return t.skip(`needs the back end's ${waiting}`);
  await clickScope(driver, 'Claude Code');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the card');
  await driver.executeScript(`[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('pdf-tools')).focus();`);
  const active = () => driver.switchTo().activeElement();
  // Tab on through the card's controls (a status button may come first) to its menu trigger.
  const onMenuTrigger = () =>
    driver.executeScript(
      `const e = document.activeElement; return e?.getAttribute('aria-label') === '更多操作' && !!e.closest('.skill-card')?.textContent.includes('pdf-tools');`,
    );
  for (let i = 0; i < 8 && !(await onMenuTrigger()); i += 1) await (await active()).sendKeys(Key.TAB);
  assert.ok(await onMenuTrigger(), 'the card\'s "更多操作" takes the focus');
  await (await active()).sendKeys(Key.ENTER);
  for (let i = 0; i < 10 && (await (await active()).getText()) !== '安装到其他工具'; i += 1) await (await active()).sendKeys(Key.ARROW_DOWN);
  await (await active()).sendKeys(Key.ENTER);
  await waitUntil(
    async () =>
      (await driver.executeScript(`return document.querySelector('.agent-target-dialog .ui-dialog__title')?.textContent`)) === '安装「pdf-tools」',
    5000,
    'the install dialog',
  );
  const optionA = await driver.executeScript(
    `const o = [...document.querySelectorAll('.agent-target-dialog__option')].find((e) => e.textContent.includes('Claude Code')); return { disabled: o.querySelector('input').disabled, text: o.textContent };`,
  );
  assert.equal(optionA.disabled, true);
  assert.match(optionA.text, /已安装到该工具/);
  for (let i = 0; i < 6; i += 1) {
    const focused = await driver.executeScript(`return document.activeElement.closest('.agent-target-dialog__option')?.textContent ?? ''`);
    if (focused.includes('Codex')) break;
    await (await active()).sendKeys(Key.TAB);
  }
  await (await active()).sendKeys(Key.SPACE);
  for (let i = 0; i < 6 && (await (await active()).getText()) !== '确认安装'; i += 1) await (await active()).sendKeys(Key.TAB);
  await (await active()).sendKeys(Key.ENTER);
  await waitForToast(driver, '已将「pdf-tools」安装到 1 个工具。');
  const installed = path.join(paths.agentB, 'pdf-tools');
  assert.ok(lstatSync(installed).isSymbolicLink(), 'a link in the second agent');
  assert.equal(realpathSync(installed), realpathSync(paths.shared));
  await waitUntil(async () => (await scopeEntries(driver, 'global')).includes('Codex 2'), 10000, 'the second agent counted');
});

test('installing into an agent whose skills folder is a file fails without touching the disk', { timeout: testBound(90000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  const waiting = await missing(driver, 'add_library_skill_deployment', { librarySkillId: 'none', targetInstanceIds: [], targetProjectRoots: [] });
  if (waiting) return t.skip(`needs the back end's ${waiting}`);
  // Earlier toasts go first, so that a success toast could only come from this install.
  await waitUntil(async () => (await toastTexts(driver)).length === 0, 20000, 'earlier toasts to go');
  // A third agent whose skills folder is a plain file.
  const cursorSkills = path.join(home.env.HOME, '.cursor', 'skills');
  write(cursorSkills, 'not a folder\n');
  await clickScope(driver, '全局');
  await driver.executeScript(`document.querySelector('.page-header__actions button[aria-label="刷新设备技能"]').click();`);
  await waitUntil(async () => (await scopeEntries(driver, 'global')).some((e) => e.startsWith('Cursor ')), 20000, 'the third agent');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the card');
  await driver.executeScript(
    `[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('pdf-tools')).querySelector('.skill-actions-menu__trigger').click();`,
  );
  await driver.executeScript(`[...document.querySelectorAll('.skill-actions-menu__item')].find((e) => e.textContent === '安装到其他工具').click();`);
  await waitUntil(async () => (await driver.findElements(By.css('.agent-target-dialog'))).length === 1, 5000, 'the install dialog');
  await driver.executeScript(
    `[...document.querySelectorAll('.agent-target-dialog__option')].find((o) => o.textContent.includes('Cursor')).querySelector('input').click();`,
  );
  await driver.executeScript(`[...document.querySelectorAll('.agent-target-dialog button')].find((b) => b.textContent === '确认安装').click();`);
  await waitForToast(driver, '部分目标安装失败，请刷新后重试。');
  assert.equal(readFileSync(cursorSkills, 'utf8'), 'not a folder\n');
  assert.ok(!(await toastTexts(driver)).some((text) => text.includes('已将「pdf-tools」安装到')), 'no success toast');
});

test('a narrow window keeps the cards inside the main column', { timeout: testBound(60000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  await clickScope(driver, '全局');
  await invokeFromPage(driver, 'plugin:window|set_size', { width: 770, height: 500 });
  await waitUntil(async () => (await driver.executeScript('return window.innerWidth;')) <= 770, 10000, 'the window to narrow');
  const overflow = await driver.executeScript(`const c = document.querySelector('.main__content'); return c.scrollWidth - c.clientWidth;`);
  assert.ok(overflow <= 0, `no horizontal overflow (${overflow})`);
  await screenshot(driver, 'device-narrow');
});

// From the library view: the pdf-tools card's "安装到项目" into the demo project.
async function installIntoProject(driver) {
  await driver.executeScript(
    `[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('pdf-tools')).querySelector('.skill-actions-menu__trigger').click();`,
  );
  await driver.executeScript(`[...document.querySelectorAll('.skill-actions-menu__item')].find((e) => e.textContent === '安装到项目').click();`);
  await driver.executeScript(
    `[...document.querySelectorAll('.agent-target-dialog__option')].find((o) => o.textContent.includes('demo-project')).querySelector('input').click();`,
  );
  await driver.executeScript(`[...document.querySelectorAll('.agent-target-dialog button')].find((b) => b.textContent === '确认安装').click();`);
}

test('install into the project, edit the copy, submit it back, and reinstall a deleted copy', { timeout: testBound(120000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  for (const [command, args] of [
    ['configure_scan_watcher', { sources: [] }],
    ['pull_project_deployment', { librarySkillId: 'none', projectRoot: '/nowhere' }],
  ]) {
    const waiting = await missing(driver, command, args);
    if (waiting) return t.skip(`needs the back end's ${waiting}`);
  }
  const project = realpathSync(paths.project);
  await clickScope(driver, '全局');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the card');
  await installIntoProject(driver);
  const copy = path.join(project, '.agents', 'skills', 'pdf-tools');
  // The toast comes once the install has made its last write.
  await waitForToast(driver, '已将「pdf-tools」安装到 1 个工具。');
  assert.ok(existsSync(path.join(copy, 'SKILL.md')), 'the project copy');

  await driver.findElement(By.css('[data-testid="segmented-option-project"]')).click();
  await clickScope(driver, 'demo-project');
  // The program keeps each of its own writes out of the watcher for 1.5 s on its own clock, which
  // nothing shows: an edit within that time would be taken for the install's and never reported.
  // Counted from the toast, which came after the last of them, so however slow the machine.
  await sleep(2000);
  writeFileSync(path.join(copy, 'SKILL.md'), readFileSync(path.join(copy, 'SKILL.md'), 'utf8') + '\nEdited in the project.\n');
  await waitUntil(
    async () => (await driver.executeScript(`return document.querySelector('.skill-status-badge')?.textContent ?? ''`)) === '项目副本已修改',
    15000,
    'the modified badge',
  );
  await driver.executeScript(`[...document.querySelectorAll('.status-action')].find((b) => b.textContent === '提交').click();`);
  await waitForToast(driver, '已将「pdf-tools」收回本机。');
  assert.match(readFileSync(path.join(paths.shared, 'SKILL.md'), 'utf8'), /Edited in the project\./);

  // A copy deleted outside the program is forgotten by the back end while its project remains:
  // the card leaves the project's view, and installing again brings the copy back.
  rmSync(copy, { recursive: true, force: true });
  await waitUntil(async () => !(await cardNames(driver)).includes('pdf-tools'), 15000, 'the card gone from the project');
  await driver.findElement(By.css('[data-testid="segmented-option-global"]')).click();
  await clickScope(driver, '全局');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the card');
  await installIntoProject(driver);
  await waitUntil(async () => existsSync(path.join(copy, 'SKILL.md')), 10000, 'the copy restored');
  assert.match(readFileSync(path.join(copy, 'SKILL.md'), 'utf8'), /Edited in the project\./);
});

test('uninstall from one agent keeps the skill; uninstall in the library view deletes it everywhere', { timeout: testBound(90000) }, async (t) => {
  if (prerequisite) return t.skip(`needs the back end's ${prerequisite}`);
  const { driver } = app;
  for (const command of ['remove_deployment', 'remove_from_library']) {
    const waiting = await missing(driver, command, { librarySkillId: 'none', deploymentId: 'none' });
    if (waiting) return t.skip(`needs the back end's ${waiting}`);
  }
  if (!existsSync(path.join(paths.agentB, 'pdf-tools'))) return t.skip('needs the install into the second agent above');
  await waitUntil(async () => (await toastTexts(driver)).length === 0, 20000, 'earlier toasts to go');
  await driver.findElement(By.css('[data-testid="segmented-option-global"]')).click();
  await clickScope(driver, 'Codex');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the card in the second agent');
  await driver.executeScript(
    `[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('pdf-tools')).querySelector('.skill-actions-menu__trigger').click();`,
  );
  await driver.executeScript(`[...document.querySelectorAll('.skill-actions-menu__item')].find((e) => e.textContent === '卸载').click();`);
  await waitForToast(driver, '已移除「pdf-tools」的安装。');
  assert.ok(!existsSync(path.join(paths.agentB, 'pdf-tools')), 'gone from the second agent');
  assert.ok(existsSync(path.join(paths.shared, 'SKILL.md')), 'still in the library');

  await clickScope(driver, '全局');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 10000, 'the card in the library view');
  await driver.executeScript(
    `[...document.querySelectorAll('.skill-card')].find((c) => c.textContent.includes('pdf-tools')).querySelector('.skill-actions-menu__trigger').click();`,
  );
  await driver.executeScript(`[...document.querySelectorAll('.skill-actions-menu__item')].find((e) => e.textContent === '卸载').click();`);
  await waitUntil(
    async () => (await driver.executeScript(`return document.querySelector('.ui-dialog__title')?.textContent`)) === '卸载技能',
    5000,
    'the confirmation',
  );
  const listed = await driver.executeScript(`return document.querySelector('.device-skills__delete-targets')?.textContent ?? ''`);
  assert.ok(listed.includes(path.join(paths.agentA, 'pdf-tools')), `the targets are listed: ${listed}`);
  await driver.executeScript(`[...document.querySelectorAll('.ui-dialog button')].find((b) => b.textContent === '卸载').click();`);
  await waitForToast(driver, '已删除「pdf-tools」（含全部安装）。');
  assert.ok(!existsSync(paths.shared), 'the library folder is gone');
  assert.ok(!existsSync(path.join(paths.agentA, 'pdf-tools')), 'the first agent’s link is gone');
});
