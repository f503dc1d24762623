// The account in the real program against the cloud stand-in: signing in with GitHub's device
// flow (the verification page opened in the system browser, the user code copied, the service
// approving), joining a team with a pasted invite code, and signing out while the service cannot
// be reached.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { control, openSignInForm, startCloudStandIn, waitForAccountName } from './cloud.js';
import {
  freshHome,
  invokeFromPage,
  recordingBrowser,
  sleep,
  startApp,
  waitUntil,
  waitForText,
  bodyText,
  present,
  buttonWithText,
  pressButton,
} from './harness.js';
import { x } from './xcapture.js';

let standIn;
let home;
let app;
let opened;

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  opened = recordingBrowser(home);
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

const tokenFile = () => path.join(home.appData, 'refresh-token');
const clipboardText = () => x('xclip', '-o', '-selection', 'clipboard');

async function openAccountMenuItem(driver, label) {
  await driver.findElement(By.css('.account-menu__trigger')).click();
  // An item may carry a hint after its label.
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role='menuitem' and (normalize-space(.)='${label}' or normalize-space(span[1])='${label}')]`)),
    5000,
    `the menu item "${label}"`,
  );
  await item.click();
}

test('GitHub sign-in opens the verification page, copies the user code and completes once the service approves', async () => {
  const { driver } = app;
  await waitForAccountName(driver, '点击登录');
  await openSignInForm(driver);
  await pressButton(driver, '使用 GitHub 登录');

  // The code is read from the document: WebDriver's visible text is empty while the dialog is
  // still fading in, which on a loaded machine lasts longer than the wait.
  let userCode = '';
  await waitUntil(
    async () => (userCode = await driver.executeScript(`return document.querySelector('.github-waiting-dialog__code')?.textContent ?? '';`)) !== '',
    10000,
    'the user code',
  );
  assert.match(await bodyText(driver), /等待 GitHub 授权/);
  assert.deepEqual(await control('GET', 'device-flows'), [{ userCode, approved: false }]);
  await waitUntil(() => opened().length > 0, 8000, 'the verification page to be opened');
  assert.deepEqual(opened(), ['https://github.com/login/device']);
  // The form's own button waits while the flow runs.
  assert.equal(await buttonWithText(driver, '使用 GitHub 登录').getAttribute('disabled'), 'true');

  await driver.findElement(By.css('.github-waiting-dialog__code')).click();
  await waitForText(driver, '代码已复制');
  assert.equal(clipboardText(), userCode);

  // The dialog polls while the service waits for the user, and signs in once it approves.
  let polls = [];
  await waitUntil(
    async () => (polls = (await control('GET', 'log')).filter((e) => e.path === '/v1/auth/github/device/session')).length >= 1,
    10000,
    'the dialog to poll',
  );
  assert.ok(polls.length >= 1 && polls.every((e) => e.status === 200), JSON.stringify(polls));
  assert.equal(await present(driver, '.github-waiting-dialog'), true);
  await control('POST', 'device-flow/approve', { userCode, githubLogin: 'octocat' });
  await waitForAccountName(driver, 'octocat');
  await waitUntil(
    async () => !(await present(driver, '.github-waiting-dialog')) && !(await present(driver, '.sign-in-dialog')),
    5000,
    'the dialogs to close',
  );
  const log = await control('GET', 'log');
  assert.deepEqual(log.find((e) => e.method === 'PATCH' && e.path === '/v1/auth/me/username')?.body, { username: 'octocat' });
  const live = (await control('GET', 'refresh-tokens')).filter((entry) => !entry.revoked).map((entry) => entry.token);
  assert.ok(live.includes((await invokeFromPage(driver, 'load_refresh_token')).value), 'the session is kept');
  assert.ok(existsSync(tokenFile()), 'the kept token has its file');
  assert.deepEqual(await control('GET', 'device-flows'), [], 'the flow is used up');
});

test('joining a team with a pasted invite code names the team', async () => {
  const { driver } = app;
  await control('POST', 'seed', {
    users: [{ id: 'usr_lea', username: 'Lea' }],
    workspaces: [{ id: 'ws_spark', name: '星火小队', members: { usr_lea: 'owner' }, inviteCode: 'K7MQ2P' }],
  });
  await openAccountMenuItem(driver, '加入团队');
  const first = await driver.wait(async () => (await driver.findElements(By.css('.join-by-code__cell')))[0], 5000, 'the code cells');
  // The code as people pass it on: lower case, with its dash. The system clipboard holds it, as
  // another program left it there.
  const holder = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  try {
    holder.stdin.end('k7m-q2p');
    await waitUntil(() => clipboardText() === 'k7m-q2p', 5000, 'the clipboard to hold the code');
    await first.click();
    await first.sendKeys(Key.chord(Key.CONTROL, 'v'));
    await waitUntil(
      async () =>
        (await driver.executeScript(`return [...document.querySelectorAll('.join-by-code__cell')].map((cell) => cell.value).join('');`)) === 'K7MQ2P',
      5000,
      'the pasted code in the cells',
    );
  } finally {
    holder.kill();
  }
  await pressButton(driver, '加入');
  await waitForText(driver, '已加入「星火小队」。');
  const joins = (await control('GET', 'log')).filter((e) => e.path === '/v1/invite-code/join');
  assert.deepEqual(
    joins.map((e) => [e.method, e.status, e.body]),
    [['POST', 200, { code: 'K7MQ2P' }]],
  );
  assert.equal(await present(driver, '.join-by-code-dialog'), false);
});

test('signing out while the service is down still ends the session here', async () => {
  const { driver } = app;
  await waitForAccountName(driver, 'octocat');
  // Off the team page the join led to: what that page reports when its service goes away is its own
  // business, not the sign-out's.
  await openAccountMenuItem(driver, '设置');
  await waitUntil(async () => present(driver, '.settings-page'), 5000, 'the settings page');
  await standIn.stop();
  await openAccountMenuItem(driver, '退出登录');
  const prompt = await driver.wait(async () => (await driver.findElements(By.css('.ui-prompt-dialog')))[0], 5000, 'the sign-out prompt');
  await waitUntil(async () => (await prompt.getText()).includes('退出当前账户'), 5000, 'the sign-out prompt to show');
  await prompt.findElement(By.xpath(`.//button[normalize-space(.)='退出登录']`)).click();
  // Nothing waits for the unreachable service.
  await waitForAccountName(driver, '点击登录', 3000);
  await waitUntil(async () => (await invokeFromPage(driver, 'load_refresh_token')).value === null, 5000, 'the kept token to be deleted');
  assert.equal(existsSync(tokenFile()), false, 'the token file is gone');
  const stored = JSON.parse(await driver.executeScript(`return localStorage.getItem('orvane-auth');`));
  assert.equal(stored?.state?.session ?? null, null);
  // The failed revoke is nobody's business: no error toast comes in the time it would take to
  // appear (the revoke fails at once against the stopped service, and nothing shows that it has).
  await sleep(1500);
  assert.deepEqual(await driver.executeScript(`return [...document.querySelectorAll('.ui-toast--error')].map((toast) => toast.textContent);`), []);
});
