// A page whose web process dies comes back: the host reloads it and calls through the page work
// again; a process that keeps dying gets a native message instead of endless reloads. A crashed
// page ends the WebDriver session, so each check after a crash connects anew.
// The crash counting works within one minute, and a reload starved by other programs under test
// can miss it, so this file runs on its own:
// e2e: runs alone
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findWindows, x } from './xcapture.js';
import { freshHome, invokeFromPage, launchApp, sleep, waitUntil } from './harness.js';

const CRASH_LOOP_TITLE = '页面已停止运行';

// True once a command makes the round trip from the page to the back end and back.
let lastRefusal = '';
async function pageAnswers(app) {
  try {
    if (!app.driver) await app.connect();
    const reply = await invokeFromPage(app.driver, 'get_runtime_bundle_info');
    if (reply.ok !== true) lastRefusal = `the command answered ${JSON.stringify(reply)}`;
    return reply.ok === true;
  } catch (error) {
    lastRefusal = String(error?.message ?? error);
    app.driver = null; // the session went with the page; the next try connects again
    return false;
  }
}

// Waits for `check`; a failure says what the web processes are and what the program logged.
async function waitWithLog(app, check, timeoutMs, what, detail = () => '') {
  try {
    await waitUntil(check, timeoutMs, what);
  } catch (error) {
    error.message += `${detail()}\nweb processes: ${app.webProcesses().join(' ') || 'none'}\n${app.logTail()}`;
    throw error;
  }
}

// Waits for the page to answer; a failure also says why the last try failed.
async function waitForAnswer(app, timeoutMs, what) {
  lastRefusal = '';
  await waitWithLog(
    app,
    () => pageAnswers(app),
    timeoutMs,
    what,
    () => `\nlast try: ${lastRefusal || 'none'}`,
  );
}

// The web processes once each has run for a few seconds. A process killed while WebKit is still
// starting it takes the whole program down with it (WebKit's launcher treats that as fatal), which
// is not the crash of a page these tests are about.
async function startedWebProcesses(app) {
  const firstSeen = new Map();
  let pids = [];
  await waitWithLog(
    app,
    () => {
      const now = Date.now();
      pids = app.webProcesses();
      for (const pid of pids) if (!firstSeen.has(pid)) firstSeen.set(pid, now);
      return pids.length > 0 && pids.every((pid) => now - firstSeen.get(pid) >= 3000);
    },
    30000,
    'web processes that have finished starting',
  );
  return pids;
}

async function killWebProcesses(app) {
  const killed = await startedWebProcesses(app);
  for (const pid of killed) process.kill(pid, 'SIGKILL');
  return killed;
}

// How many times the program has logged that a crashed page loaded again.
function pagesBack(app) {
  return app.programLog().split('is back after a crash').length - 1;
}

test('a page whose web process was killed is reloaded and answers again', async () => {
  const home = freshHome();
  const app = await launchApp(home);
  try {
    await waitForAnswer(app, 60000, 'the page to answer');
    const killed = await killWebProcesses(app);
    await waitForAnswer(app, 90000, 'the reloaded page to answer');
    const now = app.webProcesses();
    assert.ok(now.length > 0 && now.every((pid) => !killed.includes(pid)), 'a new web process renders the page');
    assert.equal(await app.driver.executeScript('return window.__QUILLMERE__.windowLabel'), 'main');
    // Events reach the reloaded page again. The page puts its own event handler in place with its
    // first subscription, which on a loaded machine may come after the page answers: the test's
    // comes after it, else the page's would replace it.
    await waitUntil(
      async () => app.driver.executeScript(`return typeof window.__QUILLMERE__.onEvent === 'function';`),
      30000,
      "the page's event handler",
    );
    const received = app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__QUILLMERE__;
      const previous = bridge.onEvent;
      bridge.onEvent = (event, payload) => {
        if (event === 'e2e://after-crash') done(payload);
        else if (previous) previous(event, payload);
      };
      window.__afterCrashListened = true;
      setTimeout(() => done('no event'), 20000);
    `);
    // The event goes out once the page listens for it, however long the script takes to run.
    await waitUntil(async () => app.driver.executeScript('return window.__afterCrashListened === true;'), 10000, 'the page to listen');
    assert.deepEqual(await invokeFromPage(app.driver, 'plugin:event|emit', { event: 'e2e://after-crash', payload: { n: 1 } }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await received, { n: 1 });
  } finally {
    await app.close();
    home.cleanup();
  }
});

test('three crashes within a minute show a message instead of another reload', async () => {
  const home = freshHome();
  const app = await launchApp(home);
  try {
    await waitForAnswer(app, 60000, 'the page to answer');
    // The crashes follow one another as soon as a reloaded page has a process again, so that all
    // three fall within the minute even on a slow machine.
    for (let crash = 1; crash <= 2; crash++) {
      const back = pagesBack(app);
      const killed = await killWebProcesses(app);
      await waitWithLog(app, () => pagesBack(app) > back, 30000, `the page loaded again after crash ${crash}`);
      assert.ok(
        app.webProcesses().some((pid) => !killed.includes(pid)),
        'a new web process renders the page',
      );
      assert.deepEqual(findWindows(app.pid, CRASH_LOOP_TITLE), [], 'no message while reloading helps');
    }
    await killWebProcesses(app);
    let message = [];
    await waitWithLog(app, () => (message = findWindows(app.pid, CRASH_LOOP_TITLE)).length > 0, 30000, 'the crash-loop message');
    // Nothing is reloaded behind the message: no web process comes back while it is open.
    await sleep(3000);
    assert.deepEqual(app.webProcesses(), [], 'the page is not reloaded while the message is open');
    // Closing the message tries once more. Without a window manager the keyboard follows the
    // pointer: point at the message and press Return, which answers its one button.
    for (let attempt = 0; attempt < 30 && findWindows(app.pid, CRASH_LOOP_TITLE).length > 0; attempt++) {
      x('xdotool', 'mousemove', '--window', message[0], '20', '20');
      await sleep(200);
      x('xdotool', 'key', 'Return');
      await sleep(1000);
    }
    await waitForAnswer(app, 90000, 'the page to answer after the message');
  } finally {
    await app.close();
    home.cleanup();
  }
});
