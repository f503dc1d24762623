// The settings page in the real program against the cloud stand-in: the theme buttons, the
// start-at-login switch and its XDG autostart entry, the username and a preset avatar sent to the
// service, a failure of the service reported through the error prompt and the report dialog, with
// the diagnostics logs kept only while anonymous error diagnostics are on, project folders chosen
// in the native folder picker, and the diagnostics bundle saved through the native save picker.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { control, signInWithCode, startCloudStandIn } from './cloud.js';
import { freshHome, invokeFromPage, sleep, startApp, waitUntil, screenshot, waitForText, buttonWithText, pressButton } from './harness.js';
import { chooseInOpenPicker, chooseInSavePicker } from './pickers.js';

let standIn;
let home;
let app;
let seeded;

// A 1 x 1 PNG: the preset avatar the service offers.
const PRESET_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  seeded = await control('POST', 'seed', { assets: [{ type: 'user_avatar', key: 'preset-fox', base64: PRESET_PNG }] });
  home = freshHome();
  app = await startApp(home);
  await signInWithCode(app.driver, '13800138001', '用户8001');
  await app.driver.findElement(By.css('.account-menu__trigger')).click();
  await app.driver.findElement(By.xpath(`//*[@role='menuitem' and normalize-space(.)='设置']`)).click();
  await waitUntil(async () => app.driver.executeScript(`return !!document.querySelector('.settings-page');`), 5000, 'the settings page');
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

const themeClasses = (driver) =>
  driver.executeScript(`return [...document.documentElement.classList].filter((c) => /^orvane-(light|dark)$/.test(c));`);

// Switches the theme with its button on the settings page and shoots the page in it.
async function showInTheme(driver, theme, shot) {
  const label = { dark: '深色', light: '浅色' }[theme];
  await driver.findElement(By.xpath(`//div[contains(@class,'settings-theme-options')]/button[normalize-space(.)='${label}']`)).click();
  await waitUntil(async () => JSON.stringify(await themeClasses(driver)) === JSON.stringify([`orvane-${theme}`]), 5000, `the ${theme} theme`);
  await screenshot(driver, shot);
}

const logSince = async (count) => (await control('GET', 'log')).slice(count);

test('the theme buttons switch the theme class of the document', async () => {
  for (const theme of ['dark', 'light']) await showInTheme(app.driver, theme, `settings-signed-in-${theme}`);
});

test('the start-at-login switch writes and removes the autostart entry', async () => {
  const { driver } = app;
  const folder = path.join(home.env.XDG_CONFIG_HOME, 'autostart');
  const entries = () => (existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.desktop')) : []);
  const toggle = driver.findElement(By.xpath(`//button[@role='switch' and normalize-space(.)='开机自启动']`));
  assert.equal(await toggle.getAttribute('aria-checked'), 'false');
  await toggle.click();
  await waitUntil(() => entries().length === 1, 5000, 'the autostart entry');
  const entry = readFileSync(path.join(folder, entries()[0]), 'utf8');
  assert.match(entry, /^\[Desktop Entry\]/);
  assert.match(entry, /^Exec=.+/m);
  await waitUntil(async () => (await toggle.getAttribute('aria-checked')) === 'true', 5000, 'the switch to turn on');
  await toggle.click();
  await waitUntil(() => entries().length === 0, 5000, 'the autostart entry to go');
});

async function rename(driver, name) {
  // After a failed save the field stays open with the rejected name.
  const open = await driver.findElements(By.css('.settings-user-card__name-input'));
  if (open.length === 0) await driver.findElement(By.css('button[aria-label="修改用户名"]')).click();
  const input = await driver.wait(until.elementLocated(By.css('.settings-user-card__name-input')), 5000, 'the username field');
  // One call each: within one call the driver keeps Control held for what follows.
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await input.sendKeys(name);
  await input.sendKeys(Key.ENTER);
}

test('a new username and a preset avatar reach the service', async () => {
  const { driver } = app;
  const before = (await control('GET', 'log')).length;
  await rename(driver, 'Ada');
  await waitForText(driver, '用户名已更新');
  const renamed = (await logSince(before)).find((e) => e.method === 'PATCH' && e.path === '/v1/auth/me/username');
  assert.deepEqual(renamed?.body, { username: 'Ada' });

  const preset = seeded.assets.find((asset) => asset.key === 'preset-fox');
  await driver.findElement(By.css('.settings-user-card__avatar')).click();
  const tile = await driver.wait(
    async () => (await driver.findElements(By.css('.avatar-picker .ui-image-choice__tile[aria-label="preset-fox"]')))[0],
    8000,
  );
  await tile.click();
  await waitUntil(
    async () => (await logSince(before)).some((e) => e.method === 'PATCH' && e.path === '/v1/auth/me/avatar'),
    5000,
    'the avatar change',
  );
  const avatar = (await logSince(before)).find((e) => e.method === 'PATCH' && e.path === '/v1/auth/me/avatar');
  assert.deepEqual(avatar.body, { avatarUrl: preset.blobRef });
  assert.equal(avatar.status, 200);
});

const lineCount = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean).length : 0);

test('a failure of the service is prompted, reported with its code and request id, and logged only while diagnostics are on', async () => {
  const { driver } = app;
  const errors = path.join(home.appData, 'diagnostics', 'errors.jsonl');
  const requests = path.join(home.appData, 'diagnostics', 'requests.jsonl');
  const linesBefore = [lineCount(errors), lineCount(requests)];
  await control('POST', 'faults', { method: 'PATCH', path: '/v1/auth/me/username', status: 500, body: { code: 'INTERNAL_ERROR', message: 'boom' } });
  await rename(driver, 'Grace');
  await waitForText(driver, '服务器暂时无法处理请求，请稍后重试');
  await pressButton(driver, '反馈此问题');
  const dialog = await driver.wait(async () => (await driver.findElements(By.css('.error-report-dialog')))[0], 5000);
  await waitUntil(async () => (await dialog.getText()).includes('反馈错误'), 5000, 'the report dialog to show');
  assert.equal(await dialog.findElement(By.css('.error-report__code')).getText(), 'INTERNAL_ERROR');
  const requestId = await dialog.findElement(By.css('.error-report__request-id')).getText();
  const failed = (await control('GET', 'log')).findLast((e) => e.path === '/v1/auth/me/username' && e.status === 500);
  assert.ok(failed, 'the stand-in answered 500');
  assert.equal(requestId, failed.requestId);
  await dialog.findElement(By.xpath(`.//button[normalize-space(.)='发送反馈']`)).click();
  await waitForText(driver, '已收到反馈，感谢！');
  const reports = await control('GET', 'reports');
  assert.equal(reports.length, 1);
  const report = reports[0].body;
  assert.equal(report.schema, 1);
  assert.ok(JSON.stringify(report).includes('INTERNAL_ERROR'));
  const recent = report.recentRequests;
  assert.ok(Array.isArray(recent) && recent.length <= 5, JSON.stringify(recent));
  await waitUntil(() => lineCount(errors) > linesBefore[0] && lineCount(requests) > linesBefore[1], 5000, 'the diagnostics logs to grow');

  // With anonymous error diagnostics off the same failure leaves no line behind.
  const diagnostics = driver.findElement(By.xpath(`//button[@role='switch' and normalize-space(.)='匿名错误诊断']`));
  assert.equal(await diagnostics.getAttribute('aria-checked'), 'true');
  await diagnostics.click();
  await waitUntil(async () => (await diagnostics.getAttribute('aria-checked')) === 'false', 5000, 'diagnostics to turn off');
  const linesOff = [lineCount(errors), lineCount(requests)];
  await control('POST', 'faults', { method: 'PATCH', path: '/v1/auth/me/username', status: 500, body: { code: 'INTERNAL_ERROR', message: 'boom' } });
  const before = (await control('GET', 'log')).length;
  await rename(driver, 'Lin');
  await waitUntil(async () => (await logSince(before)).some((e) => e.path === '/v1/auth/me/username' && e.status === 500), 5000, 'the failed rename');
  // Nothing is to come: give a line that would be written the time the first one took.
  await sleep(1500);
  assert.deepEqual([lineCount(errors), lineCount(requests)], linesOff);
});

test('a reportable failure stays on screen for 12 seconds, then goes', async () => {
  const { driver } = app;
  const text = '服务器暂时无法处理请求，请稍后重试';
  const prompts = () =>
    driver.executeScript(
      `return [...document.querySelectorAll('.ui-toast')].filter((toast) => toast.textContent.includes(arguments[0])).length;`,
      text,
    );
  // Close what the failures before left on screen, so that only the new prompt is timed.
  await driver.executeScript(`
    for (const toast of document.querySelectorAll('.ui-toast--error')) toast.querySelector('.ui-toast__close')?.click();
  `);
  await waitUntil(async () => (await prompts()) === 0, 5000, 'the earlier prompts to close');
  // The page notes when the prompt comes and goes on its own clock, so that a slow answer of the
  // driver neither shortens nor lengthens the time measured.
  await driver.executeScript(
    `
    const text = arguments[0];
    const times = (window.__promptTimes = {});
    const showing = () => [...document.querySelectorAll('.ui-toast')].some((toast) => toast.textContent.includes(text));
    new MutationObserver(() => {
      if (times.shown === undefined && showing()) times.shown = performance.now();
      else if (times.shown !== undefined && times.gone === undefined && !showing()) times.gone = performance.now();
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  `,
    text,
  );
  const times = () => driver.executeScript('return window.__promptTimes;');
  // The prompt waits while the pointer is over it: keep the pointer away from the toasts.
  await driver.actions().move({ x: 5, y: 600, origin: 'viewport' }).perform();
  await control('POST', 'faults', { method: 'PATCH', path: '/v1/auth/me/username', status: 500, body: { code: 'INTERNAL_ERROR', message: 'boom' } });
  await rename(driver, 'Noor');
  await waitUntil(async () => (await times()).shown !== undefined, 8000, 'the prompt');
  await waitUntil(async () => (await times()).gone !== undefined, 20000, 'the prompt to go');
  const { shown, gone } = await times();
  assert.ok(gone - shown >= 11000, `shown for ${Math.round(gone - shown)} ms`);
  assert.equal(await prompts(), 0);
});

test('a project folder added twice, or one inside it, is refused inline', async () => {
  const { driver } = app;
  const project = path.join(home.root, 'work', 'alpha');
  for (const folder of ['inner', 'other']) mkdirSync(path.join(project, folder), { recursive: true });
  const sources = () => driver.executeScript(`return [...document.querySelectorAll('.settings-source-item__sub')].map((el) => el.textContent);`);
  const directoryAlert = () =>
    driver.executeScript(`
      const group = document.querySelector('.settings-group__action')?.closest('.settings-group');
      return group?.querySelector('[role="alert"]')?.textContent ?? null;
    `);
  const addButton = () => buttonWithText(driver, '添加项目');

  await addButton().click();
  await chooseInOpenPicker(app.pid, '添加项目', `${project}/`);
  await waitForText(driver, '项目已添加，正在刷新设备技能。');
  await waitUntil(async () => (await sources()).length === 1, 5000, 'the project in the list');
  assert.deepEqual(await sources(), [project]);

  for (const again of [project, path.join(project, 'inner')]) {
    await addButton().click();
    await chooseInOpenPicker(app.pid, '添加项目', `${again}/`);
    await waitUntil(async () => (await directoryAlert()) === '该项目与已添加项目的目录范围重复。', 5000, 'the overlap message under the list');
    assert.deepEqual(await sources(), [project]);
    const toasted = await driver.executeScript(
      `return [...document.querySelectorAll('.ui-toast')].some((toast) => toast.textContent.includes('目录范围重复'));`,
    );
    assert.equal(toasted, false, 'the overlap is shown inline, not as a prompt');
  }
});

test('the diagnostics bundle is written where the user chose, without credentials or the home folder', async () => {
  const { driver } = app;
  const target = path.join(home.root, 'exports', 'bundle.zip');
  mkdirSync(path.dirname(target), { recursive: true });
  await pressButton(driver, '导出诊断包');
  await chooseInSavePicker(app.pid, '导出诊断包', target);
  await waitForText(driver, '诊断包已导出。');

  const listing = execFileSync('zipinfo', ['-1', target], { encoding: 'utf8' }).split('\n').filter(Boolean);
  assert.equal(listing[0], 'manifest.json');
  assert.equal(listing.at(-1), 'README.txt');
  assert.ok(listing.includes('errors.jsonl') && listing.includes('requests.jsonl'), listing.join(', '));
  const manifest = JSON.parse(execFileSync('unzip', ['-p', target, 'manifest.json'], { encoding: 'utf8' }));
  assert.equal(manifest.schema, 1);
  assert.equal(manifest.platform, 'linux');

  const content = execFileSync('unzip', ['-p', target], { encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.match(content, /INTERNAL_ERROR/, 'the failures recorded earlier are in the bundle');
  const secrets = (await control('GET', 'refresh-tokens')).map((entry) => entry.token);
  const kept = (await invokeFromPage(driver, 'load_refresh_token')).value;
  assert.ok(kept && secrets.includes(kept));
  for (const secret of [...secrets, home.env.HOME]) assert.ok(!content.includes(secret), `the bundle holds ${secret}`);
  assert.doesNotMatch(content, /Bearer\s+\S/);
});

test('signing out on the settings page leaves it signed out, in both themes', async () => {
  const { driver } = app;
  await driver.findElement(By.xpath(`//div[contains(@class,'settings-user-card')]//button[normalize-space(.)='退出登录']`)).click();
  const prompt = await driver.wait(until.elementLocated(By.css('.ui-prompt-dialog')), 5000);
  await waitUntil(async () => (await prompt.getText()).includes('退出当前账户'), 5000, 'the sign-out prompt');
  await prompt.findElement(By.xpath(`.//button[normalize-space(.)='退出登录']`)).click();
  // Signing out leaves for the start page; the tray's "偏好设置" brings the settings back, as the
  // tray delivers it.
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.settings-page');`), 5000, 'the start page');
  await driver.executeScript(`window.__QUILLMERE__.deliver('tray://action', 'preferences');`);
  await waitUntil(
    async () => driver.executeScript(`return document.querySelector('.settings-user-card__identity')?.textContent === '未登录';`),
    5000,
    'the page to show no signed-in user',
  );
  for (const theme of ['dark', 'light']) await showInTheme(driver, theme, `settings-signed-out-${theme}`);
});
