// The quick-import window opened from the tray: a capture read on the device, collected one row at
// a time while signed out (stopped before anything reaches the cloud) and all at once when signed
// in (the main window's page then shows the skill, and a theme it writes reaches the small window),
// a picture gone before the page reads it, and the link bar that Escape hides. The capture tool puts a fixture picture on the clipboard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startArchiveServer } from './archive.js';
import { control, signInWithCode, startCloudStandIn } from './cloud.js';
import { freshHome, startApp, waitForMainLayout, waitForText, waitUntil, windowHandles, testBound } from './harness.js';
import { clickTrayItem } from './traymenu.js';
import { findWindows } from './xcapture.js';

const here = path.dirname(fileURLToPath(import.meta.url));
// The recognisable text of this picture is "npx skills add octo-cat/demo.skills".
const PICTURE = path.resolve(here, '../../tests/platform/ocr_fixtures/install-command.png');
const TITLE = '采集技能';

let standIn;
let archive;
let home;
let app;
let main;
let quick;
let tool;

const shown = () => findWindows(app.pid, TITLE).length > 0;

// Starts a capture from the tray and waits for the rows, noting whether the recognising state
// was ever painted on the way.
async function captureFromTray(driver) {
  await driver.switchTo().window(quick);
  await driver.executeScript(`
    window.__sawRecognizing = false;
    window.__recognizingWatch?.disconnect();
    window.__recognizingWatch = new MutationObserver(() => {
      if (document.body.innerText.includes('技能识别中…')) window.__sawRecognizing = true;
    });
    window.__recognizingWatch.observe(document.body, { subtree: true, childList: true, characterData: true });`);
  assert.equal(shown(), false, 'the window starts hidden');
  // A capture waits for a new picture on the clipboard: the same picture again would not be one.
  execFileSync('xclip', ['-selection', 'clipboard'], { input: 'text before the capture', stdio: ['pipe', 'ignore', 'ignore'] });
  clickTrayItem('截图导入技能  Alt+X');
  await waitUntil(shown, 30000, 'the capture window');
  await waitUntil(async () => driver.executeScript('return window.__sawRecognizing;'), 30000, 'the recognising state');
  await waitUntil(
    async () =>
      driver.executeScript(`return [...document.querySelectorAll('.quick-import__rows li')].some((li) => li.textContent.includes('demo-helper'));`),
    30000,
    'the recognised row',
  );
  assert.ok(archive.requests.includes('/octo-cat/demo.skills/zip/HEAD'), JSON.stringify(archive.requests));
}

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  archive = await startArchiveServer(home.root);
  tool = path.join(home.root, 'capture-tool');
  writeFileSync(tool, `#!/bin/sh\nexec xclip -selection clipboard -t image/png -i '${PICTURE}'\n`);
  chmodSync(tool, 0o755);
  home.env.QUILLMERE_SCREENCLIP = tool;
  home.env.QUILLMERE_TEST_GITHUB_ARCHIVE = archive.origin;
  app = await startApp(home);
  await waitForMainLayout(app.driver);
  ({ main, quick } = await windowHandles(app.driver));
  assert.ok(main && quick, 'both windows are driven');
});

after(async () => {
  await app?.close();
  archive?.server.close();
  await standIn?.stop();
  home?.cleanup();
});

test('signed out, collecting a captured skill stops before anything reaches the cloud', { timeout: testBound(90000) }, async () => {
  const { driver } = app;
  await captureFromTray(driver);
  const before = (await control('GET', 'log')).length;
  await driver.findElement(By.css('.quick-import__rows li .quick-import__collect')).click();
  await waitForText(driver, '个人空间尚未准备好，请稍后重试。');
  const sent = (await control('GET', 'log')).slice(before).filter((e) => /\/(skills|blobs|upload-sessions|versions)/.test(e.path));
  assert.deepEqual(sent, []);
  await driver.findElement(By.css('.quick-import__header button[aria-label="关闭"]')).click();
  await waitUntil(() => !shown(), 10000, 'the window to hide');
});

test('signed in, "collect all" uploads the capture, remembers the space and hides the window', { timeout: testBound(240000) }, async () => {
  await app.driver.switchTo().window(main);
  await signInWithCode(app.driver, '13800138000', '用户8000');
  // Each window restores the session when its page starts; the small window has not restarted
  // since the sign-in, so the program is started again (the capture window then knows the user).
  await app.close();
  app = await startApp(home);
  const { driver } = app;
  await waitForMainLayout(driver);
  ({ main, quick } = await windowHandles(driver));
  const versions = async () =>
    (await control('GET', 'log')).filter((e) => e.method === 'POST' && /\/versions$/.test(e.path) && e.status < 300).length;
  const before = await versions();
  // The main window stays on the personal space page while the small window collects.
  await driver.switchTo().window(main);
  await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
  await waitForText(driver, '个人空间还是空的', 15000);

  await captureFromTray(driver);
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.quick-import__collect-all:not(:disabled)');`),
    15000,
    'collect all',
  );
  // The collect does nothing while the space's catalogue is still being checked, as a user's
  // early click would: it is clicked again until the collect has started. A toast of the small
  // window may lie over the button for a moment, so the click is the button's own.
  const collected = async () => (await driver.executeScript('return document.body.innerText;')).includes('已采集 1 项。');
  await waitUntil(
    async () => {
      if (await collected()) return true;
      await driver.executeScript(`const b = document.querySelector('.quick-import__collect-all'); if (b && !b.disabled) b.click();`);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return collected();
    },
    30000,
    '"已采集 1 项。"',
  ).catch(async (error) => {
    throw new Error(`${error.message}: ${await driver.executeScript('return document.body.innerText;')}`);
  });
  await waitUntil(() => !shown(), 10000, 'the window to hide');
  assert.equal(await versions(), before + 1);
  const stored = await driver.executeScript(`return JSON.parse(localStorage.getItem('orvane-settings')).state.lastImportWorkspaceId;`);
  assert.match(String(stored), /^ws_/);

  // The main window shows the collected skill without leaving its page.
  await driver.switchTo().window(main);
  await waitUntil(
    async () =>
      driver.executeScript(
        `return [...document.querySelectorAll('.skill-card--cloud-personal .skill-card__title')].some((e) => e.textContent.includes('demo-helper'));`,
      ),
    15000,
    'the collected skill on the personal page',
  );
  // A theme written by the main window reaches the small window at once.
  await driver.executeScript(`
    const stored = JSON.parse(localStorage.getItem('orvane-settings'));
    stored.state.theme = 'dark';
    localStorage.setItem('orvane-settings', JSON.stringify(stored));`);
  await driver.switchTo().window(quick);
  await waitUntil(
    async () => driver.executeScript(`return document.documentElement.classList.contains('orvane-dark');`),
    10000,
    'the dark theme in the small window',
  );
});

test('the tray link item shows the link bar and Escape hides it', { timeout: testBound(60000) }, async () => {
  const { driver } = app;
  await driver.switchTo().window(quick);
  clickTrayItem('链接导入技能  Alt+L');
  await waitUntil(shown, 30000, 'the link bar');
  await waitUntil(
    async () => driver.executeScript(`return document.querySelector('.quick-import__link-input')?.placeholder === '输入链接，识别技能';`),
    10000,
    'the link input',
  );
  await driver.findElement(By.css('.quick-import__link-input')).sendKeys(Key.ESCAPE);
  await waitUntil(() => !shown(), 10000, 'the link bar to hide');
});

test(
  'a picture gone before the page reads it is reported in the main window and the capture window stays hidden',
  { timeout: testBound(90000) },
  async () => {
    const { driver } = app;
    // The clipping tool serves its picture once: the program sees a new picture, the page then
    // finds the clipboard empty.
    writeFileSync(tool, `#!/bin/sh\nexec xclip -loops 1 -selection clipboard -t image/png -i '${PICTURE}'\n`);
    execFileSync('xclip', ['-selection', 'clipboard'], { input: 'text before the capture', stdio: ['pipe', 'ignore', 'ignore'] });
    await driver.switchTo().window(main);
    clickTrayItem('截图导入技能  Alt+X');
    await waitForText(driver, '剪贴板中没有新的截图。', 30000);
    // The window must not appear afterwards: give a late show the time it would take.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal(shown(), false, 'the capture window stays hidden');
  },
);
