// The flows that delete or replace a skill folder, as a person meets them in the real window:
// each asks first, naming what goes, or keeps the old content where the user can get it back.
// Two agents, library skills linked into them, a project, a scanned folder holding an archive,
// and a personal space skill on the cloud stand-in.
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { signInWithCode, startCloudStandIn, waitForPersonalSpace } from './cloud.js';
import { apiSession, seedSkill, versionBytes } from './spaceSeed.js';
import {
  bodyText,
  clickButton,
  freshHome,
  invokeFromPage,
  startApp,
  waitUntil,
  writeText as write,
  cardNames,
  waitForToast,
  settled,
  clickScope,
  clickCardButton,
  testBound,
} from './harness.js';

const PHONE = '13800138000';

let standIn;
let home;
let app;
let paths;

const skillMd = (name, body) => `---\nname: ${name}\ndescription: ${name} helpers\n---\n# ${name}\n${body}\n`;

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  const h = home.env.HOME;
  const library = path.join(h, '.agents', 'skills');
  paths = {
    library,
    claude: path.join(h, '.claude', 'skills'),
    codex: path.join(h, '.codex', 'skills'),
    project: path.join(home.root, 'work', 'keep-project'),
  };
  // "solo" lives only in Claude Code; "shared" in both agents; "zip-kit" is a plain folder of
  // Codex holding an archive, so an upload refuses it.
  for (const name of ['solo', 'shared']) write(path.join(library, name, 'SKILL.md'), skillMd(name, 'library body'));
  write(path.join(library, 'solo', 'assets', 'big-notes.md'), 'fifty megabytes of notes, in spirit\n');
  mkdirSync(paths.claude, { recursive: true });
  mkdirSync(paths.codex, { recursive: true });
  symlinkSync(path.join(library, 'solo'), path.join(paths.claude, 'solo'));
  symlinkSync(path.join(library, 'shared'), path.join(paths.claude, 'shared'));
  symlinkSync(path.join(library, 'shared'), path.join(paths.codex, 'shared'));
  write(path.join(paths.codex, 'zip-kit', 'SKILL.md'), skillMd('zip-kit', 'ships an archive'));
  write(path.join(paths.codex, 'zip-kit', 'data', 'bundle.zip'), 'PK not really an archive\n');
  mkdirSync(path.join(paths.project, '.agents', 'skills'), { recursive: true });
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

const dialogTitle = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.ui-dialog__title')].map((e) => e.textContent).join('|');`);

async function showCard(driver, scope, name) {
  await clickScope(driver, scope);
  await waitUntil(async () => (await cardNames(driver)).includes(name), 20000, `the card ${name} in ${scope}`);
}

async function cardMenu(driver, name, item, timeoutMs = 5000) {
  await driver.executeScript(
    `const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === arguments[0]);
     card.querySelector('.skill-actions-menu__trigger').click();`,
    name,
  );
  await waitUntil(
    async () =>
      driver.executeScript(
        `const e = [...document.querySelectorAll('.skill-actions-menu__item')].find((i) => i.textContent === arguments[0]); if (!e) return false; e.click(); return true;`,
        item,
      ),
    timeoutMs,
    `the menu item ${item}`,
  );
}

// The page's refresh: a scan and a listing that recomputes every deployment's health. Returns once
// the list has been busy with it and is no longer (a refresh asked for while one runs starts
// after it).
async function refresh(driver) {
  await waitUntil(
    async () => driver.executeScript(`return !document.querySelector('.page-header__actions button[aria-label="刷新设备技能"]').disabled;`),
    20000,
    'the refresh button',
  );
  await driver.executeScript(`
    const list = document.querySelector('.device-skills__list-region');
    let busy = false;
    window.__refreshed = false;
    const observer = new MutationObserver(() => {
      if (list.getAttribute('aria-busy') === 'true') busy = true;
      else if (busy) {
        observer.disconnect();
        window.__refreshed = true;
      }
    });
    observer.observe(list, { attributes: true, attributeFilter: ['aria-busy'] });
    document.querySelector('.page-header__actions button[aria-label="刷新设备技能"]').click();
  `);
  await waitUntil(async () => driver.executeScript('return window.__refreshed === true;'), 20000, 'the refresh to end');
}

let ready = false;

test(
  'an agent-view uninstall that would delete the library folder asks first; one that only unlinks does not',
  { timeout: testBound(120000) },
  async () => {
    const { driver } = app;
    await settled(driver);
    await showCard(driver, 'Claude Code', 'solo');
    ready = true;
    const library = path.join(paths.library, 'solo');

    await cardMenu(driver, 'solo', '卸载');
    await waitUntil(async () => (await dialogTitle(driver)) === '卸载技能', 5000, 'the confirmation');
    const question = await driver.executeScript(`return document.querySelector('.ui-dialog').innerText;`);
    assert.match(question, /确定卸载「solo」吗？将删除本机文件与全部安装，云端技能不受影响。/);
    assert.match(question, /将同时移除以下安装目标：/);
    assert.ok(question.includes(path.join(paths.claude, 'solo')), question);
    await clickButton(driver, '取消', '.ui-dialog');
    await waitUntil(async () => (await dialogTitle(driver)) === '', 5000, 'the dialog to close');
    assert.ok(existsSync(path.join(library, 'assets', 'big-notes.md')), 'cancel keeps the library folder');

    await cardMenu(driver, 'solo', '卸载');
    await waitUntil(async () => (await dialogTitle(driver)) === '卸载技能', 5000, 'the confirmation again');
    await clickButton(driver, '卸载', '.ui-dialog');
    await waitForToast(driver, '已删除「solo」（含全部安装）。');
    assert.ok(!existsSync(library), 'confirming deletes the library folder');

    // "shared" stays in Codex: the uninstall only takes Claude Code's link, unasked.
    await showCard(driver, 'Claude Code', 'shared');
    await cardMenu(driver, 'shared', '卸载');
    await waitForToast(driver, '已移除「shared」的安装。');
    assert.equal(await dialogTitle(driver), '');
    assert.ok(!existsSync(path.join(paths.claude, 'shared')));
    assert.ok(existsSync(path.join(paths.library, 'shared', 'SKILL.md')));
  },
);

test('the replaced-link question starts on keeping both, which deletes nothing', { timeout: testBound(120000) }, async (t) => {
  if (!ready) return t.skip('needs the device page');
  const { driver } = app;
  const place = path.join(paths.codex, 'shared');
  rmSync(place);
  write(path.join(place, 'SKILL.md'), skillMd('shared', 'written over the link'));
  write(path.join(place, 'mine.md'), 'only here\n');
  await showCard(driver, 'Codex', 'shared');
  // The page learns of the replaced link from a refresh, whose scan takes a while on a loaded
  // machine: the card's menu is looked at until it offers the question, with a new refresh only
  // now and then (each one starts the scan over).
  let refreshed = 0;
  await waitUntil(
    async () => {
      if (Date.now() - refreshed > 10000) {
        await refresh(driver);
        refreshed = Date.now();
      }
      await cardMenu(driver, 'shared', '处理链接冲突', 1000).catch(async () => driver.executeScript(`document.body.click();`));
      return (await dialogTitle(driver)) === '处理被替换的软链';
    },
    30000,
    'the replaced-link question',
  );
  const chosen = await driver.executeScript(
    `return [...document.querySelectorAll('input[name="link-replaced-action"]')].filter((i) => i.checked).map((i) => i.closest('label').textContent);`,
  );
  assert.deepEqual(chosen, ['保留两者并重建软链']);
  await clickButton(driver, '处理链接冲突', '.ui-dialog');
  await waitForToast(driver, '已保留「shared」的目标副本并恢复软链。');
  assert.ok(lstatSync(place).isSymbolicLink());
  const kept = readdirSync(paths.codex).filter((name) => name !== 'shared' && existsSync(path.join(paths.codex, name, 'mine.md')));
  assert.equal(kept.length, 1, `kept beside the link: ${readdirSync(paths.codex).join(', ')}`);
  assert.equal(readFileSync(path.join(paths.codex, kept[0], 'mine.md'), 'utf8'), 'only here\n');
});

test(
  'keeping both sides of a diverged project copy moves the project copy to .agents/kept and says where',
  { timeout: testBound(150000) },
  async (t) => {
    if (!ready) return t.skip('needs the device page');
    const { driver } = app;
    const project = realpathSync(paths.project);
    await driver.executeScript(
      `const id = localStorage.getItem('orvane-device-id');
     localStorage.setItem('orvane-scan-sources-by-device', JSON.stringify({ [id]: [{ path: arguments[0], kind: 'project' }] }));`,
      project,
    );
    await driver.navigate().refresh();
    await settled(driver);
    await showCard(driver, '全局', 'shared');
    await cardMenu(driver, 'shared', '安装到项目');
    await driver.executeScript(
      `[...document.querySelectorAll('.agent-target-dialog__option')].find((o) => o.textContent.includes('keep-project')).querySelector('input').click();`,
    );
    await clickButton(driver, '确认安装', '.agent-target-dialog');
    const copy = path.join(project, '.agents', 'skills', 'shared');
    // The edits come after the install has ended (its toast comes after its last write); the
    // refreshes below find them, whether or not the watcher took them for the install's own.
    await waitForToast(driver, '已将「shared」安装到 1 个工具。');
    assert.ok(existsSync(path.join(copy, 'SKILL.md')), 'the project copy');
    write(path.join(copy, 'SKILL.md'), skillMd('shared', 'edited in the project'));
    write(path.join(paths.library, 'shared', 'SKILL.md'), skillMd('shared', 'edited in the library'));

    await driver.findElement(By.css('[data-testid="segmented-option-project"]')).click();
    await showCard(driver, 'keep-project', 'shared');
    await waitUntil(
      async () => {
        await refresh(driver);
        return (await driver.executeScript(`return [...document.querySelectorAll('.skill-status-badge')].map((e) => e.textContent);`)).length > 0;
      },
      30000,
      'the diverged badge',
    );
    await cardMenu(driver, 'shared', '处理冲突');
    await waitUntil(async () => (await dialogTitle(driver)) === '处理项目技能冲突', 5000, 'the three-way choice');
    await clickButton(driver, '都保留', '.project-conflict-dialog');
    const keptRoot = path.join(project, '.agents', 'kept');
    await waitUntil(async () => existsSync(keptRoot) && readdirSync(keptRoot).length === 1, 15000, 'the kept copy');
    const kept = path.join(keptRoot, readdirSync(keptRoot)[0]);
    assert.match(path.basename(kept), /^shared-\d{8}-\d{6}$/);
    await waitForToast(driver, `已保留两份，项目中的副本已移至 ${kept}`);
    assert.match(readFileSync(path.join(kept, 'SKILL.md'), 'utf8'), /edited in the project/);
    assert.match(readFileSync(path.join(copy, 'SKILL.md'), 'utf8'), /edited in the library/);
    assert.deepEqual(readdirSync(path.join(project, '.agents', 'skills')), ['shared']);
    await driver.findElement(By.css('[data-testid="segmented-option-global"]')).click();
  },
);

test('an upload the page refuses on its own leaves the scanned folder where it was', { timeout: testBound(150000) }, async (t) => {
  if (!ready) return t.skip('needs the device page');
  const { driver } = app;
  await signInWithCode(driver, PHONE, '用户8000');
  await waitForPersonalSpace(driver);
  await showCard(driver, 'Codex', 'zip-kit');
  const folder = path.join(paths.codex, 'zip-kit');
  // With only the personal space there is no space picker: the upload dialog comes at once.
  await clickCardButton(driver, 'zip-kit', '上传');
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-ingest-dialog');`), 15000, 'the upload dialog');
  await clickButton(driver, '立即上传', '.skill-ingest-dialog');
  await waitForToast(driver, '技能包含无法合规审核的压缩或二进制文件，请解压/移除后重试（data/bundle.zip）', 30000);
  assert.ok(!lstatSync(folder).isSymbolicLink(), 'still a plain folder, not a link into the library');
  assert.equal(readFileSync(path.join(folder, 'data', 'bundle.zip'), 'utf8'), 'PK not really an archive\n');
  const spaces = path.join(paths.library, '.spaces');
  const landed = existsSync(spaces) ? readdirSync(spaces).flatMap((ws) => readdirSync(path.join(spaces, ws))) : [];
  assert.ok(!landed.includes('zip-kit'), `nothing moved into a space: ${landed.join(', ')}`);
  const views = (await invokeFromPage(driver, 'list_library_skills', { refreshStatus: false, ownerUserId: null })).value ?? [];
  assert.ok(!views.some((v) => v.slug === 'zip-kit'), 'no library record');
  await driver.executeScript(`document.querySelector('.skill-ingest-dialog .ui-dialog__close')?.click();`);
});

test(
  'installing a personal skill into one more agent over unsubmitted edits asks about the edits and keeps them',
  { timeout: testBound(180000) },
  async (t) => {
    if (!ready) return t.skip('needs the device page');
    const { driver } = app;
    const api = await apiSession(`+86${PHONE}`);
    const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
    await seedSkill(api, personal.id, { name: 'Edit Kit', slug: 'edit-kit' });
    const cloudText = versionBytes('Edit Kit', 'edit-kit', 1).toString();

    const install = async (agent) => {
      await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
      await waitUntil(
        async () =>
          driver.executeScript(
            `return [...document.querySelectorAll('.skill-card--cloud-personal .skill-card__title')].some((e) => e.textContent === 'Edit Kit');`,
          ),
        20000,
        'the personal card',
      );
      await driver.executeScript(
        `const card = [...document.querySelectorAll('.skill-card--cloud-personal')].find((c) => c.querySelector('.skill-card__title')?.textContent === 'Edit Kit');
       card.querySelector('.skill-actions-menu__trigger').click();`,
      );
      await clickButton(driver, '安装技能', '.skill-actions-menu');
      await waitUntil(async () => (await bodyText(driver)).includes('安装 Edit Kit'), 10000, 'the install dialog');
      await waitUntil(
        async () =>
          driver.executeScript(
            `const o = [...document.querySelectorAll('.agent-target-dialog__option')].find((e) => e.textContent.includes(arguments[0]));
           const input = o?.querySelector('input'); if (!input || input.disabled) return false; if (!input.checked) input.click(); return input.checked;`,
            agent,
          ),
        15000,
        `the ${agent} option`,
      );
      await clickButton(driver, '确认安装', '.agent-target-dialog');
    };

    await install('Claude Code');
    await waitForToast(driver, 'Edit Kit 已安装到当前设备。', 30000);
    const link = path.join(paths.claude, 'edit-kit');
    const folder = realpathSync(link);
    const edited = skillMd('edit-kit', 'my unsubmitted edit');
    write(path.join(folder, 'SKILL.md'), edited);

    await install('Codex');
    await waitUntil(async () => (await dialogTitle(driver)).includes('丢弃本机修改？'), 20000, 'the local-edits question');
    const question = await bodyText(driver);
    assert.ok(question.includes('「Edit Kit」的本机副本有尚未上传的修改，共用这份副本的所有安装都在使用它们。'), question);
    assert.ok(!question.includes('已有同名技能在工具中'));
    assert.equal(readFileSync(path.join(folder, 'SKILL.md'), 'utf8'), edited, 'nothing changes before the answer');
    assert.ok(!existsSync(path.join(paths.codex, 'edit-kit')));

    await clickButton(driver, '丢弃修改并安装', '.ui-dialog');
    // The first install's toast may still be showing, so wait for the files rather than the toast.
    await waitUntil(
      async () => existsSync(path.join(paths.codex, 'edit-kit')) && readFileSync(path.join(folder, 'SKILL.md'), 'utf8') === cloudText,
      30000,
      'the cloud version in the library folder and the new install',
    );
    assert.equal(realpathSync(path.join(paths.codex, 'edit-kit')), folder);
    // The edit survives in a snapshot of the library folder.
    const snapshots = [];
    const walk = (dir) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory() && !entry.isSymbolicLink()) walk(full);
        else if (entry.name === 'SKILL.md' && readFileSync(full, 'utf8') === edited) snapshots.push(full);
      }
    };
    walk(path.dirname(realpathSync(paths.library)));
    assert.equal(snapshots.length, 1, `the edit is kept once: ${snapshots.join(', ')}`);
    assert.ok(!snapshots[0].startsWith(folder + path.sep));
  },
);
