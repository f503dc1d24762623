// The main layout as a person sees it: screenshots in the light and dark themes and in a narrow
// window, and the title bar's three buttons acting on the real window.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { freshHome, invokeFromPage, sleep, startApp, waitUntil } from './harness.js';

const SCREENSHOTS = process.env.QUILLMERE_SCREENSHOTS ?? '/tmp/quillmere-screenshots';

// Maximizing and minimizing are requests to a window manager; a bare X server has none, so one is
// started on this test's display when the machine has one.
const WINDOW_MANAGERS = ['openbox', 'xfwm4', 'metacity', 'matchbox-window-manager'];

function startWindowManager() {
  for (const name of WINDOW_MANAGERS) {
    if (spawnSync('sh', ['-c', `command -v ${name}`]).status !== 0) continue;
    return spawn(name, [], { stdio: 'ignore' });
  }
  return null;
}

let home;
let app;
let windowManager;

before(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  windowManager = startWindowManager();
  if (windowManager) await sleep(500);
  home = freshHome();
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  windowManager?.kill();
  home?.cleanup();
});

const windowState = async (command) => (await invokeFromPage(app.driver, `plugin:window|${command}`)).value;

// Rendered, overlay gone, fonts in: what the first screenshot of a page must wait for.
async function settled(driver) {
  await waitUntil(
    async () =>
      driver.executeScript(
        `return document.readyState === 'complete' && !!document.querySelector('.layout') && !document.getElementById('boot-overlay');`,
      ),
    10000,
    'the main layout',
  );
  const fonts = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => done([...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family + ' ' + f.weight)));
  `);
  await sleep(300); // entrance transitions
  return fonts;
}

async function screenshot(driver, name) {
  const file = path.join(SCREENSHOTS, `${name}.png`);
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

test('the main layout in the light theme', { timeout: 60000 }, async () => {
  const { driver } = app;
  await waitUntil(() => windowState('is_visible'), 10000, 'main to be shown');
  const fonts = await settled(driver);
  assert.ok(fonts.some((f) => /Noto Sans SC/.test(f)), `text font loaded: ${fonts}`);
  const classes = await driver.executeScript('return document.documentElement.className');
  assert.match(classes, /\borvane-light\b/);
  assert.doesNotMatch(classes, /\borvane-dark\b/);
  assert.equal(await driver.executeScript('return document.documentElement.lang'), 'zh-CN');
  await screenshot(driver, 'layout-light');

  // Hovering the close control: its error colour and its tooltip, in the default Chinese texts.
  await driver.actions().move({ origin: driver.findElement(By.css('.window-titlebar__button--close')) }).perform();
  await waitUntil(async () => (await driver.findElements(By.css('.ui-tooltip'))).length === 1, 3000, 'the tooltip');
  assert.equal(await driver.findElement(By.css('.ui-tooltip')).getText(), '关闭');
  await sleep(300);
  await screenshot(driver, 'layout-light-hover');
  await driver.actions().move({ x: 600, y: 400 }).perform();
});

test('the main layout in the dark theme, chosen in the stored settings', { timeout: 60000 }, async () => {
  const { driver } = app;
  await driver.executeScript(`localStorage.setItem('orvane-settings', JSON.stringify({ state: { theme: 'dark' }, version: 0 }));`);
  await driver.navigate().refresh();
  await settled(driver);
  const classes = await driver.executeScript('return document.documentElement.className');
  assert.match(classes, /\borvane-dark\b/);
  assert.doesNotMatch(classes, /\borvane-light\b/);
  const layoutBackground = await driver.executeScript(`return getComputedStyle(document.querySelector('.layout')).backgroundColor`);
  assert.equal(layoutBackground, 'rgb(21, 21, 21)');
  await screenshot(driver, 'layout-dark');
});

test('the main layout in a narrow window', { timeout: 60000 }, async () => {
  const { driver } = app;
  await driver.executeScript(`localStorage.setItem('orvane-settings', JSON.stringify({ state: { theme: 'light' }, version: 0 }));`);
  await driver.navigate().refresh();
  await settled(driver);
  assert.deepEqual(await invokeFromPage(driver, 'plugin:window|set_size', { width: 780, height: 560 }), { ok: true, value: null });
  await waitUntil(async () => (await driver.executeScript('return window.innerWidth')) === 780, 5000, 'the narrow size');
  await sleep(300);
  const overflow = await driver.executeScript(`return document.documentElement.scrollWidth > window.innerWidth`);
  assert.equal(overflow, false, 'nothing sticks out sideways');
  await screenshot(driver, 'layout-narrow');
});

test('the titlebar buttons minimize, maximize and close the window', { timeout: 60000 }, async (t) => {
  const { driver } = app;
  if (!windowManager) {
    t.skip(`no window manager (${WINDOW_MANAGERS.join(', ')}) to act on minimize and maximize`);
    return;
  }
  const button = (name) => driver.findElement(By.css(`.window-titlebar__button[data-window-control="${name}"]`));

  await button('minimize').click();
  await waitUntil(() => windowState('is_minimized'), 5000, 'the window to be minimized');
  assert.equal(await driver.executeScript('return 6 * 7'), 42, 'the page stays alive');

  // A native click waits for the window to take the event, so the window must be back first.
  assert.deepEqual(await invokeFromPage(driver, 'plugin:window|show'), { ok: true, value: null });
  await waitUntil(async () => (await windowState('is_minimized')) === false, 5000, 'the window to come back');
  await sleep(300);
  await button('maximize').click();
  await waitUntil(() => windowState('is_maximized'), 5000, 'the window to be maximized');
  await waitUntil(
    async () => driver.executeScript(`return document.documentElement.classList.contains('orvane-window-maximized')`),
    5000,
    'the maximized class',
  );
  await screenshot(driver, 'layout-maximized');

  // The driver shows its window again once a native click is done, which would undo the hide;
  // a DOM click runs the same handler without that.
  await driver.executeScript('arguments[0].click()', await button('close'));
  await waitUntil(async () => (await windowState('is_visible')) === false, 5000, 'the window to be hidden');
  assert.equal(await driver.executeScript('return 6 * 7'), 42, 'closing only hides main');
});
