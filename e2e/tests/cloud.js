// The cloud stand-in for end-to-end tests: compiled from cloud-standin/ with the front end's
// TypeScript, started on 127.0.0.1:8787 (the loopback origin of the development policy) or on the
// port QUILLMERE_CLOUD_STANDIN_PORT names, so that several suites can run side by side; reset
// between tests and driven through its control API.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { waitUntil, pressButton } from './harness.js';
import { buildCloudStandIn } from './standin-build.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const standInDir = path.resolve(here, '../cloud-standin');
const standInPort = Number(process.env.QUILLMERE_CLOUD_STANDIN_PORT ?? 8787);
export const CLOUD_ORIGIN = `http://127.0.0.1:${standInPort}`;
// The program under test reads its cloud origin from here (it inherits this process's environment).
process.env.QUILLMERE_TEST_CLOUD_ORIGIN = CLOUD_ORIGIN;

export async function startCloudStandIn() {
  // The parallel runner compiles it once before any file starts.
  if (process.env.QUILLMERE_CLOUD_STANDIN_BUILT !== '1') buildCloudStandIn();
  const child = spawn(process.execPath, [path.join(standInDir, 'dist/main.js')], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`cloud stand-in exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('listening')) resolve();
    });
  });
  return {
    origin: CLOUD_ORIGIN,
    control,
    reset: () => control('POST', 'reset'),
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
  };
}

export async function control(method, name, body) {
  const response = await fetch(`${CLOUD_ORIGIN}/__control/${name}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  if (!response.ok) throw new Error(`control ${method} ${name}: ${response.status} ${await response.text()}`);
  const text = await response.text();
  return text ? JSON.parse(text) : null;
}

// ---- the sign-in form, as a user fills it ----

export const accountName = (driver) => driver.executeScript(`return document.querySelector('.account-menu__name')?.textContent ?? null;`);

export async function waitForAccountName(driver, name, timeoutMs = 15000) {
  await waitUntil(async () => (await accountName(driver)) === name, timeoutMs, `the account entry to read "${name}"`);
}

export async function openSignInForm(driver) {
  await driver.findElement(By.css('.account-menu__trigger')).click();
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.sign-in-dialog') && document.body.innerText.includes('登录 Quillmere');`),
    5000,
    'the sign-in dialog',
  );
}

export async function sendCodeTo(driver, phone) {
  const dial = await driver.executeScript(`return document.querySelector('.sign-in-form__dial')?.textContent ?? '';`);
  assert.match(dial, /\+86/);
  await driver.findElement(By.css('.sign-in-form input[name="phone"]')).sendKeys(phone);
  await pressButton(driver, '获取验证码');
}

// Signs in with the development code of a phone number and waits for the account entry to
// show the new user's name.
export async function signInWithCode(driver, phone, name) {
  await waitForAccountName(driver, '点击登录');
  await openSignInForm(driver);
  await sendCodeTo(driver, phone);
  const codeField = driver.findElement(By.css('.sign-in-form input[autocomplete="one-time-code"]'));
  await waitUntil(async () => /^\d{6}$/.test(await codeField.getAttribute('value')), 5000, 'the development code');
  await codeField.sendKeys(Key.ENTER);
  await waitForAccountName(driver, name);
}

// Signing in takes the page to the personal space; a test that goes elsewhere next waits for that
// first, or the late move would take it away from where it went.
export async function waitForPersonalSpace(driver) {
  await waitUntil(
    async () =>
      driver.executeScript(`return document.querySelector('[data-testid="sidebar-personal-space"]')?.getAttribute('aria-pressed') === 'true';`),
    10000,
    'the personal space after signing in',
  );
}
