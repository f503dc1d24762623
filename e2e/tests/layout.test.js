// The main layout as a person sees it: screenshots in the light and dark themes and in a narrow
// window, and the title bar's three buttons acting on the real window.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { animationsDone, freshHome, invokeFromPage, sleep, startApp, waitUntil, screenshot, SCREENSHOTS, testBound } from './harness.js';
import { onDisplay, stopChild, waitForWindowManager } from './xcapture.js';

// Maximizing and minimizing are requests to a window manager; a bare X server has none, so one is
// started on this test's display when the machine has one.
const WINDOW_MANAGERS = ['openbox', 'xfwm4', 'metacity', 'matchbox-window-manager'];

async function startWindowManager() {
  for (const name of WINDOW_MANAGERS) {
    if (spawnSync('sh', ['-c', `command -v ${name}`]).status !== 0) continue;
    const manager = spawn(name, [], { stdio: 'ignore' });
    try {
      await waitForWindowManager(onDisplay(), manager, name);
    } catch (error) {
      await stopChild(manager);
      throw error;
    }
    return manager;
  }
  return null;
}

let home;
let app;
let windowManager;

before(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  windowManager = await startWindowManager();
  home = freshHome();
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  if (windowManager) await stopChild(windowManager);
  home?.cleanup();
});

const windowState = async (command) => (await invokeFromPage(app.driver, `plugin:window|${command}`)).value;

// Rendered, overlay gone, fonts in: what the first screenshot of a page must wait for.
async function settledWithFonts(driver) {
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
  await animationsDone(driver);
  return fonts;
}

test('the main layout in the light theme', { timeout: testBound(60000) }, async () => {
  const { driver } = app;
  await waitUntil(() => windowState('is_visible'), 10000, 'main to be shown');
  const fonts = await settledWithFonts(driver);
  assert.ok(
    fonts.some((f) => /Noto Sans SC/.test(f)),
    `text font loaded: ${fonts}`,
  );
  const classes = await driver.executeScript('return document.documentElement.className');
  assert.match(classes, /\borvane-light\b/);
  assert.doesNotMatch(classes, /\borvane-dark\b/);
  assert.equal(await driver.executeScript('return document.documentElement.lang'), 'zh-CN');
  await screenshot(driver, 'layout-light');

  // Hovering the close control: its error colour and its tooltip, in the default Chinese texts.
  await driver
    .actions()
    .move({ origin: driver.findElement(By.css('.window-titlebar__button--close')) })
    .perform();
  await waitUntil(async () => (await driver.findElements(By.css('.ui-tooltip'))).length === 1, 5000, 'the tooltip');
  // The tooltip fades in: its text reads empty until it is drawn.
  await waitUntil(async () => (await driver.findElement(By.css('.ui-tooltip')).getText()) !== '', 5000, 'the tooltip text');
  assert.equal(await driver.findElement(By.css('.ui-tooltip')).getText(), '关闭');
  await animationsDone(driver);
  await screenshot(driver, 'layout-light-hover');
  await driver.actions().move({ x: 600, y: 400 }).perform();
});

test('the main layout in the dark theme, chosen in the stored settings', { timeout: testBound(60000) }, async () => {
  const { driver } = app;
  await driver.executeScript(
    `localStorage.setItem('orvane-settings', JSON.stringify({ state: { seenAnnouncementIds: JSON.parse(localStorage.getItem('orvane-settings') || '{}').state?.seenAnnouncementIds ?? [], theme: 'dark' }, version: 0 }));`,
  );
  await driver.navigate().refresh();
  await settledWithFonts(driver);
  const classes = await driver.executeScript('return document.documentElement.className');
  assert.match(classes, /\borvane-dark\b/);
  assert.doesNotMatch(classes, /\borvane-light\b/);
  const layoutBackground = await driver.executeScript(`return getComputedStyle(document.querySelector('.layout')).backgroundColor`);
  assert.equal(layoutBackground, 'rgb(21, 21, 21)');
  await screenshot(driver, 'layout-dark');
});

// What a page puts in the layout, with the layout's own classes: a header with actions, long
// Chinese and English text, and a list taller than the window.
const PAGE_CONTENT = `
  <header class="page-header">
    <div class="page-header__content">
      <span class="page-header__eyebrow">技能库 · Library</span>
      <h1 class="page-header__title">一个名字相当长的技能库页面标题，用来检查窄窗口下的换行与截断 A rather long page title that must wrap</h1>
      <p class="page-header__description">${'在窄窗口中，页面内容应当在主列内换行，而不是把标题栏按钮挤出窗口或让整个布局横向溢出。'.repeat(3)}</p>
      <span class="page-header__meta">42 skills · 3 agents · updated 2 minutes ago</span>
    </div>
    <div class="page-header__actions"><button>导入技能</button><button>新建</button><button>Refresh all</button></div>
  </header>
  <ul>${Array.from({ length: 40 }, (_, i) => `<li>技能 ${i + 1}: pdf-tools-${i} — 读取、拆分与合并 PDF 文件 reads, splits and merges PDF files</li>`).join('')}</ul>`;

test('the main layout with content at its smallest size, 770 x 500', { timeout: testBound(60000) }, async () => {
  const { driver } = app;
  await driver.executeScript(
    `localStorage.setItem('orvane-settings', JSON.stringify({ state: { seenAnnouncementIds: JSON.parse(localStorage.getItem('orvane-settings') || '{}').state?.seenAnnouncementIds ?? [], theme: 'light' }, version: 0 }));`,
  );
  await driver.navigate().refresh();
  await settledWithFonts(driver);
  // Asked for less than the minimum, the window stays at the minimum.
  assert.deepEqual(await invokeFromPage(driver, 'plugin:window|set_size', { width: 600, height: 400 }), { ok: true, value: null });
  await waitUntil(
    async () => (await driver.executeScript('return [window.innerWidth, window.innerHeight].join()')) === '770,500',
    5000,
    'the smallest size',
  );
  await driver.executeScript(`document.querySelector('.page').innerHTML = arguments[0];`, PAGE_CONTENT);
  await animationsDone(driver);
  const layout = await driver.executeScript(`
    const box = (selector) => { const r = document.querySelector(selector).getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width }; };
    const content = document.querySelector('.main__content');
    return {
      window: { width: window.innerWidth, height: window.innerHeight },
      layout: box('.layout'),
      sidebar: box('.sidebar'),
      main: box('.main'),
      close: box('.window-titlebar__button--close'),
      actions: box('.page-header__actions'),
      content: box('.main__content'),
      sideways: content.scrollWidth - content.clientWidth,
      below: content.scrollHeight - content.clientHeight,
    };
  `);
  const { window: win } = layout;
  assert.ok(layout.layout.right <= win.width && layout.layout.bottom <= win.height, `layout inside the window: ${JSON.stringify(layout.layout)}`);
  assert.ok(layout.close.right <= win.width && layout.close.top >= 0, `close button inside the window: ${JSON.stringify(layout.close)}`);
  assert.ok(layout.actions.right <= layout.content.right, `header actions inside the main column: ${JSON.stringify(layout)}`);
  assert.ok(layout.main.width >= 400, `the main column keeps its room: ${layout.main.width}`);
  assert.ok(layout.sidebar.right <= layout.main.left, 'sidebar and main column side by side');
  assert.equal(layout.sideways, 0, 'nothing sticks out sideways');
  assert.ok(layout.below > 0, 'the list scrolls inside the main column');
  await screenshot(driver, 'layout-narrow');
  await driver.executeScript(`document.querySelector('.page').innerHTML = '';`);
  await invokeFromPage(driver, 'plugin:window|set_size', { width: 1160, height: 760 });
});

test('the titlebar buttons minimize, maximize and close the window', { timeout: testBound(60000) }, async (t) => {
  const { driver } = app;
  if (!windowManager) {
    t.skip(`no window manager (${WINDOW_MANAGERS.join(', ')}) to act on minimize and maximize`);
    return;
  }
  const button = (name) => driver.findElement(By.css(`.window-titlebar__button[data-window-control="${name}"]`));

  // A native click waits for the page to take the events and paint, and a window minimized by the
  // click's own handler may not paint again until it is back: a DOM click runs the same handler.
  await driver.executeScript('arguments[0].click()', await button('minimize'));
  await waitUntil(() => windowState('is_minimized'), 15000, 'the window to be minimized');
  assert.equal(await driver.executeScript('return 6 * 7'), 42, 'the page stays alive');

  // A native click waits for the window to take the event, so the window must be back first.
  assert.deepEqual(await invokeFromPage(driver, 'plugin:window|show'), { ok: true, value: null });
  await waitUntil(async () => (await windowState('is_minimized')) === false, 15000, 'the window to come back');
  // It paints again once it is back, and takes events only a moment after that, which nothing
  // shows: two frames, then a pause as a user's.
  await driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  await sleep(300);
  await button('maximize').click();
  await waitUntil(() => windowState('is_maximized'), 15000, 'the window to be maximized');
  await waitUntil(
    async () => driver.executeScript(`return document.documentElement.classList.contains('orvane-window-maximized')`),
    5000,
    'the maximized class',
  );
  await screenshot(driver, 'layout-maximized');

  // The driver shows its window again once a native click is done, which would undo the hide;
  // a DOM click runs the same handler without that.
  await driver.executeScript('arguments[0].click()', await button('close'));
  await waitUntil(async () => (await windowState('is_visible')) === false, 15000, 'the window to be hidden');
  assert.equal(await driver.executeScript('return 6 * 7'), 42, 'closing only hides main');
});
