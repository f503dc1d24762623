// The cloud actions of the device skills page against the stand-in: a user who is a member of one
// team uploads the library skill to the personal space, submits a new version that waits for
// review, rolls it back, unlinks it, adds another skill from the space into an agent and updates
// it; and a skill found only in a project, named like the uploaded one, is claimed as a new cloud
// skill after the similar-skill question.
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, realpathSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { control, startCloudStandIn, waitForPersonalSpace, signInWithCode } from './cloud.js';
import { apiSession, manifestHash } from './spaceSeed.js';
import {
  animationsDone,
  bodyText,
  clickButton,
  freshHome,
  invokeFromPage,
  sleep,
  startApp,
  waitUntil,
  writeText as write,
  toastTexts,
  cardNames,
  waitForToast,
  screenshot,
  waitForMainLayout,
  clickScope,
  clickCardButton as clickCard,
  SCREENSHOTS,
  testBound,
} from './harness.js';

const PHONE = '13800138000';
const SYNC_SCRIPT = 'print("sync notes, refused once by the cloud")\n';

let standIn;
let home;
let app;
let paths;

before(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  standIn = await startCloudStandIn();
  await standIn.reset();
  await control('POST', 'seed', {
    users: [{ id: 'usr-a', phone: `+86${PHONE}`, username: '用户8000' }],
    workspaces: [
      {
        id: 'ws-team',
        name: '设计组',
        workspaceType: 'team',
        members: { 'usr-a': 'member' },
      },
    ],
  });
  home = freshHome();
  const h = home.env.HOME;
  paths = {
    agentA: path.join(h, '.claude', 'skills'),
    shared: path.join(h, '.agents', 'skills', 'pdf-tools'),
    project: path.join(home.root, 'work', 'demo-project'),
  };
  // Same name as the library skill, another folder name and other content.
  write(
    path.join(paths.project, '.claude', 'skills', 'pdf-local', 'SKILL.md'),
    "---\nname: pdf-tools\ndescription: The project's own PDF helpers\n---\n# Project PDF\n",
  );
  write(path.join(paths.shared, 'SKILL.md'), '---\nname: pdf-tools\ndescription: Read, split and merge PDF files\n---\n# PDF tools\n');
  write(path.join(paths.shared, 'scripts', 'split.py'), 'print("split")\n');
  mkdirSync(paths.agentA, { recursive: true });
  symlinkSync(paths.shared, path.join(paths.agentA, 'pdf-tools'));
  // Two more library skills for the refused uploads: one holding a Windows program, one plain.
  const library = path.dirname(paths.shared);
  write(path.join(library, 'bin-tools', 'SKILL.md'), '---\nname: bin-tools\ndescription: Ships a built tool\n---\n# Bin tools\n');
  write(path.join(library, 'bin-tools', 'bin', 'tool.EXE'), 'MZ not really a program\n');
  write(path.join(library, 'md-notes', 'SKILL.md'), '---\nname: md-notes\ndescription: Markdown notes\n---\n# Notes\n');
  // One whose script blob the stand-in will refuse once the cloud skill exists.
  write(path.join(library, 'sync-notes', 'SKILL.md'), '---\nname: sync-notes\ndescription: Syncs notes\n---\n# Sync notes\n');
  write(path.join(library, 'sync-notes', 'scripts', 'sync.py'), SYNC_SCRIPT);
  for (const name of ['bin-tools', 'md-notes', 'sync-notes']) symlinkSync(path.join(library, name), path.join(paths.agentA, name));
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

async function cardButton(driver, name) {
  return driver.executeScript(
    `const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === arguments[0]);
     return card ? [...card.querySelectorAll('button')].map((b) => b.textContent.trim()).filter(Boolean) : null;`,
    name,
  );
}

// The main layout up, on the device skills page of the global scope (the program starts on the
// personal space; the global scope may hold no cards once the library skills moved into their
// spaces).
async function settledOnGlobalScope(driver) {
  await waitForMainLayout(driver);
  await showScope(driver, '全局').catch(() => {});
}

// Signs in, and comes back to the device skills page once signing in has shown the personal space.
async function signIn(driver) {
  await signInWithCode(driver, PHONE, '用户8000');
  await waitForPersonalSpace(driver);
  await showScope(driver, '全局');
}

// A card button that does not show leaves a screenshot and names the cards and their buttons.
async function clickCardButton(driver, name, label) {
  await clickCard(driver, name, label).catch(async (error) => {
    await screenshot(driver, `cloud-actions-failed-${label}`);
    throw new Error(`${error.message}; cards: ${(await cardNames(driver)).join(', ')}; buttons: ${await cardButton(driver, name)}`);
  });
}

async function showScope(driver, label) {
  await waitUntil(
    async () => {
      await clickScope(driver, label);
      await sleep(500);
      return (await cardNames(driver)).length > 0;
    },
    20000,
    `the cards of ${label}`,
  );
}

async function cloudVersion(api, workspaceId, skillId, files, baseVersionId) {
  const entries = [];
  for (const [file, content, executable] of files) {
    const bytes = Buffer.from(content);
    entries.push({
      path: file,
      blobHash: await api.putBlob(bytes),
      size: bytes.length,
      mime: 'text/plain',
      executable: !!executable,
    });
  }
  const contentHash = manifestHash(entries);
  const manifest = {
    rootPath: '',
    contentHash,
    totalSize: entries.reduce((s, e) => s + e.size, 0),
    files: entries,
  };
  return api.call('POST', `/v1/workspaces/${workspaceId}/skills/${skillId}/versions`, {
    baseVersionId,
    contentHash,
    manifest,
    deviceId: 'other-device',
    versionNo: '1.0.0',
    releaseNotes: null,
  });
}

async function libraryView(driver, name) {
  const answer = await invokeFromPage(driver, 'list_library_skills', {
    refreshStatus: false,
    ownerUserId: 'usr-a',
  });
  assert.ok(answer.ok, answer.error);
  return answer.value.find((v) => v.title === name || v.slug === name);
}

let uploaded = false;

test('signed out, the upload only asks to sign in', { timeout: testBound(60000) }, async () => {
  const { driver } = app;
  await settledOnGlobalScope(driver);
  await clickCardButton(driver, 'pdf-tools', '上传');
  await waitForToast(driver, '登录后可上传技能到云端');
  assert.equal(await driver.executeScript(`return document.querySelectorAll('.ui-dialog').length;`), 0);
});

test('the library skill uploads to the personal space through the picker and the dialog', { timeout: testBound(180000) }, async () => {
  const { driver } = app;
  await signIn(driver);
  await clickCardButton(driver, 'pdf-tools', '上传');
  await waitUntil(async () => (await bodyText(driver)).includes('选择要上传到的空间。'), 10000, 'the space picker').catch(async (error) => {
    await screenshot(driver, 'cloud-actions-no-picker');
    const calls = (await control('GET', 'log')).slice(-40).map((e) => `${e.method} ${e.path} ${e.status}`);
    throw new Error(`${error.message}; ${calls.join(', ')}; ${(await toastTexts(driver)).join(' | ')}`);
  });
  await screenshot(driver, 'cloud-upload-picker');
  await clickButton(driver, '上传', '.agent-target-dialog--space-picker');
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-ingest-dialog');`), 15000, 'the upload dialog');
  assert.match(await bodyText(driver), /上传技能/);

  // A two-part version keeps the confirm disabled and explains itself once the field was left.
  const version = driver.findElement(By.css('.skill-ingest-dialog input[placeholder="1.0.0"]'));
  await version.sendKeys(Key.END, ...Array(8).fill(Key.BACK_SPACE), '1.2', Key.TAB);
  await waitUntil(async () => (await bodyText(driver)).includes('版本号格式错误，请使用 semver 格式（如 1.0.0）'), 5000, 'the version error');
  const confirmDisabled = () =>
    driver.executeScript(
      `return [...document.querySelectorAll('.skill-ingest-dialog button')].find((b) => b.textContent.trim() === '立即上传').disabled;`,
    );
  assert.equal(await confirmDisabled(), true);

  // The tag picker: one level-one tag, then at most three level-two tags; Escape closes only it.
  await driver.findElement(By.css('.skill-tag-picker__trigger')).click();
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-tag-picker__panel');`), 5000, 'the tag panel');
  await driver.findElement(By.css('.skill-tag-picker__pill')).click();
  await waitUntil(
    async () => driver.executeScript(`return document.querySelectorAll('.skill-tag-picker__check input').length === 8;`),
    5000,
    'the level-two tags',
  );
  for (let index = 0; index < 4; index += 1) {
    await driver.executeScript(
      `const input = document.querySelectorAll('.skill-tag-picker__check input')[arguments[0]]; if (!input.disabled) input.click();`,
      index,
    );
  }
  const states = await driver.executeScript(
    `return [...document.querySelectorAll('.skill-tag-picker__check input')].map((i) => [i.checked, i.disabled]);`,
  );
  assert.equal(states.filter(([checked]) => checked).length, 3);
  assert.ok(states.filter(([checked]) => !checked).every(([, disabled]) => disabled));
  await screenshot(driver, 'cloud-upload-tag-picker');
  await driver.executeScript(`document.querySelector('.skill-tag-picker__pill.is-selected').focus();`);
  await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  await waitUntil(
    async () =>
      driver.executeScript(`return !document.querySelector('.skill-tag-picker__panel') && !!document.querySelector('.skill-ingest-dialog');`),
    5000,
    'only the panel to close',
  );

  await version.sendKeys(Key.END, ...Array(8).fill(Key.BACK_SPACE), '1.0.0', Key.TAB);
  await waitUntil(async () => !(await confirmDisabled()), 5000, 'the confirm button');
  await screenshot(driver, 'cloud-upload-dialog');
  await clickButton(driver, '立即上传', '.skill-ingest-dialog');
  await waitForToast(driver, 'pdf-tools 已上传到个人空间。', 30000);
  uploaded = true;

  const log = await control('GET', 'log');
  const sessions = log.filter((e) => e.method === 'POST' && e.path === '/v1/upload-sessions');
  assert.equal(sessions.length, 1);
  const view = await libraryView(driver, 'pdf-tools');
  assert.match(sessions[0].body.idempotency_key, new RegExp(`^[^:]+:${view.contentHash}$`));
  assert.ok(log.some((e) => e.method === 'PUT' && e.path.startsWith('/v1/blobs/')));
  assert.equal(log.filter((e) => e.method === 'POST' && /\/skills\/[^/]+\/versions$/.test(e.path) && e.status < 300).length, 1);
  assert.match(view.relPath, /^\.spaces\//);
  await waitUntil(async () => !(await cardNames(driver)).includes('pdf-tools'), 15000, 'the skill to leave the library view');
  await showScope(driver, 'Claude Code');
  await waitUntil(async () => (await cardNames(driver)).includes('pdf-tools'), 15000, "the skill in A's view");
  const buttons = await cardButton(driver, 'pdf-tools');
  assert.ok(!buttons.includes('上传'), `buttons: ${buttons}`);
  assert.match(await bodyText(driver), /个人空间/);
});

test('a new version waits for review and is announced when approved', { timeout: testBound(180000) }, async (t) => {
  if (!uploaded) return t.skip('needs the upload');
  const { driver } = app;
  const view = await libraryView(driver, 'pdf-tools');
  appendFile(path.join(view.libraryPath, 'SKILL.md'), '\nMore.\n');
  await control('POST', 'review', { mode: 'hold' });
  await driver.findElement(By.css('.page-header__actions .ui-icon-button')).click();
  await waitUntil(async () => (await bodyText(driver)).includes('有改动'), 30000, 'the changed badge').catch(async (error) => {
    await screenshot(driver, 'cloud-actions-no-badge');
    const now = await libraryView(driver, 'pdf-tools');
    throw new Error(`${error.message}; ${now.actionState} ${now.contentHash} ${view.contentHash} ${now.libraryPath}`);
  });
  await clickCardButton(driver, 'pdf-tools', '提交');
  await waitUntil(async () => (await bodyText(driver)).includes('提交新版本'), 15000, 'the submit dialog');
  await clickButton(driver, '提交', '.skill-ingest-dialog');
  await waitForToast(driver, '1 个技能已提交内容审核，通过后自动上架。', 30000);
  const pending = await waitForPendingVersion();
  await control('POST', 'review', {
    mode: 'approve',
    versionId: pending,
    decision: 'approved',
  });
  await waitForToast(driver, 'pdf-tools 审核通过，已上架。', 40000);
  // The new version is based on the first.
  const api = await apiSession(`+86${PHONE}`);
  const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
  const cloudSkill = (await api.call('GET', `/v1/workspaces/${personal.id}/skills`)).find((s) => s.name === 'pdf-tools');
  const versions = await api.call('GET', `/v1/workspaces/${personal.id}/skills/${cloudSkill.id}/versions`);
  assert.equal(versions.length, 2);
  const [first, second] = [...versions].sort((a, b) => a.versionNo - b.versionNo);
  assert.equal(second.baseVersionId, first.id);
});

function appendFile(file, text) {
  writeFileSync(file, readFileSync(file, 'utf8') + text);
}

async function waitForPendingVersion() {
  let id = null;
  await waitUntil(
    async () => {
      const log = await control('GET', 'log');
      const review = log.filter((e) => /\/versions\/[^/]+\/review$/.test(e.path)).pop();
      id = review ? review.path.split('/versions/')[1].split('/')[0] : null;
      return id !== null;
    },
    30000,
    'the review watch',
  );
  return id;
}

test('rolling back restores the first version, and unlinking offers the upload again', { timeout: testBound(180000) }, async (t) => {
  if (!uploaded) return t.skip('needs the upload');
  const { driver } = app;
  const view = await libraryView(driver, 'pdf-tools');
  const skillFile = path.join(view.libraryPath, 'SKILL.md');
  await driver.executeScript(
    `const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === 'pdf-tools'); card.click();`,
  );
  await clickButton(driver, '版本记录', '.skill-detail');
  await waitUntil(
    async () => driver.executeScript(`return document.querySelectorAll('.skill-detail__version').length === 2;`),
    15000,
    'two versions',
  ).catch(async (error) => {
    await screenshot(driver, 'cloud-actions-two-versions');
    const detail = await driver.executeScript(`return [...document.querySelectorAll('.skill-detail')].map((d) => d.innerText).join(' || ');`);
    throw new Error(`${error.message}: ${detail}`);
  });
  await clickButton(driver, '切换到该版本', '.skill-detail');
  await clickButton(driver, '回滚', '.ui-dialog:last-of-type');
  await waitForToast(driver, '已将「pdf-tools」回滚到 v1', 30000);
  assert.doesNotMatch(readFileSync(skillFile, 'utf8'), /More\./);

  await driver.executeScript(
    `const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === 'pdf-tools'); card.click();`,
  );
  await clickButton(driver, '解除绑定', '.skill-detail');
  await waitUntil(async () => (await bodyText(driver)).includes('仅删除本账号与该云端技能的归属指针'), 5000, 'the unlink question');
  await driver.executeScript(
    `const b = [...document.querySelectorAll('.ui-dialog button')].filter((e) => e.textContent.trim() === '解除绑定').pop(); b.click();`,
  );
  await waitForToast(driver, 'pdf-tools 已解除绑定', 20000);
  await waitUntil(async () => (await cardButton(driver, 'pdf-tools'))?.includes('上传'), 20000, 'the upload button again');
});

test(
  'a skill added from the space installs into the agent at once, and a newer version updates it after asking',
  { timeout: testBound(180000) },
  async () => {
    const { driver } = app;
    if (!(await driver.executeScript(`return document.querySelector('.account-menu__name')?.textContent === '用户8000';`))) await signIn(driver);
    const api = await apiSession(`+86${PHONE}`);
    const workspaces = await api.call('GET', '/v1/workspaces');
    const personal = workspaces.find((w) => w.workspaceType === 'personal');
    const skill = await api.call('POST', `/v1/workspaces/${personal.id}/skills`, {
      name: 'csv-kit',
      slug: 'csv-kit',
      description: 'CSV helpers',
      icon: null,
      cover: null,
      displayStyle: 'icon',
      iconTone: null,
      tags: [],
      source: null,
      visibility: 'private',
    });
    const v1 = await cloudVersion(api, personal.id, skill.id, [['SKILL.md', '---\nname: csv-kit\n---\nv1\n']], null);

    await showScope(driver, 'Claude Code');
    await driver.navigate().refresh();
    await settledOnGlobalScope(driver);
    await showScope(driver, 'Claude Code');
    await clickButton(driver, '添加技能', '.page-header__actions');
    await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-install-card');`), 20000, 'the install cards');
    await driver.executeScript(
      `const card = [...document.querySelectorAll('.skill-install-card')].find((c) => c.getAttribute('aria-label') === 'csv-kit'); card.querySelector('.skill-install-card__add').click();`,
    );
    await waitForToast(driver, 'csv-kit 已添加。', 30000).catch(async (error) => {
      await screenshot(driver, 'cloud-actions-add-failed');
      const cards = await driver.executeScript(
        `return [...document.querySelectorAll('.skill-install-card')].map((c) => c.getAttribute('aria-label') + ':' + c.querySelector('.skill-install-card__add')?.disabled);`,
      );
      const calls = (await control('GET', 'log')).slice(-15).map((e) => `${e.method} ${e.path} ${e.status}`);
      const views = await invokeFromPage(driver, 'list_library_skills', { refreshStatus: false, ownerUserId: 'usr-a' });
      const listed = (views.value ?? []).map((v) => `${v.slug}@${v.relPath}`);
      const errors = await driver.executeScript(`return document.body.innerText.slice(0, 400);`);
      throw new Error(
        `${error.message}; ${cards.join(',')}; ${calls.join(', ')}; ${listed.join(',')}; ${readdirSync(paths.agentA).join(',')}; ${errors}`,
      );
    });
    const view = await libraryView(driver, 'csv-kit');
    assert.match(view.relPath, /^\.spaces\//);
    const link = path.join(paths.agentA, 'csv-kit');
    assert.ok(existsSync(link) && lstatSync(link).isSymbolicLink());
    await waitUntil(
      async () => {
        const log = await control('GET', 'log');
        return (
          log.some((e) => e.method === 'POST' && e.path.endsWith(`/skills/${skill.id}/installations`)) &&
          log.some((e) => /\/installations\/[^/]+\/ack$/.test(e.path))
        );
      },
      15000,
      'the installation and its acknowledgement',
    );
    await driver.executeScript(`document.querySelector('.add-skill-dialog .ui-dialog__close')?.click();`);

    await cloudVersion(
      api,
      personal.id,
      skill.id,
      [
        ['SKILL.md', '---\nname: csv-kit\n---\nv2\n'],
        ['run.sh', 'echo v2\n', true],
      ],
      v1.id,
    );
    await driver.navigate().refresh();
    await settledOnGlobalScope(driver);
    await showScope(driver, 'Claude Code');
    await clickCardButton(driver, 'csv-kit', '更新');
    await waitUntil(async () => (await bodyText(driver)).includes('确认更新含可执行文件的技能'), 10000, 'the risk question');
    await clickButton(driver, '继续更新', '.ui-dialog');
    await waitForToast(driver, 'csv-kit 已更新到最新版本。', 30000);
    assert.match(readFileSync(path.join(view.libraryPath, 'SKILL.md'), 'utf8'), /v2/);
  },
);

test(
  'a project skill named like a cloud skill is claimed as a new cloud skill after the similar-skill question',
  { timeout: testBound(180000) },
  async (t) => {
    if (!uploaded) return t.skip('needs the upload');
    const { driver } = app;
    const api = await apiSession(`+86${PHONE}`);
    const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
    const cloudSkills = async () => (await api.call('GET', `/v1/workspaces/${personal.id}/skills`)).filter((s) => s.name === 'pdf-tools');
    assert.equal((await cloudSkills()).length, 1);

    // The project is configured as the settings page stores it for this device.
    const project = realpathSync(paths.project);
    await driver.executeScript(
      `const id = localStorage.getItem('orvane-device-id');
     localStorage.setItem('orvane-scan-sources-by-device', JSON.stringify({ [id]: [{ path: arguments[0], kind: 'project' }] }));`,
      project,
    );
    await driver.navigate().refresh();
    await settledOnGlobalScope(driver);
    if (!(await driver.executeScript(`return document.querySelector('.account-menu__name')?.textContent === '用户8000';`))) await signIn(driver);
    await driver.findElement(By.css('[data-testid="segmented-option-project"]')).click();
    await showScope(driver, 'demo-project');
    await clickCardButton(driver, 'pdf-tools', '上传');
    await waitUntil(async () => (await bodyText(driver)).includes('选择要上传到的空间。'), 10000, 'the space picker');
    await clickButton(driver, '上传', '.agent-target-dialog--space-picker');
    await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-ingest-dialog');`), 15000, 'the claim dialog');
    await clickButton(driver, '立即上传', '.skill-ingest-dialog');

    await waitUntil(
      async () => driver.executeScript(`return !!document.querySelector('.similar-skill-dialog');`),
      20000,
      'the similar-skill question',
    ).catch(async (error) => {
      await screenshot(driver, 'claim-no-similar');
      throw new Error(`${error.message}; ${(await toastTexts(driver)).join(' | ')}`);
    });
    const question = await driver.executeScript(`return document.querySelector('.similar-skill-dialog').innerText;`);
    assert.match(question, /发现相似技能/);
    assert.match(question, /技能名称相同/);
    assert.match(question, /本地技能「pdf-tools」与个人空间中的「pdf-tools」可能是同一个技能。/);
    await animationsDone(driver); // the dialog fades in
    await screenshot(driver, 'claim-similar-skill');

    // The cloud skill's own document, read from its blobs.
    await clickButton(driver, '查看相似技能', '.similar-skill-dialog');
    await waitUntil(
      async () => driver.executeScript(`return document.querySelector('.skill-preview-dialog')?.innerText.includes('PDF tools') ?? false;`),
      20000,
      "the cloud skill's SKILL.md",
    );
    await driver.executeScript(`document.querySelector('.skill-preview-dialog .ui-dialog__close').click();`);
    await clickButton(driver, '新建技能', '.similar-skill-dialog');
    await waitForToast(driver, 'pdf-tools 已上传到个人空间。', 40000);

    const claimed = await cloudSkills();
    assert.equal(claimed.length, 2);
    const views = (await invokeFromPage(driver, 'list_library_skills', { refreshStatus: false, ownerUserId: 'usr-a' })).value;
    const ingested = views.find((v) => v.deployments.some((d) => d.scope === 'project' && d.projectRoot === project));
    assert.ok(ingested, `library: ${views.map((v) => v.relPath).join(', ')}`);
    assert.match(ingested.relPath, /^\.spaces\//);
    assert.ok(claimed.some((s) => s.id === ingested.attribution?.cloudSkillId));
    assert.equal(ingested.deployments.find((d) => d.scope === 'project').targetPath, path.join(project, '.claude', 'skills', 'pdf-local'));
  },
);

test('a reset writes the base cloud version back over local edits', { timeout: testBound(120000) }, async (t) => {
  const { driver } = app;
  const view = await libraryView(driver, 'csv-kit');
  if (!view?.attribution) return t.skip('needs the added skill');
  const skillFile = path.join(view.libraryPath, 'SKILL.md');
  appendFile(skillFile, '\nlocal edit\n');
  await driver.findElement(By.css('[data-testid="segmented-option-global"]')).click();
  await showScope(driver, 'Claude Code');
  await driver.findElement(By.css('.page-header__actions .ui-icon-button')).click();
  await waitUntil(async () => (await cardButton(driver, 'csv-kit'))?.includes('提交'), 30000, 'the local edit on the card');
  await driver.executeScript(
    `const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === 'csv-kit'); card.click();`,
  );
  // The detail opens on its overview once its document is read; the file view may need a second click.
  await waitUntil(
    async () => {
      await clickButton(driver, '文件目录', '.skill-detail');
      await sleep(300);
      return driver.executeScript(`return document.querySelector('.skill-detail__nav-item.is-active')?.textContent.trim() === '文件目录';`);
    },
    15000,
    'the file view',
  );
  await clickButton(driver, '丢弃更改', '.skill-detail').catch(async (error) => {
    await screenshot(driver, 'cloud-actions-no-reset');
    const now = await libraryView(driver, 'csv-kit');
    throw new Error(`${error.message}; ${now.actionState} ${now.source}; ${await cardButton(driver, 'csv-kit')}`);
  });
  await waitUntil(async () => (await bodyText(driver)).includes('重置技能？'), 5000, 'the reset question');
  await clickButton(driver, '确认重置', '.ui-dialog:last-of-type');
  await waitForToast(driver, '「csv-kit」已重置回 2 版本。', 30000);
  const text = readFileSync(skillFile, 'utf8');
  assert.doesNotMatch(text, /local edit/);
  assert.match(text, /v2/);
});

test('a cloud conflict names both sides by their hashes, and keeping the local side resolves it', { timeout: testBound(120000) }, async (t) => {
  const { driver } = app;
  const view = await libraryView(driver, 'csv-kit');
  if (!view?.attribution) return t.skip('needs the added skill');
  const api = await apiSession(`+86${PHONE}`);
  const { workspaceId, cloudSkillId } = view.attribution;
  // Both sides move away from the base: a local edit here, a new version from another device.
  appendFile(path.join(view.libraryPath, 'SKILL.md'), '\nlocal side\n');
  const versions = await api.call('GET', `/v1/workspaces/${workspaceId}/skills/${cloudSkillId}/versions`);
  const newest = [...versions].sort((a, b) => b.versionNo - a.versionNo)[0];
  await cloudVersion(api, workspaceId, cloudSkillId, [['SKILL.md', '---\nname: csv-kit\n---\nremote side\n']], newest.id);
  const { id: conflictId } = await control('POST', 'conflicts', {
    userId: 'usr-a',
    skillId: cloudSkillId,
    localHash: 'a1b2c3d4e5f60718',
    remoteHash: '9f8e7d6c5b4a3021',
  });
  await driver.navigate().refresh();
  await settledOnGlobalScope(driver);
  await showScope(driver, 'Claude Code');
  await clickCardButton(driver, 'csv-kit', '冲突');
  await waitUntil(
    async () =>
      driver.executeScript(`return document.querySelector('.cloud-conflict-dialog')?.innerText.includes('本机版本（a1b2c3d4…）') ?? false;`),
    15000,
    'the conflict with its hashes',
  ).catch(async (error) => {
    await screenshot(driver, 'cloud-actions-conflict');
    throw new Error(`${error.message}; ${await driver.executeScript(`return document.querySelector('.cloud-conflict-dialog')?.innerText;`)}`);
  });
  const text = await driver.executeScript(`return document.querySelector('.cloud-conflict-dialog').innerText;`);
  assert.match(text, /「csv-kit」的云端与本机各有一个新版本，请选择保留哪一边：/);
  assert.match(text, /云端版本（9f8e7d6c…）/);
  await clickButton(driver, '保留本地', '.cloud-conflict-dialog');
  await waitForToast(driver, '已保留本地版本，云端已更新为该版本。');
  assert.deepEqual(
    (await api.call('GET', '/v1/conflicts')).filter((c) => c.id === conflictId).map((c) => c.status),
    ['resolved'],
  );
});

// The card's "上传", the personal space in the picker, then "立即上传" in the dialog.
async function uploadToPersonalSpace(driver, name) {
  await clickCardButton(driver, name, '上传');
  await waitUntil(async () => (await bodyText(driver)).includes('选择要上传到的空间。'), 10000, 'the space picker');
  await clickButton(driver, '上传', '.agent-target-dialog--space-picker');
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-ingest-dialog');`), 15000, 'the upload dialog');
  await clickButton(driver, '立即上传', '.skill-ingest-dialog');
}

test('a paused upload sends no blob, and a folder holding a Windows program creates no cloud skill', { timeout: testBound(180000) }, async () => {
  const { driver } = app;
  if (!(await driver.executeScript(`return document.querySelector('.account-menu__name')?.textContent === '用户8000';`))) await signIn(driver);
  const api = await apiSession(`+86${PHONE}`);
  const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
  const cloudNames = async () => (await api.call('GET', `/v1/workspaces/${personal.id}/skills`)).map((s) => s.name);

  // The client reads the runtime configuration as it starts.
  await control('PUT', 'runtime-config', { active: true, version: 7, config: { blobUploadDisabled: true } });
  try {
    await driver.navigate().refresh();
    await settledOnGlobalScope(driver);
    const logged = (await control('GET', 'log')).length;
    await uploadToPersonalSpace(driver, 'md-notes');
    await waitForToast(driver, '技能上传已临时暂停，请稍后重试。', 30000);
    const calls = (await control('GET', 'log')).slice(logged);
    assert.deepEqual(
      calls.filter((e) => e.method === 'PUT' && e.path.startsWith('/v1/blobs/')).map((e) => e.path),
      [],
    );
    assert.ok(!(await cloudNames()).includes('md-notes'));
  } finally {
    await control('PUT', 'runtime-config', { active: false, version: 8, config: {} });
  }

  await driver.navigate().refresh();
  await settledOnGlobalScope(driver);
  await uploadToPersonalSpace(driver, 'bin-tools');
  await waitForToast(driver, '技能包含无法合规审核的压缩或二进制文件，请解压/移除后重试（bin/tool.EXE）', 30000).catch(async (error) => {
    await screenshot(driver, 'cloud-actions-no-refusal');
    const calls = (await control('GET', 'log')).slice(-20).map((e) => `${e.method} ${e.path} ${e.status}`);
    const views = await invokeFromPage(driver, 'list_library_skills', { refreshStatus: false, ownerUserId: 'usr-a' });
    throw new Error(`${error.message}; ${calls.join(', ')}; ${(views.value ?? []).map((v) => `${v.slug}@${v.relPath}`).join(',')}`);
  });
  assert.ok(!(await cloudNames()).includes('bin-tools'));
});

// Requests that would leave something in the cloud: a skill, an upload session or a blob.
const cloudWrites = (calls) =>
  calls
    .filter(
      (e) =>
        (e.method === 'POST' && (/^\/v1\/workspaces\/[^/]+\/skills$/.test(e.path) || e.path === '/v1/upload-sessions')) ||
        (e.method === 'PUT' && e.path.startsWith('/v1/blobs/')),
    )
    .map((e) => `${e.method} ${e.path}`);

test(
  'a blob refused after the cloud skill was created deletes that skill and leaves the local skill uploadable',
  { timeout: testBound(180000) },
  async () => {
    const { driver } = app;
    if (!(await driver.executeScript(`return document.querySelector('.account-menu__name')?.textContent === '用户8000';`))) await signIn(driver);
    const api = await apiSession(`+86${PHONE}`);
    const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
    const cloudNames = async () => (await api.call('GET', `/v1/workspaces/${personal.id}/skills`)).map((s) => s.name);
    const blobPath = `/v1/blobs/${createHash('sha256').update(SYNC_SCRIPT).digest('hex')}`;
    await control('POST', 'faults', {
      method: 'PUT',
      path: blobPath,
      status: 507,
      body: { code: 'INSUFFICIENT_STORAGE', message: 'storage quota exceeded' },
    });
    try {
      await driver.navigate().refresh();
      await settledOnGlobalScope(driver);
      const logged = (await control('GET', 'log')).length;
      await uploadToPersonalSpace(driver, 'sync-notes');
      await waitForToast(driver, '云端存储空间已满，请清理后重试', 30000);

      const calls = (await control('GET', 'log')).slice(logged);
      const created = calls.find((e) => e.method === 'POST' && /^\/v1\/workspaces\/[^/]+\/skills$/.test(e.path) && e.status < 300);
      assert.ok(created, `calls: ${calls.map((e) => `${e.method} ${e.path} ${e.status}`).join(', ')}`);
      assert.ok(calls.some((e) => e.method === 'PUT' && e.path.startsWith(blobPath) && e.status === 507));
      // The created skill is deleted again and the open session dropped; no version was made.
      assert.ok(calls.some((e) => e.method === 'DELETE' && /^\/v1\/workspaces\/[^/]+\/skills\/[^/]+$/.test(e.path) && e.status < 300));
      assert.ok(calls.some((e) => e.method === 'DELETE' && e.path.startsWith('/v1/upload-sessions/')));
      assert.ok(!calls.some((e) => e.method === 'POST' && /\/versions$/.test(e.path)));
      assert.ok(!(await cloudNames()).includes('sync-notes'));
    } finally {
      await control('DELETE', 'faults');
    }

    // Locally the skill keeps its files (it already sits in the space's folder, still linked from the
    // agent), belongs to no cloud skill, and A's view offers the upload again, which now goes through.
    const view = await libraryView(driver, 'sync-notes');
    assert.ok(view, 'the library still lists the skill');
    assert.equal(view.attribution ?? null, null);
    assert.equal(readFileSync(path.join(view.libraryPath, 'scripts', 'sync.py'), 'utf8'), SYNC_SCRIPT);
    assert.equal(readFileSync(path.join(paths.agentA, 'sync-notes', 'scripts', 'sync.py'), 'utf8'), SYNC_SCRIPT);
    await driver.executeScript(`document.querySelector('.skill-ingest-dialog .ui-dialog__close')?.click();`);
    await driver.navigate().refresh();
    await settledOnGlobalScope(driver);
    await showScope(driver, 'Claude Code');
    await uploadToPersonalSpace(driver, 'sync-notes');
    await waitForToast(driver, 'sync-notes 已上传到个人空间。', 30000);
    assert.deepEqual(
      (await cloudNames()).filter((name) => name === 'sync-notes'),
      ['sync-notes'],
    );
  },
);

// Sparse files: 101 MiB on paper, next to nothing on disk.
function sparseFile(file, size) {
  write(file, '');
  truncateSync(file, size);
}

test('a skill of 101 MiB is refused before anything reaches the cloud', { timeout: testBound(180000) }, async () => {
  const { driver } = app;
  const folder = path.join(path.dirname(paths.shared), 'big-assets');
  write(path.join(folder, 'SKILL.md'), '---\nname: big-assets\ndescription: Large assets\n---\n# Big assets\n');
  // Each part stays under the per-file read limit, so only the total size can refuse the upload.
  const MiB = 1024 * 1024;
  for (const [name, size] of [
    ['part-1.txt', 34 * MiB],
    ['part-2.txt', 34 * MiB],
    ['part-3.txt', 33 * MiB],
  ])
    sparseFile(path.join(folder, 'assets', name), size);
  symlinkSync(folder, path.join(paths.agentA, 'big-assets'));

  await driver.navigate().refresh();
  await settledOnGlobalScope(driver);
  if (!(await driver.executeScript(`return document.querySelector('.account-menu__name')?.textContent === '用户8000';`))) await signIn(driver);
  const logged = (await control('GET', 'log')).length;
  await uploadToPersonalSpace(driver, 'big-assets');
  await waitForToast(driver, '该技能内容大小为 101 MiB，超过 100 MiB 上限，请精简技能内容后重试', 60000);
  assert.deepEqual(cloudWrites((await control('GET', 'log')).slice(logged)), []);
});
