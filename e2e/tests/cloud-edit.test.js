// Editing a skill's presentation in the real program against the stand-in: a cloud skill's name
// and icon from the personal space page, written to the service, and a library skill's display
// info from the device skills page, written to the library.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { control, startCloudStandIn, signInWithCode } from './cloud.js';
import { apiSession, manifestHash } from './spaceSeed.js';
import {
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
  screenshot,
  waitForMainLayout,
  waitForToast,
  SCREENSHOTS,
  testBound,
} from './harness.js';

const PHONE = '13800138000';
const TARGET = `+86${PHONE}`;

let standIn;
let home;
let app;
let api;
let personalId;
let cloudSkill;

// A cloud skill with one version holding a single SKILL.md.
async function seedCloudSkill(workspaceId, name, slug) {
  const skill = await api.call('POST', `/v1/workspaces/${workspaceId}/skills`, {
    name,
    slug,
    description: `${name} description`,
    tags: [],
  });
  const bytes = Buffer.from(`---\nname: ${slug}\ndescription: ${name}\n---\n# ${name}\n`);
  const blobHash = await api.putBlob(bytes);
  const files = [
    {
      path: 'SKILL.md',
      blobHash,
      size: bytes.length,
      mime: 'text/markdown',
      executable: false,
    },
  ];
  const contentHash = manifestHash(files);
  const manifest = {
    rootPath: slug,
    contentHash,
    totalSize: bytes.length,
    declaredIcon: null,
    files,
  };
  await api.call('POST', `/v1/workspaces/${workspaceId}/skills/${skill.id}/versions`, { manifest, contentHash, baseVersionId: null });
  return skill;
}

before(async () => {
  mkdirSync(SCREENSHOTS, { recursive: true });
  standIn = await startCloudStandIn();
  await standIn.reset();
  await control('POST', 'seed', {
    users: [{ id: 'usr-a', phone: TARGET, username: '用户8000' }],
  });
  api = await apiSession(TARGET);
  personalId = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal').id;
  cloudSkill = await seedCloudSkill(personalId, 'notes-helper', 'notes-helper');
  home = freshHome();
  const shared = path.join(home.env.HOME, '.agents', 'skills', 'pdf-tools');
  write(path.join(shared, 'SKILL.md'), '---\nname: pdf-tools\ndescription: Read, split and merge PDF files\n---\n# PDF tools\n');
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  await standIn?.stop();
  home?.cleanup();
});

// Hands the dialog's hidden file input a PNG drawn in the page, as a file picker would: a flat
// 40 × 40 square, or a 512 × 512 picture of many colours that is prepared without any scaling.
const DETAILED = '[(x + 2 * y) & 255, (x ^ y) & 255, (3 * x) & 255]';

async function pickIcon(driver, detailed = false) {
  const error = await driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const side = arguments[0] ? 512 : 40;
    const canvas = document.createElement('canvas');
    canvas.width = side;
    canvas.height = side;
    const context = canvas.getContext('2d');
    if (arguments[0]) {
      const image = context.createImageData(side, side);
      for (let y = 0; y < side; y += 1)
        for (let x = 0; x < side; x += 1) image.data.set([...${DETAILED}, 255], (y * side + x) * 4);
      context.putImageData(image, 0, 0);
    } else {
      context.fillStyle = '#3366ff';
      context.fillRect(0, 0, side, side);
    }
    canvas.toBlob((blob) => {
      try {
        const input = document.querySelector('.skill-cover-field input[type="file"]');
        const transfer = new DataTransfer();
        transfer.items.add(new File([blob], 'icon.png', { type: 'image/png' }));
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
        done(null);
      } catch (failure) {
        done(String(failure));
      }
    }, 'image/png');
  `,
    detailed,
  );
  assert.equal(error, null);
}

// How far the field's decoded icon is from the detailed picture: the mean channel difference.
const detailedDrift = (driver) =>
  driver.executeScript(`
    const img = document.querySelector('.skill-cover-field__icon img');
    if (!img || img.naturalWidth !== 512) return null;
    const canvas = document.createElement('canvas');
    canvas.width = 512;
    canvas.height = 512;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const data = context.getImageData(0, 0, 512, 512).data;
    let drift = 0;
    for (let y = 0; y < 512; y += 1)
      for (let x = 0; x < 512; x += 1) {
        const expected = ${DETAILED};
        for (let c = 0; c < 3; c += 1) drift += Math.abs(data[(y * 512 + x) * 4 + c] - expected[c]);
      }
    return drift / (512 * 512 * 3);
  `);

async function replaceText(driver, selector, text) {
  const field = driver.findElement(By.css(selector));
  await driver.executeScript('arguments[0].select();', field);
  await field.sendKeys(Key.BACK_SPACE, text);
}

test("a cloud skill's name and icon are edited from the personal space page", { timeout: testBound(120000) }, async () => {
  const { driver } = app;
  await waitForMainLayout(driver);
  await signInWithCode(driver, PHONE, '用户8000');
  await waitUntil(async () => (await cardNames(driver)).includes('notes-helper'), 20000, 'the cloud skill card');
  await driver.executeScript(
    `[...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === 'notes-helper').querySelector('.skill-card__title').click();`,
  );
  await clickButton(driver, '编辑信息', '.skill-detail');
  await waitUntil(async () => (await bodyText(driver)).includes('编辑技能信息'), 5000, 'the info dialog');

  await replaceText(driver, '.skill-ingest-dialog input[maxlength="120"]', '笔记助手');
  await pickIcon(driver);
  // The staged icon shows in the field before anything is saved.
  await waitUntil(
    // Decoded by the web view itself: the prepared file is a WebP it can read, 512 pixels wide.
    async () => driver.executeScript(`return document.querySelector('.skill-cover-field__icon img[src^="blob:"]')?.naturalWidth === 512;`),
    10000,
    'the staged icon',
  ).catch(async (error) => {
    const field = await driver.executeScript(`return document.querySelector('.skill-cover-field')?.outerHTML;`);
    throw new Error(`${error.message}; toasts: ${(await toastTexts(driver)).join(' | ')}; field: ${field}`);
  });
  await screenshot(driver, 'cloud-edit-dialog');
  await clickButton(driver, '保存', '.skill-ingest-dialog');
  await waitForToast(driver, '「笔记助手」的信息已更新。', 20000, 'cloud-edit-failed');

  const stored = (await api.call('GET', `/v1/workspaces/${personalId}/skills`)).find((skill) => skill.id === cloudSkill.id);
  assert.equal(stored.name, '笔记助手');
  assert.match(stored.icon ?? '', /^blob:[0-9a-f]{64}$/);
  // The icon the service now answers is the one that was chosen, a WebP of the prepared picture.
  const iconBytes = await api.bytes(`/v1/workspaces/${personalId}/skills/${cloudSkill.id}/icon`);
  assert.equal(createHash('sha256').update(iconBytes).digest('hex'), stored.icon.slice(5));
  assert.equal(iconBytes.subarray(8, 12).toString('latin1'), 'WEBP');
  await waitUntil(async () => (await cardNames(driver)).includes('笔记助手'), 15000, 'the new name on the card');
});

test("a library skill's display info is edited from the device skills page", { timeout: testBound(120000) }, async () => {
  const { driver } = app;
  await waitUntil(
    async () => {
      await driver.executeScript(
        `const item = [...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === '全局'); item?.click();`,
      );
      await sleep(300);
      return (await cardNames(driver)).includes('pdf-tools');
    },
    20000,
    'the library card',
  );
  await driver.executeScript(
    `const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === 'pdf-tools');
     card.querySelector('.skill-actions-menu__trigger').click();`,
  );
  await clickButton(driver, '编辑展示信息', '.skill-actions-menu');
  await waitUntil(async () => (await bodyText(driver)).includes('编辑展示信息'), 5000, 'the edit dialog');
  assert.ok(!(await bodyText(driver)).includes('变更说明'), 'no change notes in the edit mode');

  await replaceText(driver, '.skill-ingest-dialog input[maxlength="120"]', 'PDF 工具箱');
  // A picture of many colours comes back from the prepared (lossy) WebP close to how it was drawn:
  // about 5 on average at the first quality, where another picture is off by tens.
  await pickIcon(driver, true);
  let drift = null;
  await waitUntil(async () => (drift = await detailedDrift(driver)) !== null, 15000, 'the detailed icon').catch(async (error) => {
    throw new Error(`${error.message}; toasts: ${(await toastTexts(driver)).join(' | ')}`);
  });
  assert.ok(drift < 8, `mean drift ${drift}`);
  await clickButton(driver, '保存', '.skill-ingest-dialog');
  await waitForToast(driver, '「PDF 工具箱」的展示信息已更新。', 20000, 'cloud-edit-failed');
  await waitUntil(async () => (await cardNames(driver)).includes('PDF 工具箱'), 15000, 'the new name on the card');

  const views = await invokeFromPage(driver, 'list_library_skills', {
    refreshStatus: false,
    ownerUserId: 'usr-a',
  });
  assert.ok(views.ok, views.error);
  const view = views.value.find((v) => v.slug === 'pdf-tools');
  assert.equal(view?.title, 'PDF 工具箱');
  assert.match(view?.icon ?? '', /^local:[0-9a-f]{64}$/);
  assert.equal(view?.iconSource, 'custom');
});
