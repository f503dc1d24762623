// Library copies put into a fresh home by hand are linked back to the account's cloud skills:
// a copy equal to an older cloud version without asking, one that matches no version after the
// user picks it in the dialog.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startCloudStandIn } from './cloud.js';
import { animationsDone, freshHome, invokeFromPage, startApp, waitUntil, waitForText, buttonWithText, pressButton } from './harness.js';
import { apiSession, seedSkill, versionBytes } from './spaceSeed.js';

const PHONE = '13800138000';

let standIn;
let home;
let app;
let api;
let personal;
let older;
let other;

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  api = await apiSession(`+86${PHONE}`);
  personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
  older = await seedSkill(api, personal.id, { name: 'Older Copy', slug: 'older-copy', versions: 2 });
  other = await seedSkill(api, personal.id, { name: 'Edited Copy', slug: 'edited-copy' });

  // Another device's library, copied into this home by hand before the first start.
  home = freshHome();
  const space = path.join(home.env.HOME, '.agents', 'skills', '.spaces', personal.id);
  mkdirSync(path.join(space, 'older-copy'), { recursive: true });
  writeFileSync(path.join(space, 'older-copy', 'SKILL.md'), versionBytes('Older Copy', 'older-copy', 1));
  mkdirSync(path.join(space, 'edited-copy'), { recursive: true });
  writeFileSync(path.join(space, 'edited-copy', 'SKILL.md'), '---\nname: edited-copy\ndescription: edited here\n---\n# Edited locally\n');
  // An agent to deploy to: space skills show on the device page under the agents that hold them.
  mkdirSync(path.join(home.env.HOME, '.claude', 'skills'), { recursive: true });

  app = await startApp(home);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

async function attributions(driver) {
  const listed = await invokeFromPage(driver, 'list_library_skills', { refreshStatus: true, ownerUserId: api.user.id, visibleWorkspaceIds: null });
  assert.ok(listed.ok, listed.error);
  return Object.fromEntries(listed.value.map((skill) => [skill.slug, skill.attribution]));
}

test('signing in links an equal copy without asking and offers the edited one', async () => {
  const { driver } = app;
  await waitForText(driver, '登录后查看个人空间', 15000);
  await pressButton(driver, '立即登录');
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.sign-in-form input[name="phone"]');`),
    5000,
    'the sign-in form',
  );
  await driver.findElement(By.css('.sign-in-form input[name="phone"]')).sendKeys(PHONE);
  await pressButton(driver, '获取验证码');
  const codeField = driver.findElement(By.css('.sign-in-form input[autocomplete="one-time-code"]'));
  await waitUntil(async () => /^\d{6}$/.test(await codeField.getAttribute('value')), 5000, 'the development code');
  await codeField.sendKeys(Key.ENTER);

  await waitForText(driver, '已同步 1 个技能与云端的关联', 20000);
  await waitForText(driver, '关联云端技能');
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.sign-in-dialog');`), 10000, 'the sign-in dialog to close');
  if (process.env.RECLAIM_SHOTS) {
    await animationsDone(driver);
    writeFileSync(path.join(process.env.RECLAIM_SHOTS, 'reclaim-dialog.png'), await driver.takeScreenshot(), 'base64');
  }
  const offered = await driver.executeScript(`return [...document.querySelectorAll('.cloud-reclaim .skill-card__title')].map((e) => e.textContent);`);
  assert.deepEqual(offered, ['edited-copy']);

  const linked = await attributions(driver);
  assert.equal(linked['older-copy']?.baseVersion, older.versions[0].id, 'the older version is the base');
  assert.equal(linked['edited-copy'] ?? null, null, 'the edited copy waits for the user');
});

test('the linked copy offers the newer version, and the chosen one is linked at the latest version', async () => {
  const { driver } = app;
  const confirm = buttonWithText(driver, '关联所选');
  assert.equal(await confirm.isEnabled(), false, 'nothing is selected yet');
  await driver.findElement(By.css('.cloud-reclaim .skill-card')).click();
  await waitUntil(async () => confirm.isEnabled(), 5000, 'the selection');
  await confirm.click();
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.cloud-reclaim');`), 10000, 'the dialog to close');
  await waitUntil(async () => (await attributions(driver))['edited-copy']?.baseVersion === other.versions[0].id, 10000, 'the edited copy linked');

  const listed = await invokeFromPage(driver, 'list_library_skills', { refreshStatus: true, ownerUserId: api.user.id, visibleWorkspaceIds: null });
  const olderView = listed.value.find((skill) => skill.slug === 'older-copy');
  assert.equal(olderView?.actionState, 'can_update');

  const scanned = await invokeFromPage(driver, 'scan_agents', {});
  assert.ok(scanned.ok, scanned.error);
  const claude = scanned.value.agents.find((agent) => agent.toolType === 'claude' || agent.instanceId.startsWith('claude'));
  assert.ok(claude, `an agent found: ${JSON.stringify(scanned.value.agents.map((a) => a.instanceId))}`);
  const deployed = await invokeFromPage(driver, 'add_library_skill_deployment', {
    librarySkillId: olderView.id,
    targetInstanceIds: [claude.instanceId],
    targetProjectRoots: [],
    ownerUserId: api.user.id,
  });
  assert.ok(deployed.ok, deployed.error);

  await driver.findElement(By.xpath(`//button[.//span[normalize-space(.)='全局']]`)).click();
  const agentEntry = By.xpath(`//button[.//span[normalize-space(.)='Claude Code']]`);
  await waitUntil(async () => (await driver.findElements(agentEntry)).length > 0, 15000, 'the agent on the device page');
  await driver.findElement(agentEntry).click();
  const updatable = () =>
    driver.executeScript(
      `return [...document.querySelectorAll('.skill-card')].filter((card) => [...card.querySelectorAll('button')].some((b) => b.textContent.trim() === '更新')).map((card) => card.querySelector('.skill-card__title')?.textContent);`,
    );
  await waitUntil(async () => (await updatable()).length > 0, 15000, 'the update button on the linked copy');
  assert.deepEqual(await updatable(), ['Older Copy']);
});
