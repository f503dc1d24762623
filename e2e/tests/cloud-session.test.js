// Signing in against the cloud stand-in in the real program: the page reaches the stand-in from the
// app's own scheme, the phone code flow, the session kept across a restart (its first call
// refused, one refresh, the call replayed), signing out, and what the sign-in form says when the
// service cannot be reached at all.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { control, openSignInForm, sendCodeTo, startCloudStandIn, waitForAccountName } from './cloud.js';
import { freshHome, invokeFromPage, startApp, waitUntil } from './harness.js';

let standIn;
let home;
let app;

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

async function closeDialog(driver) {
  await driver.findElement(By.css('.ui-dialog .ui-dialog__close')).click();
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.ui-dialog');`), 5000, 'the dialog to close');
}

// Whichever call comes first after a start may answer without a body (the device registration
// gives 204), so a replay counts as done on any success status.
const succeeded = (entry) => entry.status >= 200 && entry.status < 300;

const keptToken = async (driver) => (await invokeFromPage(driver, 'load_refresh_token')).value;

test('the page reaches the stand-in from the app scheme and the development code fills the field', async () => {
  const { driver } = app;
  await waitForAccountName(driver, '点击登录');
  await openSignInForm(driver);
  await sendCodeTo(driver, '13800138000');
  const codeField = driver.findElement(By.css('.sign-in-form input[autocomplete="one-time-code"]'));
  await waitUntil(async () => /^\d{6}$/.test(await codeField.getAttribute('value')), 5000, 'the development code');
  const sent = (await control('GET', 'log')).filter((e) => e.path === '/v1/auth/verification-code');
  assert.deepEqual(
    sent.map((e) => [e.method, e.status, e.body]),
    [['POST', 200, { channel: 'phone', target: '+8613800138000' }]],
  );
  await closeDialog(driver);
});

test('signs in with the development code, keeps the session across a restart and signs out', async (t) => {
  const { driver } = app;
  const store = await invokeFromPage(driver, 'load_refresh_token');
  if (!store.ok && /not available/.test(store.error)) {
    t.skip(`the desktop keeps no refresh token yet: ${store.error}`);
    return;
  }
  await standIn.reset();
  await waitForAccountName(driver, '点击登录');
  await openSignInForm(driver);
  await sendCodeTo(driver, '13800138000');
  const codeField = driver.findElement(By.css('.sign-in-form input[autocomplete="one-time-code"]'));
  await waitUntil(async () => /^\d{6}$/.test(await codeField.getAttribute('value')), 5000, 'the development code');
  await codeField.sendKeys(Key.ENTER);
  await waitForAccountName(driver, '用户8000');

  const log = await control('GET', 'log');
  const codeRequest = log.find((e) => e.method === 'POST' && e.path === '/v1/auth/verification-code');
  assert.equal(codeRequest?.body?.target, '+8613800138000');
  const rename = log.find((e) => e.method === 'PATCH' && e.path === '/v1/auth/me/username');
  assert.deepEqual(rename?.body, { username: '用户8000' });

  const live = (await control('GET', 'refresh-tokens')).filter((entry) => !entry.revoked).map((entry) => entry.token);
  const kept = await keptToken(driver);
  assert.ok(live.includes(kept), `kept token ${kept} is one the service still honours`);
  const stored = await driver.executeScript(`return localStorage.getItem('orvane-auth');`);
  assert.ok(stored, 'the session is remembered');
  assert.doesNotMatch(stored, /token"\s*:\s*"/i);
  assert.ok(!stored.includes(kept));

  // Same home, new process: the page holds no access token, so its first call is refused once.
  await app.close();
  const before = (await control('GET', 'log')).length;
  app = await startApp(home);
  await waitForAccountName(app.driver, '用户8000');
  await waitUntil(async () => (await control('GET', 'log')).slice(before).some((e) => e.path === '/v1/auth/refresh'), 10000, 'the refresh');
  await waitUntil(
    async () => {
      const after = (await control('GET', 'log')).slice(before);
      const first = after.findIndex((e) => e.status === 401);
      return first >= 0 && after.slice(first + 1).some((e) => e.method === after[first].method && e.path === after[first].path && succeeded(e));
    },
    10000,
    'the refused call to be replayed',
  );
  const afterRestart = (await control('GET', 'log')).slice(before);
  const refused = afterRestart.findIndex((e) => e.status === 401);
  // Both windows start with the same kept token, so the quick-import window may refresh too (and be
  // refused while the main window keeps the rotated token); the main window's call is refused,
  // refreshed once and replayed.
  const refreshes = afterRestart.filter((e) => e.method === 'POST' && e.path === '/v1/auth/refresh');
  assert.ok(succeeded(refreshes[0]), JSON.stringify(afterRestart.map((e) => [e.method, e.path, e.status])));
  const refreshAt = afterRestart.indexOf(refreshes[0]);
  assert.ok(refused >= 0 && refused < refreshAt, 'the refusal comes before the refresh');
  // The other window's own first call may come in between, refused as well.
  const replay = afterRestart
    .slice(refreshAt + 1)
    .find((e) => e.method === afterRestart[refused].method && e.path === afterRestart[refused].path && e.authorized);
  assert.ok(replay && succeeded(replay), `the replay succeeds: ${JSON.stringify(replay)}`);
  assert.equal(replay.authorized, true);

  // Signing out asks first, revokes the kept token and forgets it.
  const token = await keptToken(app.driver);
  await app.driver.findElement(By.css('.account-menu__trigger')).click();
  await app.driver.findElement(By.xpath(`//*[@role='menuitem' and normalize-space(.)='退出登录']`)).click();
  const prompt = await app.driver.findElement(By.css('.ui-prompt-dialog'));
  // The prompt fades in; until it shows, WebDriver reads its text as empty.
  let promptText = '';
  await waitUntil(async () => (promptText = await prompt.getText()) !== '', 5000, 'the sign-out prompt to show');
  assert.match(promptText, /退出当前账户/);
  assert.match(promptText, /退出会结束当前登录状态，本地数据不会受影响。/);
  await prompt.findElement(By.xpath(`.//button[normalize-space(.)='退出登录']`)).click();
  await waitForAccountName(app.driver, '点击登录');
  await waitUntil(async () => (await keptToken(app.driver)) === null, 5000, 'the kept token to be deleted');
  await waitUntil(async () => (await control('GET', 'refresh-tokens')).find((entry) => entry.token === token)?.revoked === true, 5000, 'the revoke');
});

test('without the service the form says it cannot connect, above the submit button', async () => {
  await standIn.stop();
  // A fresh home and process: whatever session the scenarios before left behind, the account entry
  // here opens the sign-in form.
  await app.close();
  app = null;
  home.cleanup();
  home = freshHome();
  app = await startApp(home);
  const { driver } = app;
  await waitForAccountName(driver, '点击登录');
  await openSignInForm(driver);
  await sendCodeTo(driver, '13800138000');
  const message = '无法连接云端服务，请检查网络后重试。';
  await waitUntil(
    async () => driver.executeScript(`return document.querySelector('.sign-in-form')?.innerText.includes(arguments[0]);`, message),
    10000,
    'the network failure text',
  );
  const above = await driver.executeScript(
    `
    const form = document.querySelector('.sign-in-form');
    const alert = [...form.querySelectorAll('*')].find((el) => el.children.length === 0 && el.textContent.includes(arguments[0]));
    const submit = form.querySelector('.sign-in-form__submit');
    return !!alert && !!submit && (alert.compareDocumentPosition(submit) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  `,
    message,
  );
  assert.ok(above);
});
