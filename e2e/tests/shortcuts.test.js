// Recording the capture shortcut in the settings page of the real program: the recorder takes a
// new combination, the back end registers it, and a restart registers the stored one again before
// the settings page is opened.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { signInWithCode, startCloudStandIn } from './cloud.js';
import { freshHome, invokeFromPage, startApp, waitForMainLayout, waitForText, waitUntil, testBound } from './harness.js';

let standIn;
let home;
let app;

async function openSettings(driver) {
  await driver.findElement(By.css('.account-menu__trigger')).click();
  await driver.findElement(By.xpath(`//button[@role='menuitem' and normalize-space(.)='设置']`)).click();
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.settings-capture-shortcut__input');`),
    10000,
    'the settings page',
  );
}

const captureField = (driver) =>
  driver.executeScript(`return document.querySelector('.settings-capture-shortcut__input[aria-label="截图采集"]')?.value ?? null;`);

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  app = await startApp(home);
  await waitForMainLayout(app.driver);
  await signInWithCode(app.driver, '13800138000', '用户8000');
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

test('a recorded capture shortcut is registered, shown and registered again after a restart', { timeout: testBound(90000) }, async () => {
  let { driver } = app;
  await openSettings(driver);
  assert.equal(await captureField(driver), 'Alt + X');
  await driver.findElement(By.css('.settings-capture-shortcut__input[aria-label="截图采集"]')).click();
  await waitForText(driver, '请按下新的快捷键组合', 5000);
  await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('k').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  await waitForText(driver, '快捷键已更新。');
  await waitUntil(async () => (await captureField(driver)) === 'Ctrl + Shift + K', 5000, 'the new shortcut in the field');
  assert.deepEqual(await invokeFromPage(driver, 'capture_shortcut_status'), { ok: true, value: { shortcut: 'Ctrl+Shift+K', error: null } });

  // Escape leaves the recorded value alone and registers nothing new.
  await driver.findElement(By.css('.settings-capture-shortcut__input[aria-label="截图采集"]')).click();
  await waitForText(driver, '请按下新的快捷键组合', 5000);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitUntil(async () => (await captureField(driver)) === 'Ctrl + Shift + K', 5000, 'the field back at rest');

  await app.close();
  app = await startApp(home);
  driver = app.driver;
  await waitUntil(
    async () => {
      const status = await invokeFromPage(driver, 'capture_shortcut_status');
      return status.ok && status.value?.shortcut === 'Ctrl+Shift+K';
    },
    15000,
    'the stored shortcut registered at start',
  );
});
