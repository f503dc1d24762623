// Screenshots of the import dialog's three steps (folder chosen, skills found, result) and of the
// quick-import window's views (recognising, rows, link bar), each in both themes.
// Not a test: run through scripts/screenshots, which provides the X server and the session bus.
import './both-themes.js';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { DEMO_SKILL_MD, startArchiveServer } from '../tests/archive.js';
import { buttonWithText, signInWithCode, startCloudStandIn } from '../tests/cloud.js';
import { freshHome, sleep, startApp, waitForMainLayout, waitForText, waitUntil, windowHandles } from '../tests/harness.js';
import { answerNextFolderChoice } from '../tests/pickers.js';
import { apiSession, manifestHash } from '../tests/spaceSeed.js';
import { clickTrayItem } from '../tests/traymenu.js';
import { findWindows } from '../tests/xcapture.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const PICTURE = path.resolve(here, '../../tests/platform/ocr_fixtures/install-command.png');
const SHOTS = path.resolve(process.argv[2] ?? 'shots');
fs.mkdirSync(SHOTS, { recursive: true });

async function shoot(driver, name) {
  fs.writeFileSync(path.join(SHOTS, `${name}-light.png`), await driver.takeScreenshot(), 'base64');
  console.log(`  ${name}`);
}

// The personal space holds the demo skill with the content the folder below holds too.
async function seedDemoSkill() {
  const api = await apiSession('+8613800138000');
  const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
  const bytes = Buffer.from(DEMO_SKILL_MD);
  const hash = createHash('sha256').update(bytes).digest('hex');
  await api.call('PUT', `/v1/blobs/${hash}`, undefined, bytes);
  const files = [{ path: 'SKILL.md', blobHash: hash, size: bytes.length, mime: 'text/markdown', executable: false }];
  const contentHash = manifestHash(files);
  const skill = await api.call('POST', `/v1/workspaces/${personal.id}/skills`, {
    name: 'demo-helper',
    slug: 'demo-helper',
    description: 'Helps with the demo.',
  });
  await api.call('POST', `/v1/workspaces/${personal.id}/skills/${skill.id}/versions`, {
    manifest: { rootPath: 'demo-helper', contentHash, totalSize: bytes.length, declaredIcon: null, files },
    contentHash,
    baseVersionId: null,
  });
}

const standIn = await startCloudStandIn();
await standIn.reset();
const home = freshHome();
const archive = await startArchiveServer(home.root);
const tool = path.join(home.root, 'capture-tool');
fs.writeFileSync(tool, `#!/bin/sh\nexec xclip -selection clipboard -t image/png -i '${PICTURE}'\n`);
fs.chmodSync(tool, 0o755);
home.env.QUILLMERE_SCREENCLIP = tool;
home.env.QUILLMERE_TEST_GITHUB_ARCHIVE = archive.origin;
let app;
try {
  app = await startApp(home);
  await waitForMainLayout(app.driver);
  await signInWithCode(app.driver, '13800138000', '用户8000');
  await seedDemoSkill();
  // The capture window restores the session when its page starts: a restart lets it know the user.
  await app.close();
  app = await startApp(home);
  const { driver } = app;
  await waitForMainLayout(driver);
  const { main, quick } = await windowHandles(driver);
  await driver.switchTo().window(main);
  await driver.executeScript(`document.querySelector('.announcement-dialog .ui-dialog__close')?.click();`);

  const folder = path.join(home.root, 'my skills');
  fs.mkdirSync(path.join(folder, 'demo-helper'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'demo-helper', 'SKILL.md'), DEMO_SKILL_MD);
  fs.mkdirSync(path.join(folder, 'nested', 'fresh-notes'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'nested', 'fresh-notes', 'SKILL.md'), '---\nname: fresh-notes\ndescription: Takes notes.\n---\n');

  await driver.findElement(By.css('[data-testid="sidebar-personal-space"]')).click();
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('[data-testid="space-import-button"]');`),
    15000,
    'the import button',
  );
  await driver.findElement(By.css('[data-testid="space-import-button"]')).click();
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-import');`), 5000, 'the import dialog');
  await shoot(driver, 'import-0-pictures');
  await driver.findElement(By.xpath(`//button[@role='tab' and normalize-space(.)='文件夹导入']`)).click();
  await answerNextFolderChoice(driver, folder);
  await driver.findElement(By.css('.skill-import__dropzone')).click();
  await waitForText(driver, '已选择 1 个文件夹');
  await shoot(driver, 'import-1-source');
  await buttonWithText(driver, '扫描文件夹').click();
  await waitForText(driver, `本机文件夹 · ${folder}`, 30000);
  await waitUntil(
    async () =>
      driver.executeScript(
        `return [...document.querySelectorAll('.skill-import button')].some((b) => /^导入 1 个技能$/.test(b.textContent.trim()) && !b.disabled);`,
      ),
    15000,
    'the confirm button',
  );
  await shoot(driver, 'import-2-review');
  await buttonWithText(driver, '导入 1 个技能').click();
  await waitUntil(
    async () => driver.executeScript(`return (document.querySelector('.skill-import')?.innerText ?? '').includes('导入完成');`),
    30000,
    'the result step',
  );
  await shoot(driver, 'import-3-result');
  await driver.findElement(By.css('.skill-import .ui-dialog__close')).click();

  const shown = () => findWindows(app.pid, '采集技能').length > 0;
  await driver.switchTo().window(quick);
  execFileSync('xclip', ['-selection', 'clipboard'], { input: 'text before the capture', stdio: ['pipe', 'ignore', 'ignore'] });
  clickTrayItem('截图导入技能  Alt+X');
  await waitUntil(shown, 30000, 'the capture window');
  // The recognising state may pass quickly: it is taken if it is still there.
  if ((await driver.executeScript('return document.body.innerText;')).includes('技能识别中…')) await shoot(driver, 'quick-1-recognising');
  await waitUntil(
    async () =>
      driver.executeScript(`return [...document.querySelectorAll('.quick-import__rows li')].some((li) => li.textContent.includes('demo-helper'));`),
    30000,
    'the recognised row',
  );
  // The row's status is final once the space's catalogue has been checked; the demo skill is
  // already in the personal space, so there may be nothing left to collect.
  await sleep(2000);
  await shoot(driver, 'quick-2-rows');
  await driver.findElement(By.css('.quick-import__header button[aria-label="关闭"]')).click();
  await waitUntil(() => !shown(), 10000, 'the window to hide');

  clickTrayItem('链接导入技能  Alt+L');
  await waitUntil(shown, 30000, 'the link bar');
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.quick-import__link-input');`), 10000, 'the link input');
  await sleep(500);
  await shoot(driver, 'quick-4-link');
  await driver.findElement(By.css('.quick-import__link-input')).sendKeys('https://github.com/octo-cat/demo.skills');
  await sleep(500);
  await shoot(driver, 'quick-5-link-typed');
  await driver.findElement(By.css('.quick-import__link-input')).sendKeys(Key.ESCAPE);
} finally {
  await app?.close();
  archive.server.close();
  await standIn.stop();
  home.cleanup();
}
