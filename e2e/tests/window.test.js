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
    // The report of the refused eval above may still be on its way: only the fetch's counts here.
    document.addEventListener('securitypolicyviolation', (e) => {
      if (e.blockedURI.startsWith('https://not-allowed.example')) done(e.violatedDirective);
    });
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
  return driver.executeAsyncScript(
    `
    const [command, length, asArgument, done] = arguments;
    const bytes = new Uint8Array(length);
    for (let i = 0; i < length; i++) bytes[i] = (i * 131 + (i >> 8) * 7 + 3) & 255;
    const init = asArgument
      ? { method: 'POST', body: JSON.stringify({ [asArgument]: Array.from(bytes) }), headers: { 'Content-Type': 'application/json' } }
      : { method: 'POST', body: bytes, headers: { 'Content-Type': 'application/octet-stream' } };
    fetch('ipc://localhost/' + command, init)
      .then(async (r) => done({ status: r.status, text: await r.text() }))
      .catch((e) => done({ status: 0, text: String(e) }));
  `,
    command,
    length,
    asArgument ?? null,
  );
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

// Sends `length` pattern bytes from the page as the bridge sends a long body: numbered parts of
// 1 MiB, one request each, the next sent once the last was answered. `between` names a command
// called, and answered, between the first and second parts. Answers every part's status and the
// last answer's text.
async function sendPatternInParts(driver, command, length, { asArgument = null, between = null } = {}) {
  return driver.executeAsyncScript(
    `
    const [command, length, asArgument, between, done] = arguments;
    const part = 1024 * 1024;
    let bytes = new Uint8Array(length);
    for (let i = 0; i < length; i++) bytes[i] = (i * 131 + (i >> 8) * 7 + 3) & 255;
    if (asArgument) bytes = new TextEncoder().encode(JSON.stringify({ [asArgument]: Array.from(bytes) }));
    const type = asArgument ? 'application/json' : 'application/octet-stream';
    const parts = Math.ceil(bytes.length / part);
    const id = 'e2e-' + Math.random().toString(36).slice(2);
    (async () => {
      const statuses = [];
      let text = '';
      let betweenAnswer = null;
      for (let i = 0; i < parts; i++) {
        const r = await fetch('ipc://localhost/' + command + '?body=' + id + '&part=' + i + '&parts=' + parts, {
          method: 'POST', body: bytes.subarray(i * part, (i + 1) * part), headers: { 'Content-Type': type },
        });
        statuses.push(r.status);
        text = await r.text();
        if (i === 0 && between) {
          const b = await fetch('ipc://localhost/' + between, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
          betweenAnswer = b.status;
        }
      }
      done({ statuses, text, betweenAnswer, bodyBytes: bytes.length });
    })().catch((e) => done({ statuses: [], text: String(e) }));
  `,
    command,
    length,
    asArgument,
    between,
  );
}

test('a 100 MiB raw body sent in parts of 1 MiB arrives whole', async () => {
  const length = 100 * 1024 * 1024;
  await app.driver.manage().setTimeouts({ script: 300000 });
  const reply = await sendPatternInParts(app.driver, 'ocr_extract_text', length, { between: 'e2e_paths' });
  assert.equal(reply.statuses.length, 100);
  // Every part but the last is only taken in; the last one's answer is the command's.
  assert.deepEqual(reply.statuses.slice(0, -1), Array(99).fill(202));
  assert.equal(reply.statuses.at(-1), 400);
  assert.match(reply.text, /^ocr decode: /);
  // Other calls go on while a body is still arriving.
  assert.equal(reply.betweenAnswer, 200);
  const received = await invokeFromPage(app.driver, 'e2e_received_bytes');
  assert.deepEqual(received, {
    ok: true,
    value: { command: 'ocr_extract_text', bytes: [{ argument: '', length, sha256: patternDigest(length) }] },
  });
});

test('JSON arguments cut into parts anywhere are read as one text', async () => {
  // About 3.6 MiB of text: the parts end inside numbers.
  const length = 1024 * 1024 + 17;
  const reply = await sendPatternInParts(app.driver, 'save_staged_skill_icon', length, { asArgument: 'bytes' });
  assert.ok(reply.statuses.length >= 3, JSON.stringify(reply.statuses));
  assert.deepEqual(reply.statuses.slice(0, -1), Array(reply.statuses.length - 1).fill(202));
  const received = await invokeFromPage(app.driver, 'e2e_received_bytes');
  assert.deepEqual(received, {
    ok: true,
    value: { command: 'save_staged_skill_icon', bytes: [{ argument: 'bytes', length, sha256: patternDigest(length) }] },
  });
});

test('parts that do not belong together are refused', async () => {
  const answers = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const send = (query, body = new Uint8Array(8)) =>
      fetch('ipc://localhost/ocr_extract_text?' + query, { method: 'POST', body, headers: { 'Content-Type': 'application/octet-stream' } })
        .then(async (r) => [r.status, await r.text()]);
    (async () => [
      await send('body=mix&part=0&parts=3'),
      await send('body=mix&part=1&parts=4'),
      await send('body=big&part=0&parts=2', new Uint8Array(1024 * 1024 + 1)),
      await send('body=many&part=0&parts=1000000'),
      await send('body=bad/id&part=0&parts=2'),
    ])().then(done, (e) => done(String(e)));
  `);
  assert.deepEqual(answers, [
    [202, ''],
    [400, 'invalid body part: parts of one body must name the same command, content type and count'],
    [413, 'request body too large: more than 1048576 bytes'],
    [413, 'request body too large: more than 436207616 bytes'],
    [400, 'invalid body part: `body` must be 1 to 64 letters, digits, - or _'],
  ]);
});

test('a window size far beyond the screen is clamped to the monitor', async () => {
  const { driver } = app;
  const before = (await invokeFromPage(driver, 'plugin:window|outer_size')).value;
  assert.deepEqual(await invokeFromPage(driver, 'plugin:window|set_size', { width: 40000, height: 40000 }), { ok: true, value: null });
  await waitUntil(
    async () => {
      const size = (await invokeFromPage(driver, 'plugin:window|outer_size')).value;
      return size.width !== before.width || size.height !== before.height;
    },
    5000,
    'the window to be resized',
  );
  const size = (await invokeFromPage(driver, 'plugin:window|outer_size')).value;
  const position = (await invokeFromPage(driver, 'plugin:window|outer_position')).value;
  // The X server of the tests is 1400 x 900.
  assert.ok(size.width <= 1400 && size.height <= 900, `size ${JSON.stringify(size)}`);
  assert.ok(position.x >= 0 && position.y >= 0, `position ${JSON.stringify(position)}`);
  assert.deepEqual(await invokeFromPage(driver, 'plugin:app|version'), { ok: true, value: '0.7.4' });
  await invokeFromPage(driver, 'plugin:window|set_size', before);
});
