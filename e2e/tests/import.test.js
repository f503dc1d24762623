// Importing skills into the personal space from the import dialog: screenshots read on the
// device (the install command in a picture found locally, its repository fetched from a loopback
// archive server) and uploaded into the cloud stand-in, a picture without text that falls back to
// the stand-in's recognition, a file type the dialog refuses, and a local folder whose skills are
// compared with the space's by content.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { DEMO_SKILL_MD, startArchiveServer } from './archive.js';
import { control, signInWithCode, startCloudStandIn } from './cloud.js';
import { freshHome, startApp, waitForMainLayout, waitForText, waitUntil, testBound, pressButton } from './harness.js';
import { answerNextFolderChoice } from './pickers.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.resolve(here, '../../tests/platform/ocr_fixtures');
// The recognisable text of this picture is "npx skills add octo-cat/demo.skills".
const INSTALL_PICTURE = path.join(FIXTURES, 'install-command.png');
const BLANK_PICTURE = path.join(FIXTURES, 'blank.png');

let standIn;
let archive;
let home;
let app;

async function openImportDialog(driver) {
  await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('[data-testid="space-import-button"]');`),
    15000,
    'the import button',
  );
  await driver.findElement(By.css('[data-testid="space-import-button"]')).click();
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-import');`), 5000, 'the import dialog');
}

async function chooseFiles(driver, ...files) {
  await driver.executeScript(`document.querySelector('[data-testid="skill-import-file-input"]').hidden = false;`);
  await driver.findElement(By.css('[data-testid="skill-import-file-input"]')).sendKeys(files.join('\n'));
}

async function closeDialog(driver) {
  await driver.findElement(By.css('.skill-import .ui-dialog__close')).click();
  await waitUntil(async () => driver.executeScript(`return !document.querySelector('.skill-import');`), 5000, 'the dialog to close');
}

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  home = freshHome();
  archive = await startArchiveServer(home.root);
  home.env.QUILLMERE_TEST_GITHUB_ARCHIVE = archive.origin;
  app = await startApp(home);
  await waitForMainLayout(app.driver);
  await signInWithCode(app.driver, '13800138000', '用户8000');
});

after(async () => {
  await app?.close();
  archive?.server.close();
  await standIn?.stop();
  home?.cleanup();
});

test(
  'a picture of an install command is read on the device and its skill imported into the personal space',
  { timeout: testBound(90000) },
  async () => {
    const { driver } = app;
    await openImportDialog(driver);
    await waitForText(driver, '图片导入');
    await chooseFiles(driver, INSTALL_PICTURE);
    await waitUntil(
      async () => driver.executeScript(`return document.querySelectorAll('.skill-import__source-item').length === 1;`),
      15000,
      'the prepared picture',
    );
    await pressButton(driver, '识别截图');

    await waitForText(driver, '已使用本地识别，截图未上传。', 30000);
    await waitForText(driver, 'GitHub · octo-cat/demo.skills', 30000);
    assert.ok(
      archive.requests.some((url) => url === '/octo-cat/demo.skills/zip/HEAD'),
      JSON.stringify(archive.requests),
    );
    const row = await driver.executeScript(`
    const row = document.querySelector('.skill-import__row');
    return row && { name: row.querySelector('.skill-import__row-name').textContent, evidence: row.querySelector('.skill-import__evidence')?.textContent, badge: row.querySelector('.skill-import__badge').textContent };`);
    assert.deepEqual(row, { name: 'demo-helper', evidence: '识别依据：npx skills add octo-cat/demo.skills', badge: '可导入' });
    // The screenshot stayed on the device.
    assert.equal((await control('GET', 'log')).filter((e) => e.path === '/v1/skill-import/recognize').length, 0);

    await waitUntil(
      async () =>
        driver.executeScript(
          `return [...document.querySelectorAll('.skill-import button')].some((b) => /^导入 1 个技能$/.test(b.textContent.trim()) && !b.disabled);`,
        ),
      15000,
      'the confirm button',
    ).catch(async (error) => {
      throw new Error(`${error.message}: ${await driver.executeScript(`return document.querySelector('.skill-import')?.innerText;`)}`);
    });
    await pressButton(driver, '导入 1 个技能');
    await waitForText(driver, '已导入 1 个技能到空间。', 30000);
    await waitForText(driver, '导入结果');
    const uploads = (await control('GET', 'log')).filter((e) => e.method === 'POST' && /\/versions$/.test(e.path) && e.status < 300);
    assert.equal(uploads.length, 1, 'one version reached the stand-in');

    await pressButton(driver, '继续导入');
    await waitForText(driver, '图片导入');
    await closeDialog(driver);
  },
);

test('a picture without text falls back to the cloud recognition, and a BMP is refused', { timeout: testBound(60000) }, async () => {
  const { driver } = app;
  await openImportDialog(driver);
  const bmp = path.join(home.root, 'picture.bmp');
  writeFileSync(bmp, Buffer.concat([Buffer.from('BM'), Buffer.alloc(60)]));
  await chooseFiles(driver, bmp);
  await waitForText(driver, '仅支持 PNG / JPG / WebP / GIF 截图');

  await chooseFiles(driver, BLANK_PICTURE);
  await waitUntil(
    async () => driver.executeScript(`return document.querySelectorAll('.skill-import__source-item').length === 1;`),
    15000,
    'the prepared picture',
  );
  await pressButton(driver, '识别截图');
  await waitForText(driver, '本地识别未找到候选，已改用云端识别。', 30000);
  assert.equal((await control('GET', 'log')).filter((e) => e.path === '/v1/skill-import/recognize').length, 1);
  await closeDialog(driver);
});

test('a folder of two skills, one already in the space with equal content, imports only the new one', { timeout: testBound(90000) }, async () => {
  const { driver } = app;
  // The demo skill went into the personal space in the first test; this folder holds an equal
  // copy of it (another path, so only its content can match) and one new skill.
  const folder = path.join(home.root, 'my skills');
  mkdirSync(path.join(folder, 'demo-helper'), { recursive: true });
  writeFileSync(path.join(folder, 'demo-helper', 'SKILL.md'), DEMO_SKILL_MD);
  mkdirSync(path.join(folder, 'nested', 'fresh-notes'), { recursive: true });
  writeFileSync(path.join(folder, 'nested', 'fresh-notes', 'SKILL.md'), '---\nname: fresh-notes\ndescription: Takes notes.\n---\n');

  await openImportDialog(driver);
  await driver.findElement(By.xpath(`//button[@role='tab' and normalize-space(.)='文件夹导入']`)).click();
  await answerNextFolderChoice(driver, folder);
  await driver.findElement(By.css('.skill-import__dropzone')).click();
  assert.deepEqual(await driver.executeScript('return window.__folderChoiceAsked;'), { directory: true, multiple: true, title: '选择文件夹' });
  await waitForText(driver, '已选择 1 个文件夹');
  await pressButton(driver, '扫描文件夹');

  await waitForText(driver, `本机文件夹 · ${folder}`, 30000);
  // The statuses are final once the space's catalogue has been checked.
  const rows = () =>
    driver.executeScript(`
      return [...document.querySelectorAll('.skill-import__row')].map((row) => [
        row.querySelector('.skill-import__row-name').textContent,
        row.querySelector('.skill-import__badge').textContent,
      ]).sort();`);
  const expected = [
    ['demo-helper', '已存在'],
    ['fresh-notes', '可导入'],
  ];
  let shown;
  await waitUntil(async () => JSON.stringify((shown = await rows())) === JSON.stringify(expected), 15000, 'the rows against the catalogue').catch(
    () => {
      assert.deepEqual(shown, expected);
    },
  );

  const versionsCreated = async () =>
    (await control('GET', 'log')).filter((e) => e.method === 'POST' && /\/versions$/.test(e.path) && e.status < 300);
  const before = (await versionsCreated()).length;
  await waitUntil(
    async () =>
      driver.executeScript(
        `return [...document.querySelectorAll('.skill-import button')].some((b) => /^导入 1 个技能$/.test(b.textContent.trim()) && !b.disabled);`,
      ),
    15000,
    'the confirm button',
  );
  assert.equal(await driver.executeScript(`return document.querySelector('.skill-import')?.innerText.includes('导入到');`), true);
  await pressButton(driver, '导入 1 个技能');
  await waitUntil(async () => (await versionsCreated()).length > before, 30000, 'the new version at the stand-in');
  const dialogText = () => driver.executeScript(`return document.querySelector('.skill-import')?.innerText ?? '';`);
  await waitUntil(async () => (await dialogText()).includes('导入完成'), 30000, 'the result step').catch(async (error) => {
    throw new Error(`${error.message}: ${await dialogText()}`);
  });
  assert.match(await dialogText(), /已导入 1 个\s+fresh-notes\s+已保存到 个人空间\s+已导入/);
  await waitForText(driver, '已导入 1 个技能到空间。');
  const created = (await versionsCreated()).slice(before);
  assert.equal(created.length, 1, 'one new version reached the stand-in');
  await closeDialog(driver);
});
