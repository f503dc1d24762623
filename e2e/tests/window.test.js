// The main window, its page, and calls from the page to the back end.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { freshHome, invokeFromPage, startApp } from './harness.js';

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

test('raw bytes reach the one command that takes them', async () => {
  const reply = await invokeFromPage(app.driver, 'ocr_extract_text', null, [137, 80, 78, 71]);
  assert.equal(reply.ok, false);
  assert.match(reply.error, /^command ocr_extract_text is not available yet/);
});
