// The self-update in the real program: a loopback HTTPS server with a certificate made here serves
// the release document, the update manifest and a package signed with a key pair made here. A
// manual check downloads the package (the sidebar ring tells how far), the update pill and its
// release notes card appear, and "更新" puts the package in place of the running AppImage (under
// automation a file of the test's own); when that cannot be done, the page says so and forgets the
// download. A copy marked as installed from a .deb only offers the installer's download.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { signInWithCode, startCloudStandIn } from './cloud.js';
import {
  BINARY,
  bodyText,
  freshHome,
  invokeFromPage,
  recordingBrowser,
  startApp,
  waitForMainLayout,
  waitForText,
  waitUntil,
  buttonWithText,
  testBound,
  pressButton,
} from './harness.js';

const NOTES = '修复了导入对话框的滚动问题\n新增截图采集快捷键';
// The running program reports 0.7.4; the stand-in is an AppImage installation, so the package
// starts like one.
const PACKAGE = Buffer.concat([Buffer.from('\x7fELF'), randomBytes(320 * 1024)]);

let standIn;
let tls;
let server;
let base;
let signer;
// What the release document says: 'same' (the running version), 'manualOnly' (v0.8.0 without
// "latest.json") or 'signed' (v0.8.0 with its manifest).
let release = 'signed';
// Half the package is sent at once; the rest waits for this gate, so the ring can be read.
let openGate = () => {};
let gate = Promise.resolve();

function holdDownload() {
  gate = new Promise((resolve) => {
    openGate = resolve;
  });
}

// An Ed25519 key pair in the form of the minisign tool: the key setting is the base64 of the
// public key file, a signature the base64 of the signature file over the BLAKE2b-512 digest.
function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const keyLine = b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]));
  return {
    publicKey: b64(`untrusted comment: minisign public key ${Buffer.from(keyId).reverse().toString('hex').toUpperCase()}\n${keyLine}\n`),
    signature(data) {
      const signature = sign(null, createHash('blake2b512').update(data).digest(), privateKey);
      const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:quillmere_0.8.0_amd64.deb`;
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      const file = `untrusted comment: signature from minisign secret key\n${b64(Buffer.concat([Buffer.from('ED'), keyId, signature]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`;
      return b64(file);
    },
  };
}

function releaseDocument() {
  const assets = [{ name: 'quillmere_0.8.0_amd64.deb', browser_download_url: `${base}/pkg/quillmere_0.8.0_amd64.deb` }];
  if (release === 'signed') assets.push({ name: 'latest.json', browser_download_url: `${base}/stable/latest.json` });
  return {
    tag_name: release === 'same' ? 'v0.7.4' : 'v0.8.0',
    html_url: `${base}/releases/v0.8.0`,
    body: `  ${NOTES}  `,
    published_at: '2026-12-01T10:00:00Z',
    assets,
  };
}

const manifest = () => ({
  version: '0.8.0',
  notes: NOTES,
  pub_date: '2026-12-01T10:00:00Z',
  platforms: { 'linux-x86_64': { url: `${base}/pkg/quillmere_0.8.0_amd64.deb`, signature: signer.signature(PACKAGE) } },
});

async function servePackage(response) {
  response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': PACKAGE.length });
  const half = PACKAGE.length >> 1;
  for (let at = 0; at < half; at += 16 * 1024) response.write(PACKAGE.subarray(at, Math.min(at + 16 * 1024, half)));
  await gate;
  response.end(PACKAGE.subarray(half));
}

function startUpdateHost() {
  tls = mkdtempSync(path.join(os.tmpdir(), 'quillmere-update-tls-'));
  const key = path.join(tls, 'key.pem');
  const cert = path.join(tls, 'cert.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-days',
      '2',
      '-subj',
      '/CN=localhost',
      '-addext',
      'subjectAltName=DNS:localhost,IP:127.0.0.1',
      '-keyout',
      key,
      '-out',
      cert,
    ],
    { stdio: 'ignore' },
  );
  server = https.createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    const json = (value) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value));
    };
    if (request.url === '/release.json') json(releaseDocument());
    else if (request.url === '/stable/latest.json' && release === 'signed') json(manifest());
    else if (request.url === '/pkg/quillmere_0.8.0_amd64.deb') void servePackage(response);
    else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      base = `https://localhost:${server.address().port}`;
      resolve(cert);
    });
  });
}

before(async () => {
  standIn = await startCloudStandIn();
  await standIn.reset();
  signer = makeSigner();
  await startUpdateHost();
});

after(async () => {
  openGate();
  server?.closeAllConnections();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  await standIn?.stop();
  if (tls) rmSync(tls, { recursive: true, force: true });
});

// A home whose program takes the update host above, the test key and the recorder.
function updateHome({ launchFails }) {
  const home = freshHome();
  home.record = path.join(home.root, 'Quillmere.AppImage');
  Object.assign(home.env, {
    QUILLMERE_TEST_RELEASE_DOCUMENT_URL: `${base}/release.json`,
    QUILLMERE_TEST_UPDATE_HOSTS: 'localhost',
    QUILLMERE_TEST_UPDATE_PUBKEY: signer.publicKey,
    QUILLMERE_TEST_CA_FILE: path.join(tls, 'cert.pem'),
    QUILLMERE_TEST_UPDATE_LAUNCH_RECORD: home.record,
    no_proxy: '127.0.0.1,localhost',
    NO_PROXY: '127.0.0.1,localhost',
  });
  if (launchFails) home.env.QUILLMERE_TEST_UPDATE_LAUNCH_FAIL = '1';
  else delete home.env.QUILLMERE_TEST_UPDATE_LAUNCH_FAIL;
  return home;
}

// Signed in, on the settings page. The automatic check is put six hours off first, so that only
// the test's own checks run.
async function openSettings(home, phone, name) {
  const app = await startApp(home);
  const { driver } = app;
  await waitForMainLayout(driver);
  await driver.executeScript(`localStorage.setItem('orvane-last-successful-update-check', String(Date.now())); location.reload();`);
  await waitForMainLayout(driver);
  await signInWithCode(driver, phone, name);
  await driver.findElement(By.css('.account-menu__trigger')).click();
  await driver.findElement(By.xpath(`//button[@role='menuitem' and normalize-space(.)='设置']`)).click();
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.settings-page');`), 10000, 'the settings page');
  return app;
}

const statusLine = (driver) => driver.executeScript(`return document.querySelector('[data-testid="settings-update-status"]')?.textContent ?? null;`);
const pill = (driver) => driver.executeScript(`return document.querySelector('.app-update-button--pill')?.textContent ?? null;`);
const pendingRecord = (driver) => driver.executeScript(`return localStorage.getItem('orvane-pending-app-update');`);

async function checkNow(driver) {
  await pressButton(driver, '检查更新');
}

// Checks, reads the ring's tooltip while the download is held half-way, then lets it finish and
// waits for the update pill.
async function downloadWithRing(driver) {
  holdDownload();
  await checkNow(driver);
  await waitUntil(async () => driver.executeScript(`return !!document.querySelector('.app-update-button--ring');`), 15000, 'the download ring');
  await driver
    .actions({ async: true })
    .move({ origin: await driver.findElement(By.css('.app-update-button--ring')) })
    .perform();
  let tip = '';
  await waitUntil(
    async () => {
      tip = await driver.executeScript(`return document.querySelector('[role="tooltip"]')?.textContent ?? '';`);
      return /（\d+%）$/.test(tip) && Number(/（(\d+)%）/.exec(tip)[1]) > 0;
    },
    15000,
    'the ring tooltip with a percentage',
  );
  const percent = Number(/^正在下载 v0\.8\.0（(\d+)%）$/.exec(tip)?.[1]);
  assert.ok(percent > 0 && percent < 100, `tooltip "${tip}"`);
  assert.equal(await pill(driver), null);
  openGate();
  await waitUntil(async () => (await pill(driver)) === '更新', 30000, 'the update pill');
}

test(
  'a signed release downloads with the ring, shows the pill and its notes, and a failed installer start drops it',
  { timeout: testBound(150000) },
  async () => {
    const home = updateHome({ launchFails: true });
    const app = await openSettings(home, '13800138024', '用户8024');
    const { driver } = app;
    try {
      release = 'same';
      await checkNow(driver);
      await waitUntil(async () => (await statusLine(driver)) === '当前已是最新版本。', 15000, 'the up-to-date line');

      release = 'manualOnly';
      await checkNow(driver);
      await waitUntil(async () => (await statusLine(driver)) === '该版本暂不支持应用内安装，请前往官网手动下载。', 15000, 'the manual-only line');
      assert.equal(await pill(driver), null);

      release = 'signed';
      await downloadWithRing(driver);
      await waitUntil(async () => (await statusLine(driver)) === 'v0.8.0 已下载完成，可重启升级。', 10000, 'the ready line');
      await buttonWithText(driver, '重启升级');

      await driver
        .actions({ async: true })
        .move({ origin: await driver.findElement(By.css('.app-update-button--pill')) })
        .perform();
      await waitUntil(
        async () => driver.executeScript(`return !!document.querySelector('.app-update-card[role="dialog"][aria-label="v0.8.0 更新日志"]');`),
        5000,
        'the release notes card',
      );
      const card = await driver.executeScript(`
      const card = document.querySelector('.app-update-card');
      return { heading: card.querySelector('.app-update-card__version').textContent, notes: card.querySelector('.app-update-card__notes').innerText };
    `);
      assert.deepEqual(card, { heading: 'v0.8.0 更新日志', notes: NOTES });

      await driver.findElement(By.css('.app-update-button--pill')).click();
      await waitForText(driver, '升级未能启动，请手动退出应用后重新打开。', 15000);
      await waitUntil(async () => (await pill(driver)) === null, 5000, 'the pill to go');
      assert.equal(await pendingRecord(driver), null);
      await waitUntil(
        async () => !existsSync(path.join(home.root, 'cache', 'com.orvane.desktop', 'app-updates')),
        5000,
        'the update cache to be cleared',
      );
      assert.equal(existsSync(home.record), false);
      assert.ok((await bodyText(driver)).includes('检查更新'));
    } finally {
      await app.close();
      home.cleanup();
    }
  },
);

test('"更新" puts the verified package in place of the running AppImage', { timeout: testBound(150000) }, async () => {
  const home = updateHome({ launchFails: false });
  const app = await openSettings(home, '13800138025', '用户8025');
  const { driver } = app;
  try {
    release = 'signed';
    await downloadWithRing(driver);
    const stored = path.join(home.root, 'cache', 'com.orvane.desktop', 'app-updates', '0.8.0', 'package.bin');
    assert.equal(JSON.parse(await pendingRecord(driver)).filePath, stored);

    await driver.findElement(By.css('.app-update-button--pill')).click();
    await waitUntil(async () => existsSync(home.record), 15000, 'the AppImage to be replaced');
    assert.ok(readFileSync(home.record).equals(PACKAGE));
    assert.equal(statSync(home.record).mode & 0o777, 0o755);
  } finally {
    // A started install restarts the program in place; the session cannot follow it.
    if (app.pid) {
      try {
        process.kill(app.pid, 'SIGKILL');
      } catch {
        /* already gone */
      }
    }
    await app.close();
    home.cleanup();
  }
});

// A copy of the program marked as a packaging tool marks it: the 48-byte marker symbol, found
// through the symbol table and the section holding it, gets the tag followed by the kind.
function markedCopy(kind) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quillmere-marked-'));
  const copy = path.join(folder, 'quillmere');
  copyFileSync(BINARY, copy);
  chmodSync(copy, 0o755);
  const symbol = execFileSync('nm', ['-S', copy], { maxBuffer: 256 * 1024 * 1024 })
    .toString()
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .find((fields) => fields[3] === 'quillmere_installer_marker');
  assert.ok(symbol && parseInt(symbol[1], 16) === 48, 'the installer marker symbol');
  const address = parseInt(symbol[0], 16);
  let offset = null;
  for (const line of execFileSync('readelf', ['-SW', copy]).toString().split('\n')) {
    const section = /^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)/.exec(line);
    if (!section || section[2] === 'NOBITS') continue;
    const [start, fileOffset, size] = [section[3], section[4], section[5]].map((n) => parseInt(n, 16));
    // Sections that are not loaded (debug information) all start at address 0.
    if (start !== 0 && address >= start && address < start + size) {
      offset = fileOffset + address - start;
      break;
    }
  }
  assert.notEqual(offset, null, 'the section of the marker');
  const bytes = readFileSync(copy);
  const tag = 'QUILLMERE-INSTALLER-KIND:';
  assert.equal(bytes.subarray(offset, offset + tag.length).toString(), tag);
  Buffer.concat([Buffer.from(tag + kind), Buffer.alloc(48 - tag.length - kind.length)]).copy(bytes, offset);
  writeFileSync(copy, bytes);
  return { binary: copy, cleanup: () => rmSync(folder, { recursive: true, force: true }) };
}

test('a copy installed from a .deb only offers the current installer for download', { timeout: testBound(150000) }, async () => {
  const marked = markedCopy('deb');
  const home = updateHome({ launchFails: false });
  delete home.env.QUILLMERE_TEST_UPDATE_LAUNCH_RECORD;
  const opened = recordingBrowser(home);
  const app = await startApp(home, { binary: marked.binary });
  const { driver } = app;
  try {
    await waitForMainLayout(driver);
    const info = (await invokeFromPage(driver, 'get_runtime_bundle_info', {})).value;
    assert.deepEqual(info, { legacyBundle: false, installer: 'deb' });
    await waitUntil(async () => (await pill(driver)) === '下载新版', 15000, 'the download pill');
    await driver
      .actions({ async: true })
      .move({ origin: await driver.findElement(By.css('.app-update-button--pill')) })
      .perform();
    await waitUntil(
      async () =>
        driver.executeScript(`return !!document.querySelector('.app-update-card[role="dialog"][aria-label="该版本已下线，请更新到新版使用"]');`),
      5000,
      'the retired-version card',
    );
    assert.equal(
      await driver.executeScript(`return document.querySelector('.app-update-card__notes').textContent;`),
      '下载后运行安装包即可完成升级，本地技能与账号数据不受影响。',
    );
    await driver.findElement(By.css('.app-update-button--pill')).click();
    await waitUntil(async () => opened().length > 0, 10000, 'the installer address to be opened');
    assert.deepEqual(opened(), ['https://download.quillmere.app/latest/Quillmere-linux-x86_64.deb']);
    // Nothing is ever downloaded for it: the program has no package of its own to install.
    assert.equal(existsSync(path.join(home.root, 'cache', 'com.orvane.desktop', 'app-updates')), false);
  } finally {
    await app.close();
    home.cleanup();
    marked.cleanup();
  }
});
