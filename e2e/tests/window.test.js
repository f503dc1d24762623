// The main window, its page, and calls from the page to the back end.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, test } from 'node:test';
import { freshHome, invokeFromPage, startApp, waitUntil } from './harness.js';

let home;
let app;

before(async () => {
  home = freshHome();
  app = await startApp(home);
});

after(async () => {
  await app?.close();
  home?.cleanup();
});

test('main shows the embedded page under its content security policy', async () => {
  const { driver } = app;
  await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 10000);
  const url = await driver.getCurrentUrl();
  assert.match(url, /^quillmere:\/\/localhost\//);
  const label = await driver.executeScript('return window.__QUILLMERE__ && window.__QUILLMERE__.windowLabel');
  assert.equal(label, 'main');
  // The page runs under the served policy: eval is refused, and so is a connection to an origin
  // that connect-src does not name.
  const evalRefused = await driver.executeScript(`try { eval('1'); return false; } catch (e) { return e instanceof EvalError; }`);
  assert.equal(evalRefused, true);
  const violated = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    document.addEventListener('securitypolicyviolation', (e) => done(e.violatedDirective), { once: true });
    fetch('https://not-allowed.example/').catch(() => {});
    setTimeout(() => done('no violation'), 3000);
  `);
  assert.equal(violated, 'connect-src');
});

test('a command from the page resolves with its JSON answer', async () => {
  const reply = await invokeFromPage(app.driver, 'get_runtime_bundle_info');
  assert.deepEqual(reply, { ok: true, value: { legacyBundle: false, installer: null } });
});

test('a failing command rejects with the back end text', async () => {
  const reply = await invokeFromPage(app.driver, 'remove_deployment', { librarySkillId: 'x' });
  assert.deepEqual(reply, {
    ok: false,
    error: 'invalid args `deploymentId` for command `remove_deployment`: command remove_deployment missing required key deploymentId',
  });
  const unknown = await invokeFromPage(app.driver, 'List_library_skills');
  assert.deepEqual(unknown, { ok: false, error: 'Command List_library_skills not found' });
});

test('plugin commands go through the access list', async () => {
  assert.deepEqual(await invokeFromPage(app.driver, 'plugin:app|version'), { ok: true, value: '0.7.4' });
  assert.deepEqual(await invokeFromPage(app.driver, 'plugin:window|hide'), {
    ok: false,
    error: 'Command plugin:window|hide not allowed by ACL',
  });
  assert.deepEqual(await invokeFromPage(app.driver, 'plugin:shell|execute'), {
    ok: false,
    error: 'Command plugin:shell|execute not allowed by ACL',
  });
});

// The same bytes, made in the page and here: a pattern that no byte order or truncation keeps.
const PATTERN = (i) => (i * 131 + (i >> 8) * 7 + 3) & 255;

function patternDigest(length) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i++) bytes[i] = PATTERN(i);
  return createHash('sha256').update(bytes).digest('hex');
}

// Sends `length` pattern bytes from the page, as a raw body or as the front end sends file
// contents (an array of byte values), and answers the command's reply.
async function sendPattern(driver, command, length, asArgument) {
  return driver.executeAsyncScript(`
    const [command, length, asArgument, done] = arguments;
    const bytes = new Uint8Array(length);
    for (let i = 0; i < length; i++) bytes[i] = (i * 131 + (i >> 8) * 7 + 3) & 255;
    const init = asArgument
      ? { method: 'POST', body: JSON.stringify({ [asArgument]: Array.from(bytes) }), headers: { 'Content-Type': 'application/json' } }
      : { method: 'POST', body: bytes, headers: { 'Content-Type': 'application/octet-stream' } };
    fetch('ipc://localhost/' + command, init)
      .then(async (r) => done({ status: r.status, text: await r.text() }))
      .catch((e) => done({ status: 0, text: String(e) }));
  `, command, length, asArgument ?? null);
}

test('raw bytes reach the one command that takes them', async () => {
  const length = 300007;
  const reply = await sendPattern(app.driver, 'ocr_extract_text', length);
  assert.equal(reply.status, 400);
  // The pattern is no image: the recogniser refuses it at decoding, after every byte arrived.
  assert.match(reply.text, /^ocr decode: /);
  const received = await invokeFromPage(app.driver, 'e2e_received_bytes');
  assert.deepEqual(received, {
    ok: true,
    value: { command: 'ocr_extract_text', bytes: [{ argument: '', length, sha256: patternDigest(length) }] },
  });
});

test('file contents sent as byte values arrive as the same bytes', async () => {
  const length = 2 * 1024 * 1024 + 5;
  await sendPattern(app.driver, 'save_staged_skill_icon', length, 'bytes');
  const received = await invokeFromPage(app.driver, 'e2e_received_bytes');
  assert.deepEqual(received, {
    ok: true,
    value: { command: 'save_staged_skill_icon', bytes: [{ argument: 'bytes', length, sha256: patternDigest(length) }] },
  });
});

test('a window size far beyond the screen is clamped to the monitor', async () => {
  const { driver } = app;
  const before = (await invokeFromPage(driver, 'plugin:window|outer_size')).value;
  assert.deepEqual(await invokeFromPage(driver, 'plugin:window|set_size', { width: 40000, height: 40000 }), { ok: true, value: null });
  await waitUntil(async () => {
    const size = (await invokeFromPage(driver, 'plugin:window|outer_size')).value;
    return size.width !== before.width || size.height !== before.height;
  }, 5000, 'the window to be resized');
  const size = (await invokeFromPage(driver, 'plugin:window|outer_size')).value;
  const position = (await invokeFromPage(driver, 'plugin:window|outer_position')).value;
  // The X server of the tests is 1400 x 900.
  assert.ok(size.width <= 1400 && size.height <= 900, `size ${JSON.stringify(size)}`);
  assert.ok(position.x >= 0 && position.y >= 0, `position ${JSON.stringify(position)}`);
  assert.deepEqual(await invokeFromPage(driver, 'plugin:app|version'), { ok: true, value: '0.7.4' });
  await invokeFromPage(driver, 'plugin:window|set_size', before);
});
