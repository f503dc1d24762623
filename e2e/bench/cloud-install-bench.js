// Cloud install benchmark (not a test): a skill of 500 files and 50 MiB in the personal space of
// the stand-in, added from the add-skill dialog of an agent with one instance. Measured in the
// page: from the click on "添加" to the success toast, split into the part before the install
// command is sent (listing, blob downloads, turning the files into JSON number lists), the
// `install_cloud_skill_to_library` command itself, and what follows it up to the toast.
// Median of three installs, each of its own skill with its own content; each library copy is
// checked to hold the cloud copy's bytes exactly.
// Run through scripts/measure-cloud-install, which provides the X server and a session bus.
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { control, signInWithCode, startCloudStandIn } from '../tests/cloud.js';
import { freshHome, sleep, startApp, waitForMainLayout, waitUntil } from '../tests/harness.js';
import { apiSession, manifestHash } from '../tests/spaceSeed.js';
import { logFileOf, longestHold } from './mainLoop.js';

const RUNS = 3;
const FILES = 500;
const TOTAL_BYTES = 50 * 1024 * 1024;
const PHONE = '13800138000';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Text of `size` bytes that no other file shares: hexadecimal lines of 100 characters.
function textOf(size) {
  const bytes = Buffer.from(
    randomBytes(Math.ceil(size / 2))
      .toString('hex')
      .slice(0, size),
  );
  for (let i = 100; i < size; i += 101) bytes[i] = 0x0a;
  return bytes;
}

// Every file of the skill as it was seeded, by its path, to compare with the installed copy.
const seeded = new Map();

// The folder named `name` holding a SKILL.md, anywhere under `root`.
function findSkillFolder(root, name) {
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const folder = path.join(root, entry.name);
    if (entry.name === name && existsSync(path.join(folder, 'SKILL.md'))) return folder;
    const found = findSkillFolder(folder, name);
    if (found) return found;
  }
  return null;
}

// The library copy must hold exactly the seeded bytes, file for file.
function checkInstalledFiles(home, slug) {
  const folder = findSkillFolder(path.join(home.env.HOME, '.agents'), slug);
  if (!folder) throw new Error(`${slug}: no installed folder found`);
  for (const [file, bytes] of seeded.get(slug)) {
    if (!readFileSync(path.join(folder, file)).equals(bytes)) throw new Error(`${slug}: ${file} differs from the cloud copy`);
  }
}

async function seedLargeSkill(api, workspaceId, slug) {
  const skill = await api.call('POST', `/v1/workspaces/${workspaceId}/skills`, {
    name: slug,
    slug,
    description: `${slug} benchmark skill`,
    tags: [],
  });
  const contents = [['SKILL.md', Buffer.from(`---\nname: ${slug}\ndescription: ${slug} benchmark skill\n---\n# ${slug}\n`)]];
  const rest = TOTAL_BYTES - contents[0][1].length;
  const each = Math.floor(rest / (FILES - 1));
  for (let i = 0; i < FILES - 1; i += 1) {
    const size = i === FILES - 2 ? rest - each * (FILES - 2) : each;
    contents.push([`references/part-${String(i).padStart(3, '0')}.md`, textOf(size)]);
  }
  seeded.set(slug, contents);
  const files = [];
  for (const [file, bytes] of contents) {
    const hash = createHash('sha256').update(bytes).digest('hex');
    await api.call('PUT', `/v1/blobs/${hash}`, undefined, bytes);
    files.push({ path: file, blobHash: hash, size: bytes.length, mime: 'text/markdown', executable: false });
  }
  const contentHash = manifestHash(files);
  const manifest = { rootPath: slug, contentHash, totalSize: TOTAL_BYTES, declaredIcon: null, files };
  await api.call('POST', `/v1/workspaces/${workspaceId}/skills/${skill.id}/versions`, { manifest, contentHash, baseVersionId: null });
}

async function showAgent(driver) {
  await waitUntil(
    async () =>
      driver.executeScript(`
        const item = [...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === 'Claude Code');
        if (!item) return false; item.click(); return document.querySelectorAll('.skill-card').length > 0;`),
    20000,
    'the agent view',
  );
}

async function openAddDialog(driver) {
  await waitUntil(
    async () =>
      driver.executeScript(`
        const b = [...document.querySelectorAll('.page-header__actions button')].find((e) => e.textContent.trim() === '添加技能' && !e.disabled);
        if (!b) return false; b.click(); return true;`),
    15000,
    'the button "添加技能"',
  );
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.skill-install-card');`), 20000, 'the install cards');
}

const standIn = await startCloudStandIn();
const home = freshHome();
let app;
try {
  await standIn.reset();
  await control('POST', 'seed', { users: [{ id: 'usr-a', phone: `+86${PHONE}`, username: '用户8000' }] });
  const api = await apiSession(`+86${PHONE}`);
  const personal = (await api.call('GET', '/v1/workspaces')).find((w) => w.workspaceType === 'personal');
  const slugs = Array.from({ length: RUNS }, (_, i) => `bench-kit-${i + 1}`);
  for (const slug of slugs) await seedLargeSkill(api, personal.id, slug);

  // One agent with one instance, holding one skill so that its view has a card.
  const shared = path.join(home.env.HOME, '.agents', 'skills', 'notes');
  mkdirSync(shared, { recursive: true });
  writeFileSync(path.join(shared, 'SKILL.md'), '---\nname: notes\ndescription: Notes\n---\n# Notes\n');
  mkdirSync(path.join(home.env.HOME, '.claude', 'skills'), { recursive: true });
  symlinkSync(shared, path.join(home.env.HOME, '.claude', 'skills', 'notes'));

  app = await startApp(home);
  const { driver } = app;
  await waitForMainLayout(driver);
  await signInWithCode(driver, PHONE, '用户8000');
  await sleep(1500);
  await showAgent(driver);
  // Times every command the page sends and every blob download, with its start and end. A large
  // command body goes to the host as several requests of one part each.
  await driver.executeScript(`
    const original = window.fetch;
    window.__commands = [];
    window.fetch = async function (url, init) {
      const text = String(url);
      const name = text.startsWith('ipc://localhost/') ? decodeURIComponent(text.slice(16).split('?')[0]) : text.includes('/v1/blobs/') ? 'blob' : null;
      const start = performance.now();
      try { return await original.apply(this, arguments); }
      finally { if (name) window.__commands.push({ name, start, end: performance.now() }); }
    };`);

  const runs = [];
  const logSkip = existsSync(logFileOf(home)) ? readFileSync(logFileOf(home), 'utf8').length : 0;
  for (const slug of slugs) {
    await openAddDialog(driver);
    await driver.executeScript(
      `
      const slug = arguments[0];
      window.__commands = [];
      window.__marks = {};
      window.__watch?.disconnect();
      window.__watch = new MutationObserver(() => {
        const toasts = [...document.querySelectorAll('.ui-toast__message')].map((e) => e.textContent);
        if (!window.__marks.toast && toasts.some((t) => t.includes(slug + ' 已添加。'))) window.__marks.toast = performance.now();
        if (!window.__marks.failed && toasts.length && !toasts.some((t) => t.includes(slug + ' 已添加。'))) window.__marks.failed = toasts.join(' | ');
      });
      window.__watch.observe(document.body, { subtree: true, childList: true, characterData: true });
      const card = [...document.querySelectorAll('.skill-install-card')].find((c) => c.getAttribute('aria-label') === slug);
      window.__marks.click = performance.now();
      card.querySelector('.skill-install-card__add').click();`,
      slug,
    );
    await waitUntil(async () => driver.executeScript('return !!window.__marks.toast;'), 120000, `the toast of ${slug}`).catch(async (error) => {
      throw new Error(`${error.message}; ${await driver.executeScript('return window.__marks.failed ?? "";')}`);
    });
    const { marks, commands } = await driver.executeScript('return { marks: window.__marks, commands: window.__commands };');
    const span = (name) => {
      const seen = commands.filter((c) => c.name === name);
      if (seen.length === 0) throw new Error(`${slug}: no ${name} request was seen`);
      return { start: Math.min(...seen.map((c) => c.start)), end: Math.max(...seen.map((c) => c.end)), count: seen.length };
    };
    const blobs = span('blob');
    const install = span('install_cloud_skill_to_library');
    // The last part's answer waits for the host to read the joined body and run the command.
    const installParts = commands.filter((c) => c.name === 'install_cloud_skill_to_library');
    const lastPart = installParts.reduce((a, b) => (b.start > a.start ? b : a));
    runs.push({
      total: marks.toast - marks.click,
      downloads: blobs.end - marks.click,
      encoding: install.start - blobs.end,
      command: install.end - install.start,
      earlierParts: lastPart.start - install.start,
      lastPart: lastPart.end - lastPart.start,
      after: marks.toast - install.end,
      parts: install.count,
    });
    checkInstalledFiles(home, slug);
    await driver.executeScript(`document.querySelector('.add-skill-dialog .ui-dialog__close')?.click();`);
    await sleep(1000);
  }

  const line = (label, value) => console.log(`${label.padEnd(58)} ${value.toFixed(0).padStart(6)} ms`);
  console.log(`install of a cloud skill of ${FILES} files / 50 MiB, ${RUNS} runs (target: under 4000 ms)`);
  for (const [i, r] of runs.entries()) line(`  run ${i + 1}: "添加" to the success toast`, r.total);
  const total = median(runs.map((r) => r.total));
  const command = median(runs.map((r) => r.command));
  line('median: "添加" to the success toast', total);
  line('  click to the last blob downloaded (500 blobs)', median(runs.map((r) => r.downloads)));
  line('  last blob to the command sent (JSON lists, encoding)', median(runs.map((r) => r.encoding)));
  line(`  install_cloud_skill_to_library (${runs[0].parts} body parts)`, command);
  line(`    the first ${runs[0].parts - 1} parts sent and stored`, median(runs.map((r) => r.earlierParts)));
  line('    the last part: body read, files written, deployed', median(runs.map((r) => r.lastPart)));
  line('  install command answered to the toast', median(runs.map((r) => r.after)));
  console.log(`share of install_cloud_skill_to_library: ${((100 * command) / total).toFixed(0)} %`);
  console.log(`longest hold of the host's main loop during the installs: ${longestHold(logFileOf(home), logSkip)} ms (logged above 20 ms)`);
} finally {
  await app?.close();
  await standIn.stop();
  home.cleanup();
}
