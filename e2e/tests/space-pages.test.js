// The personal and team space pages in the real program against the cloud stand-in: the signed-out
// and empty states, cards of seeded skills, removal from a space (refused and done), the team
// page's tag filter and new-version badge, a skill's detail with its agent chip and share button,
// member management and the invitation poster, whose QR code is decoded back to the invitation
// address.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { control, startCloudStandIn } from './cloud.js';
import { apiSession, seedSkill } from './spaceSeed.js';
import {
  bodyText,
  freshHome,
  invokeFromPage,
  animationsDone,
  startApp,
  waitForMainLayout,
  waitForText,
  waitUntil,
  buttonWithText,
  screenshot as shotInto,
  pressButton,
} from './harness.js';

const PHONE = '13800138000';
const TARGET = `+86${PHONE}`;
const OTHER = '+8613900139000';

let standIn;
let home;
// The screenshots of this file go beside its home unless SPACE_PAGES_SHOTS names a folder.
const screenshot = (driver, name) => shotInto(driver, name, process.env.SPACE_PAGES_SHOTS ?? home.root);
let app;

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  app = await startApp(home);
  await waitForMainLayout(app.driver);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

const cardNames = (driver, variant) =>
  driver.executeScript(`return [...document.querySelectorAll('.skill-card--${variant} .skill-card__title')].map((e) => e.textContent);`);

async function openCardMenu(driver, variant, name) {
  const card = await driver.findElement(By.xpath(`//article[contains(@class,'skill-card--${variant}')][.//h2[normalize-space(.)='${name}']]`));
  // Toasts of an earlier step may still float over the card: the trigger is clicked directly.
  await driver.executeScript('arguments[0].click();', await card.findElement(By.css('.skill-actions-menu__trigger')));
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-actions-menu');`), 5000, 'the card menu');
}

test('signed out, the personal page asks to sign in', async () => {
  const { driver } = app;
  await waitForText(driver, '登录后查看个人空间');
  assert.ok(await buttonWithText(driver, '立即登录').isDisplayed());
});

test('signed in with an empty personal space, the page offers the device skills', async () => {
  const { driver } = app;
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
  await waitForText(driver, '个人空间还是空的', 15000);
  await pressButton(driver, '从设备技能添加');
  await waitUntil(
    async () => driver.executeScript(`return document.querySelector('.page')?.dataset.page === 'device-skills';`),
    5000,
    'the device skills page',
  );
});

test('seeded personal skills show as cards, and removal is refused, then done', async () => {
  const { driver } = app;
  const api = await apiSession(TARGET);
  const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
  await seedSkill(api, personal.id, { name: 'Alpha Notes', slug: 'alpha-notes', versions: 2 });
  const beta = await seedSkill(api, personal.id, { name: 'Beta Writer', slug: 'beta-writer', tags: ['article-writing'] });
  await seedSkill(api, personal.id, { name: 'Gamma Tools', slug: 'gamma-tools' });
  const scripted = await api.call('POST', `/v1/workspaces/${personal.id}/skills`, {
    name: 'Delta Scripts',
    slug: 'delta-scripts',
    description: 'with scripts',
  });
  const files = [
    ['SKILL.md', Buffer.from('---\nname: delta-scripts\ndescription: d\n---\n')],
    ['scripts/run.sh', Buffer.from('#!/bin/sh\necho hi\n')],
  ].map(([p, bytes]) => ({ path: p, bytes, hash: createHash('sha256').update(bytes).digest('hex') }));
  for (const f of files) await api.call('PUT', `/v1/blobs/${f.hash}`, undefined, f.bytes);
  await api.call('POST', `/v1/workspaces/${personal.id}/skills/${scripted.id}/versions`, {
    manifest: {
      rootPath: 'delta-scripts',
      contentHash: 'c',
      totalSize: 60,
      declaredIcon: null,
      files: files.map((f) => ({ path: f.path, blobHash: f.hash, size: f.bytes.length, mime: 'text/plain', executable: false })),
    },
    contentHash: 'c',
    baseVersionId: null,
  });

  await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
  await waitUntil(async () => (await cardNames(driver, 'cloud-personal')).length === 4, 10000, 'four cards');
  const badges = await driver.executeScript(
    `return [...document.querySelectorAll('.skill-card--cloud-personal .skill-card__badge')].map((e) => e.textContent);`,
  );
  assert.ok(badges.includes('v2') && badges.filter((b) => b === 'v1').length === 3, `version badges: ${badges}`);
  await screenshot(driver, 'personal-light');

  // A skill with a scripts folder cannot be tried; a plain one copies its trial instruction.
  const reason = await driver.executeScript(
    `return [...document.querySelectorAll('.skill-card--cloud-personal')].find((c) => c.querySelector('.skill-card__title')?.textContent === 'Delta Scripts')?.querySelector('[data-disabled-reason]')?.dataset.disabledReason ?? null;`,
  );
  assert.equal(reason, '该技能包含脚本或大资源，需安装后使用。');
  const alpha = await driver.findElement(
    By.xpath(`//article[contains(@class,'skill-card--cloud-personal')][.//h2[normalize-space(.)='Alpha Notes']]`),
  );
  await alpha.findElement(By.xpath(`.//button[normalize-space(.)='使用技能']`)).click();
  await waitForText(driver, '试用指令已复制，粘贴到智能体对话框即可试用。');
  assert.ok((await control('GET', 'log')).some((e) => e.method === 'POST' && e.path === '/v1/skill-trials'));

  // The detail reads the latest version's SKILL.md from the cloud and lists both versions.
  await openCardMenu(driver, 'cloud-personal', 'Alpha Notes');
  await pressButton(driver, '查看详情');
  await waitUntil(
    async () => driver.executeScript(`return document.querySelector('.skill-detail .skill-markdown h1')?.textContent === 'Alpha Notes';`),
    10000,
    'the SKILL.md body read from the cloud',
  );
  await pressButton(driver, '版本记录');
  await waitUntil(
    async () => driver.executeScript(`return document.querySelectorAll('.skill-detail__version').length === 2;`),
    10000,
    'two versions',
  );
  await screenshot(driver, 'personal-detail-light');
  await driver.findElement(By.css('.skill-detail__nav-back')).click();
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.skill-detail');`), 5000, 'the detail to close');

  await control('POST', 'faults', { method: 'DELETE', path: `/v1/workspaces/${personal.id}/skills/${beta.skill.id}`, status: 500, times: 1 });
  await openCardMenu(driver, 'cloud-personal', 'Beta Writer');
  await pressButton(driver, '移出个人空间');
  await waitForText(driver, '从个人空间移出');
  await pressButton(driver, '仅移出空间');
  // The refusal reaches the user as an error notice (with the service's own words when it gives any).
  await waitForText(driver, 'injected by the control API');
  let catalog = await api.call('GET', `/v1/workspaces/${personal.id}/skill-catalog`);
  assert.ok(
    catalog.some((e) => e.skill.id === beta.skill.id),
    'a refused deletion keeps the skill',
  );

  await pressButton(driver, '仅移出空间');
  await waitForText(driver, '已从个人空间移出 1 个技能。');
  catalog = await api.call('GET', `/v1/workspaces/${personal.id}/skill-catalog`);
  assert.ok(!catalog.some((e) => e.skill.id === beta.skill.id), 'the service no longer has the skill');
  await waitUntil(async () => !(await cardNames(driver, 'cloud-personal')).includes('Beta Writer'), 5000, 'the card to go');
});

test('the team page filters by tag, marks an older installation and manages members with a poster', async () => {
  const { driver } = app;
  const me = await apiSession(TARGET);
  const other = await apiSession(OTHER);
  const [{ id: teamId }] = (
    await control('POST', 'seed', {
      workspaces: [{ name: 'Docs Team', workspaceType: 'team', members: { [me.user.id]: 'owner', [other.user.id]: 'member' } }],
    })
  ).workspaces;
  const { skill, versions } = await seedSkill(me, teamId, { name: 'Team Writer', slug: 'team-writer', tags: ['article-writing'], versions: 2 });
  await seedSkill(me, teamId, { name: 'Plain Helper', slug: 'plain-helper' });
  // Another device of the second member still holds version 1.
  await other.call('POST', '/v1/devices/register', { deviceId: 'device-other', name: 'Other', os: 'linux', clientVersion: '0.7.4' });
  const installation = await other.call('POST', `/v1/workspaces/${teamId}/skills/${skill.id}/installations`, {
    deviceId: 'device-other',
    instanceId: 'claude-code',
    localPath: '/home/other/.claude/skills/team-writer',
  });
  await other.call('POST', `/v1/installations/${installation.id}/ack`, { versionId: versions[0].id, contentHash: versions[0].contentHash });

  // The sidebar picks the new team up on its next refresh of the workspace list.
  await driver.navigate().refresh();
  await waitForMainLayout(driver);
  const teamEntry = By.xpath(`//button[.//span[normalize-space(.)='Docs Team']]`);
  await waitUntil(async () => (await driver.findElements(teamEntry)).length > 0, 15000, 'the team in the sidebar');
  await driver.findElement(teamEntry).click();
  await waitForText(driver, '按标签筛选', 15000);
  await waitForText(driver, '有新版本');
  await screenshot(driver, 'team-light');

  await pressButton(driver, '内容创作');
  await waitUntil(async () => JSON.stringify(await cardNames(driver, 'cloud-team')) === JSON.stringify(['Team Writer']), 5000, 'the filtered list');
  await pressButton(driver, '未分类');
  await waitUntil(async () => JSON.stringify(await cardNames(driver, 'cloud-team')) === JSON.stringify(['Plain Helper']), 5000, 'the untagged list');

  await pressButton(driver, '成员管理');
  await waitUntil(async () => driver.executeScript(`return document.querySelectorAll('.team-manage__member').length === 2;`), 10000, 'two members');
  await screenshot(driver, 'team-dialog-light');
  await pressButton(driver, '邀请新成员');
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.invite-poster__canvas')?.dataset.address;`),
    10000,
    'the poster',
  );
  const invitation = (await me.call('GET', `/v1/workspaces/${teamId}/invite-link`)) ?? {};
  const address = await driver.executeScript(`return document.querySelector('.invite-poster__canvas').dataset.address;`);
  assert.ok(address.endsWith(`/j/${invitation.code}`), `${address} ends with the code ${invitation.code}`);
  await animationsDone(driver);
  await screenshot(driver, 'poster-light');
  const png = await driver.executeScript(`return document.querySelector('.invite-poster__canvas').toDataURL('image/png').split(',')[1];`);
  const file = path.join(home.root, 'poster.png');
  writeFileSync(file, png, 'base64');
  const decoded = spawnSync('zbarimg', ['--quiet', '--raw', file], { encoding: 'utf8' });
  assert.ifError(decoded.error);
  assert.equal(decoded.stdout.trim(), address);

  // The preview is drawn at the size it is shown in device pixels (the browser shrinking the
  // file's bitmap would blur its small lines), and again when the window changes that size.
  const preview = () =>
    driver.executeScript(
      `const c = document.querySelector('.invite-poster__canvas'); return { width: c.width, height: c.height, shown: Math.round(c.offsetHeight * devicePixelRatio) };`,
    );
  const sharp = ({ width, height, shown }) => height === shown && width === Math.round((shown * 380) / 560);
  const first = await preview();
  assert.ok(sharp(first) && first.height < 1120, JSON.stringify(first));
  const rect = await driver.manage().window().getRect();
  await driver
    .manage()
    .window()
    .setRect({ width: rect.width, height: rect.height - 120 });
  await waitUntil(
    async () => {
      const now = await preview();
      return now.shown < first.shown && sharp(now);
    },
    10000,
    'the preview redrawn at its new size',
  );
  await driver.manage().window().setRect({ width: rect.width, height: rect.height });
  await waitUntil(async () => (await preview()).shown === first.shown, 10000, 'the window at its former size');

  // The poster goes onto the system clipboard at its own size, not the preview's.
  await pressButton(driver, '复制图片');
  await waitForText(driver, '图片已复制。');
  const read = await invokeFromPage(driver, 'plugin:clipboard-manager|read_image', {});
  assert.ok(read.ok, read.error);
  const size = await invokeFromPage(driver, 'plugin:image|size', { rid: read.value });
  assert.deepEqual(size.value, { width: 760, height: 1120 });
  // The page releases what it read; the program then holds it no longer.
  assert.ok((await invokeFromPage(driver, 'plugin:resources|close', { rid: read.value })).ok);
  assert.equal((await invokeFromPage(driver, 'plugin:image|size', { rid: read.value })).error, 'image not found');
});

test('the owner changes a role by keyboard, hands over ownership and disbands another team', async () => {
  const { driver } = app;
  const me = await apiSession(TARGET);
  const other = await apiSession(OTHER);
  // The poster of the previous test closes on Escape, leaving the members dialog open.
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitUntil(
    async () => driver.executeScript(`return !document.querySelector('.invite-poster') && !!document.querySelector('.team-manage');`),
    5000,
    'the poster to close',
  );

  const trigger = await driver.findElement(By.css(`.team-manage__member[data-user-id="${other.user.id}"] .member-menu__trigger`));
  await trigger.sendKeys(Key.ENTER);
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.member-menu');`), 5000, 'the role menu');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitUntil(
    async () => driver.executeScript(`return !document.querySelector('.member-menu') && !!document.querySelector('.team-manage');`),
    5000,
    'the menu to close, not the dialog',
  );

  await trigger.sendKeys(Key.ENTER);
  await waitUntil(
    async () => driver.executeScript(`return document.activeElement?.getAttribute('role') === 'menuitemradio';`),
    5000,
    'the first role',
  );
  // admin, member (checked), viewer: two steps down reach the read-only role.
  await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ENTER).perform();
  const teamId = (await me.call('GET', '/v1/workspaces')).find((w) => w.name === 'Docs Team').id;
  const roleOf = async (userId) => (await me.call('GET', `/v1/workspaces/${teamId}/members`)).find((m) => m.userId === userId)?.role;
  await waitUntil(async () => (await roleOf(other.user.id)) === 'viewer', 10000, 'the member to become a viewer');

  await driver.findElement(By.css(`.team-manage__member[data-user-id="${other.user.id}"] .member-menu__trigger`)).click();
  await pressButton(driver, '转让 Owner');
  // The member has no name, email or GitHub login: the row and the question use the fallback name.
  await waitForText(driver, '将 Owner 转让给 未绑定邮箱的成员。你会变为 Admin。');
  await pressButton(driver, '确认转让');
  await waitUntil(async () => (await roleOf(other.user.id)) === 'owner' && (await roleOf(me.user.id)) === 'admin', 10000, 'the ownership to move');
  await driver.findElement(By.css('.team-manage .ui-dialog__close')).click();

  await control('POST', 'seed', { workspaces: [{ name: 'Short Team', workspaceType: 'team', members: { [me.user.id]: 'owner' } }] });
  await driver.navigate().refresh();
  await waitForMainLayout(driver);
  const shortEntry = By.xpath(`//button[.//span[normalize-space(.)='Short Team']]`);
  await waitUntil(async () => (await driver.findElements(shortEntry)).length > 0, 15000, 'the second team in the sidebar');
  await driver.findElement(shortEntry).click();
  await waitForText(driver, '成员管理');
  await pressButton(driver, '成员管理');
  await pressButton(driver, '空间设置');
  await pressButton(driver, '解散空间');
  await pressButton(driver, '确认解散');
  await waitForText(driver, '团队已解散。');
  await waitUntil(async () => (await driver.findElements(shortEntry)).length === 0, 10000, 'the team to leave the sidebar');
});

test('publishing to a team waits for review, then overwrites a same-named skill after asking', async () => {
  const { driver } = app;
  const me = await apiSession(TARGET);
  const teamId = (await me.call('GET', '/v1/workspaces')).find((w) => w.name === 'Docs Team').id;
  // The team already holds "echo-notes" with the very content of the personal one (seeded before
  // the service holds new versions for review).
  const personalId = (await me.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal').id;
  await seedSkill(me, personalId, { name: 'Echo Notes', slug: 'echo-notes' });
  const { skill: teamEcho } = await seedSkill(me, teamId, { name: 'Echo Notes', slug: 'echo-notes' });
  await control('POST', 'review', { mode: 'hold' });
  await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
  await waitUntil(async () => (await cardNames(driver, 'cloud-personal')).includes('Alpha Notes'), 10000, 'the personal cards');

  await openCardMenu(driver, 'cloud-personal', 'Alpha Notes');
  await pressButton(driver, '发布至团队');
  await waitForText(driver, 'Alpha Notes 已提交内容审核，通过后自动上架。');
  const published = (await me.call('GET', `/v1/workspaces/${teamId}/skills`)).find((s) => s.slug === 'alpha-notes');
  const [pending] = await me.call('GET', `/v1/workspaces/${teamId}/skills/${published.id}/versions`);
  await control('POST', 'review', { mode: 'approve', versionId: pending.id, decision: 'approved' });
  await waitForText(driver, 'Alpha Notes 审核通过，已上架。', 20000);

  // The team already holds "gamma-tools" with other content.
  await seedSkill(me, teamId, { name: 'Team Gamma', slug: 'gamma-tools' });
  const teamGamma = (await me.call('GET', `/v1/workspaces/${teamId}/skills`)).find((s) => s.slug === 'gamma-tools');
  await openCardMenu(driver, 'cloud-personal', 'Gamma Tools');
  await pressButton(driver, '发布至团队');
  await waitForText(driver, '目标空间已有同名技能');
  await pressButton(driver, '覆盖为新版本');
  await waitForText(driver, 'Gamma Tools 已发布到团队，安装后落本机。');
  const versions = await me.call('GET', `/v1/workspaces/${teamId}/skills/${teamGamma.id}/versions`);
  assert.equal(versions.length, 2, 'the overwrite added a version to the team skill');

  // The same content already in the team publishes at once: no same-name question.
  await waitUntil(async () => (await cardNames(driver, 'cloud-personal')).includes('Echo Notes'), 10000, 'the Echo Notes card');
  await openCardMenu(driver, 'cloud-personal', 'Echo Notes');
  await pressButton(driver, '发布至团队');
  await waitForText(driver, 'Echo Notes 已发布到团队，安装后落本机。');
  assert.ok(!(await bodyText(driver)).includes('目标空间已有同名技能'), 'no overwrite question');
  assert.equal((await me.call('GET', `/v1/workspaces/${teamId}/skills/${teamEcho.id}/versions`)).length, 1);
});

test('a viewer of a team can neither import nor edit, and removes no skill of another', async () => {
  const { driver } = app;
  const me = await apiSession(TARGET);
  const other = await apiSession(OTHER);
  const [{ id: teamId }] = (
    await control('POST', 'seed', {
      workspaces: [{ name: 'Read Team', workspaceType: 'team', members: { [other.user.id]: 'owner', [me.user.id]: 'viewer' } }],
    })
  ).workspaces;
  await seedSkill(other, teamId, { name: 'Owner Skill', slug: 'owner-skill' });
  await driver.navigate().refresh();
  await waitForMainLayout(driver);
  const entry = By.xpath(`//button[.//span[normalize-space(.)='Read Team']]`);
  await waitUntil(async () => (await driver.findElements(entry)).length > 0, 15000, 'the team in the sidebar');
  await driver.findElement(entry).click();
  await waitUntil(async () => (await cardNames(driver, 'cloud-team')).includes('Owner Skill'), 15000, 'the team card');
  const headerButtons = await driver.executeScript(
    `return [...document.querySelectorAll('.team-skills-page .page-header__actions button')].map((b) => b.textContent.trim());`,
  );
  assert.deepEqual(headerButtons, ['退出空间']);

  await openCardMenu(driver, 'cloud-team', 'Owner Skill');
  const items = await driver.executeScript(
    `return [...document.querySelectorAll('.skill-actions-menu .skill-actions-menu__item')].map((e) => e.textContent.trim());`,
  );
  assert.deepEqual(items, ['查看详情', '分享安装链接', '安装到其他工具']);
  await pressButton(driver, '查看详情');
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-detail');`), 10000, 'the detail');
  assert.ok(!(await bodyText(driver)).includes('编辑信息'), 'no info edit for a viewer');
  await driver.findElement(By.css('.skill-detail__nav-back')).click();
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.skill-detail');`), 5000, 'the detail to close');
});

test('installing into an agent writes the skill there and shows the agent chip on the card', async () => {
  const { driver } = app;
  const skills = path.join(home.env.HOME, '.claude', 'skills');
  mkdirSync(skills, { recursive: true });
  // The device page scans for agents; the space page then offers the one found.
  await driver.findElement(By.xpath(`//button[.//span[normalize-space(.)='全局']]`)).click();
  await waitUntil(
    async () => driver.executeScript(`return document.querySelector('.page')?.dataset.page === 'device-skills';`),
    5000,
    'the device page',
  );
  await waitUntil(
    async () => (await driver.findElements(By.xpath(`//button[.//span[normalize-space(.)='Claude Code']]`))).length > 0,
    15000,
    'the agent found',
  );
  await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
  await waitUntil(async () => (await cardNames(driver, 'cloud-personal')).includes('Alpha Notes'), 10000, 'the personal cards');

  await openCardMenu(driver, 'cloud-personal', 'Alpha Notes');
  await pressButton(driver, '安装技能');
  await waitForText(driver, '安装 Alpha Notes');
  await waitForText(driver, '选择要写入的工具及技能目录。安装前会固定当前云端版本。');
  await waitUntil(async () => (await driver.findElements(By.css('.agent-target-dialog__option input'))).length > 0, 10000, 'an agent option');
  await driver.findElement(By.css('.agent-target-dialog__option')).click();
  await waitUntil(
    async () => driver.executeScript(`return document.querySelector('.agent-target-dialog__option input')?.checked === true;`),
    5000,
    'the agent chosen',
  );
  await pressButton(driver, '确认安装');
  await waitForText(driver, 'Alpha Notes 已安装到当前设备。', 20000);
  assert.ok(existsSync(path.join(skills, 'alpha-notes', 'SKILL.md')), 'the agent holds the skill');
  const chip = By.xpath(
    `//article[contains(@class,'skill-card--cloud-personal')][.//h2[normalize-space(.)='Alpha Notes']]//*[contains(@class,'cloud-install-chip__remove')]`,
  );
  await waitUntil(async () => (await driver.findElements(chip)).length > 0, 15000, 'the agent chip');
  await screenshot(driver, 'personal-installed-light');
});

test('the detail of an installed skill shows its agent chip and shares its install link', async () => {
  const { driver } = app;
  await openCardMenu(driver, 'cloud-personal', 'Alpha Notes');
  await pressButton(driver, '查看详情');
  const strip = '.skill-detail__header .space-detail__targets';
  await waitUntil(
    async () =>
      driver.executeScript(
        `return [...document.querySelectorAll('${strip} .cloud-install-chip[data-key]')].map((c) => c.dataset.key).join().startsWith('agent:');`,
      ),
    10000,
    'the agent chip in the detail',
  );
  assert.ok(
    await driver.executeScript(`return !!document.querySelector('${strip} [aria-label="移除 Claude Code 的部署"]');`),
    'the chip removes the deployment',
  );

  const prompts = async () => (await control('GET', 'log')).filter((e) => e.method === 'POST' && e.path === '/v1/install-prompts').length;
  const before = await prompts();
  // The install's toast may still float over the title row: the button is clicked directly.
  const share = await driver.findElement(By.xpath(`//*[contains(@class,'skill-detail__title-row')]//button[normalize-space(.)='分享安装链接']`));
  await driver.executeScript('arguments[0].click();', share);
  await waitForText(driver, '安装链接已复制，24 小时内有效。');
  assert.equal(await prompts(), before + 1);
  const copied = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' }).stdout;
  assert.match(copied, /「Alpha Notes」[\s\S]*https:\/\/quillmere\.app\/install\/v1\/[0-9a-f]+/);
  await screenshot(driver, 'personal-detail-installed-light');
  await driver.findElement(By.css('.skill-detail__nav-back')).click();
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.skill-detail');`), 5000, 'the detail to close');
});

test('deleting completely takes the library copy and the agent deployment with the cloud skill', async () => {
  const { driver } = app;
  const agentCopy = path.join(home.env.HOME, '.claude', 'skills', 'alpha-notes');
  const listed = await invokeFromPage(driver, 'list_library_skills', { refreshStatus: false, ownerUserId: null, visibleWorkspaceIds: null });
  assert.ok(listed.ok, listed.error);
  const libraryPath = listed.value.find((skill) => skill.slug === 'alpha-notes')?.libraryPath;
  assert.ok(libraryPath && existsSync(libraryPath) && existsSync(agentCopy), 'the installed skill is in the library and the agent');

  await openCardMenu(driver, 'cloud-personal', 'Alpha Notes');
  await pressButton(driver, '移出个人空间');
  await waitForText(driver, '从个人空间移出');
  await pressButton(driver, '彻底删除');
  await waitForText(driver, '已从个人空间移出 1 个技能。');
  await waitUntil(async () => !(await cardNames(driver, 'cloud-personal')).includes('Alpha Notes'), 5000, 'the card to go');
  assert.ok(!existsSync(libraryPath), 'the library folder is gone');
  assert.ok(!existsSync(agentCopy), 'the agent no longer holds the skill');
  const remaining = await invokeFromPage(driver, 'list_library_skills', { refreshStatus: false, ownerUserId: null, visibleWorkspaceIds: null });
  assert.ok(!remaining.value.some((skill) => skill.slug === 'alpha-notes'), 'the library no longer lists it');
});

test('a team made from the sidebar opens its page, and a second account joins it with the invitation code', async () => {
  const { driver } = app;
  const me = await apiSession(TARGET);
  const other = await apiSession(OTHER);
  await driver.findElement(By.css('.sidebar__section-add')).click();
  await waitForText(driver, '创建空间');
  await pressButton(driver, '下一步');
  await driver.findElement(By.css('.create-workspace__info input[placeholder="输入空间名称"]')).sendKeys('Made Here');
  await pressButton(driver, '创建');
  await waitUntil(
    async () =>
      driver.executeScript(
        `return document.querySelector('.page')?.dataset.page === 'team-skills' && document.querySelector('.page-header__title')?.textContent === 'Made Here';`,
      ),
    15000,
    'the new team page',
  );
  const made = (await me.call('GET', '/v1/workspaces')).find((w) => w.name === 'Made Here');
  assert.equal(made?.workspaceType, 'team');

  await pressButton(driver, '成员管理');
  await pressButton(driver, '邀请新成员');
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.invite-poster__canvas')?.dataset.address;`),
    10000,
    'the poster',
  );
  const address = await driver.executeScript(`return document.querySelector('.invite-poster__canvas').dataset.address;`);
  const code = address.split('/j/')[1];
  const joined = await other.call('POST', '/v1/invite-code/join', { code });
  assert.equal(joined.workspace.id, made.id);

  // The members tab reads the list again when the dialog opens.
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.invite-poster');`), 5000, 'the poster to close');
  await driver.findElement(By.css('.team-manage .ui-dialog__close')).click();
  await pressButton(driver, '成员管理');
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.team-manage__member[data-user-id="${other.user.id}"]');`),
    10000,
    'the second account among the members',
  );
  await driver.findElement(By.css('.team-manage .ui-dialog__close')).click();
});
