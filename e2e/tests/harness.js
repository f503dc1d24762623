// Starts the real program under WebKitWebDriver for one test: a fresh home folder, the driver on a
// free loopback port, and a WebDriver session whose window is the program's "main" web view.
import { spawn } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, rmSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By, WebDriver, WebElement, error as webdriverError } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));

// A click that lands on something lying over the element (a dialog still closing, a toast that
// has just appeared) is tried again until the element is free, as a user would wait for it; on a
// loaded machine the closing takes longer than the test's next step.
// Bounds of 5 s and more wait for something that must come, and stretch by this factor, so that a
// loaded two-core machine gets there too (a wait that is met returns at once, so only a failing
// test takes longer); shorter ones wait for something that may not come at all (an announcement)
// and stay as they are. The driver's own waits stretch alike.
const WAIT_SCALE = Number(process.env.QUILLMERE_E2E_WAIT_SCALE) || 3;
const scaled = (timeoutMs) => (typeof timeoutMs === 'number' && timeoutMs >= 5000 ? timeoutMs * WAIT_SCALE : timeoutMs);
const nativeWait = WebDriver.prototype.wait;
WebDriver.prototype.wait = function waitScaled(condition, timeoutMs, ...rest) {
  return nativeWait.call(this, condition, scaled(timeoutMs), ...rest);
};

const nativeClick = WebElement.prototype.click;
WebElement.prototype.click = async function clickWhenFree() {
  const deadline = Date.now() + scaled(15000);
  for (;;) {
    try {
      return await nativeClick.call(this);
    } catch (failure) {
      if (!(failure instanceof webdriverError.ElementClickInterceptedError) || Date.now() > deadline) throw failure;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
};
export const BINARY = process.env.QUILLMERE_BIN ?? path.resolve(here, '../../build/quillmere');

export function freshHome() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'quillmere-e2e-'));
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_STATE_HOME: path.join(root, 'state'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
  };
  for (const dir of ['home', 'data', 'config', 'cache', 'state', 'runtime']) mkdirSync(path.join(root, dir), { recursive: true, mode: 0o700 });
  return { root, env, appData: path.join(root, 'data', 'com.orvane.desktop'), cleanup: () => removeLater(root) };
}

// The program's web processes may still be writing caches for a moment after it ended.
function removeLater(root) {
  try {
    rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch {
    /* a temporary folder left behind is no test failure */
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, timeoutMs = 10000) {
  const deadline = Date.now() + scaled(timeoutMs);
  for (;;) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.end();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (ok) return;
    if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not listen on ${port}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The release announcements a fresh installation shows a second after start. A test home marks
// them seen as a user who closed them would have (a dialog over the window would take every
// click), unless the test is about them.
const ANNOUNCEMENT_IDS = ['capture-shortcut', 'skill-cover-styles'];

async function markAnnouncementsSeen(driver) {
  // Right after the session starts the window may still be loading its first document, and a
  // script then fails without a message: it is tried again until the page answers.
  const started = Date.now();
  for (;;) {
    try {
      if (await driver.executeScript('return document.readyState !== "loading" && !!document.body;')) break;
    } catch (failure) {
      if (Date.now() - started > scaled(30000)) throw failure;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  const reloaded = await driver.executeScript(
    `
    const ids = arguments[0];
    const stored = JSON.parse(localStorage.getItem('orvane-settings') || 'null') || { state: {}, version: 0 };
    const seen = stored.state.seenAnnouncementIds || [];
    if (ids.every((id) => seen.includes(id))) return false;
    stored.state.seenAnnouncementIds = [...seen, ...ids.filter((id) => !seen.includes(id))];
    localStorage.setItem('orvane-settings', JSON.stringify(stored));
    // The settings are read once, when the page starts. Until the reload takes over, this page
    // may still save its own settings (without the marks) over them: it may save nothing more.
    Storage.prototype.setItem = () => {};
    window.__announcementsMarked = true;
    location.reload();
    return true;
  `,
    ANNOUNCEMENT_IDS,
  );
  if (!reloaded) return;
  const deadline = Date.now() + scaled(15000);
  for (;;) {
    try {
      if (await driver.executeScript('return !window.__announcementsMarked && !!document.querySelector(".layout");')) return;
    } catch {
      /* the page is between documents */
    }
    if (Date.now() > deadline) throw new Error('the page did not come back after marking the announcements seen');
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The processes holding the home's single-instance lock (the program takes it with flock for its
// life), read from /proc/locks: a program started while another copy still holds it asks that copy
// to show itself and ends at once, and the driver that started it then waits for good for a
// browser that never connects. A killed program lets go of it only some time after its main
// thread shows as ended (its other threads and its memory go first), on a loaded machine well
// after the next start could look.
function instanceLockHolders(home) {
  let file;
  try {
    file = statSync(path.join(home.env.XDG_RUNTIME_DIR, 'com.orvane.desktop', 'instance.lock'), { bigint: true });
  } catch {
    return []; // no program has run in this home yet
  }
  // The device as /proc/locks writes it ("fe:00"), from stat's encoding of it.
  const major = ((file.dev >> 8n) & 0xfffn) | ((file.dev >> 32n) & ~0xfffn);
  const minor = (file.dev & 0xffn) | ((file.dev >> 12n) & ~0xffn);
  const id = `${major.toString(16).padStart(2, '0')}:${minor.toString(16).padStart(2, '0')}:${file.ino}`;
  // "1: FLOCK  ADVISORY  WRITE 4117 fe:00:11067420 0 EOF"; a waiting lock ("1: -> FLOCK ...") holds nothing.
  return readFileSync('/proc/locks', 'utf8')
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[1] !== '->' && fields[5] === id)
    .map((fields) => Number(fields[4]));
}

const processName = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return 'gone';
  }
};

// The last `count` lines of a text, for the message of a failed check.
export const lastLines = (text, count) => text.split('\n').slice(-count).join('\n');

// The program's own log in `home` so far ('' before it wrote one).
export function programLog(home) {
  try {
    return readFileSync(path.join(home.env.XDG_STATE_HOME, 'com.orvane.desktop', 'logs', 'Quillmere.log'), 'utf8');
  } catch {
    return '';
  }
}

// Waits until no process holds the home's instance lock, failing with the holder's pid and name.
export async function instanceLockFree(home, timeoutMs = 15000) {
  const deadline = Date.now() + scaled(timeoutMs);
  for (;;) {
    const holders = instanceLockHolders(home);
    if (!holders.length) return;
    if (Date.now() > deadline) {
      const named = holders.map((pid) => `${pid} (${processName(pid)})`).join(', ');
      throw new Error(`the home's single-instance lock is still held by ${named}: a program started now would only hand over to it`);
    }
    await sleep(20);
  }
}

// The program under the driver. `close()` ends the session and the driver. With
// `announcements: true` the release announcements are left to show as on a new installation.
export async function startApp(home, { announcements = false, binary = BINARY } = {}) {
  // A program of this home started outside startApp (or not yet fully ended) would take this
  // start for a second copy.
  await instanceLockFree(home);
  const port = await freePort();
  // The driver's standard error, and with it that of the program it starts, goes to a file of the
  // test home, for the message of a start that fails.
  const stderrFile = path.join(home.root, 'driver-stderr.txt');
  const logFd = openSync(stderrFile, 'a');
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: ['ignore', logFd, logFd] });
  closeSync(logFd);
  try {
    await waitForPort(port);
  } catch (error) {
    driverProcess.kill('SIGKILL');
    throw error;
  }
  const capabilities = {
    browserName: 'Quillmere',
    'webkitgtk:browserOptions': { binary, args: ['--automation'] },
  };
  // A program that ends before its session starts leaves the driver waiting for good: the session
  // is given up after a bound, with what the program wrote.
  let driver;
  let timer;
  try {
    const session = new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    session.catch(() => {});
    const bound = scaled(30000);
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => {
        const read = (file) => (existsSync(file) ? lastLines(readFileSync(file, 'utf8'), 30) : '');
        const log = lastLines(programLog(home), 30);
        const running = processesBelow(driverProcess.pid).some((p) => p.name === path.basename(binary).slice(0, 15));
        const holders = instanceLockHolders(home).map((pid) => `${pid} (${processName(pid)})`);
        const state = `the program is ${running ? 'running' : 'not running'}; instance lock held by ${holders.join(', ') || 'nobody'}`;
        reject(new Error(`no WebDriver session within ${bound / 1000} s (${state})\nlog:\n${log}\nstandard error:\n${read(stderrFile)}`));
      }, bound);
    });
    driver = await Promise.race([session, timeout]);
  } catch (error) {
    driverProcess.kill();
    throw error;
  } finally {
    clearTimeout(timer);
  }
  const program = processesBelow(driverProcess.pid).find((p) => p.name === path.basename(binary).slice(0, 15));
  if (!announcements) {
    try {
      await markAnnouncementsSeen(driver);
    } catch (error) {
      try {
        await driver.quit();
      } catch {
        /* already gone */
      }
      driverProcess.kill();
      throw error;
    }
  }
  return {
    driver,
    pid: program?.pid ?? null, // the program the driver started (its windows belong to this pid)
    // Ends the session and waits for the program to end with it and let go of the home's
    // instance lock, so that the next start with the same home is not taken for a second copy.
    async close() {
      try {
        await driver.quit();
      } catch {
        /* the program may already be gone */
      }
      // The driver ends the program only after it has answered the quit: a driver ended at once
      // would often leave the program running on its own, until it was killed below.
      if (program) await ended(program.pid, scaled(5000), { kill: false });
      driverProcess.kill();
      if (program) await ended(program.pid);
      await instanceLockFree(home);
    },
  };
}

// Runs a command from the page exactly as the bridge does and returns {ok, value} or {ok:false, error}.
export async function invokeFromPage(driver, command, args, rawBytes) {
  return driver.executeAsyncScript(
    `
    const [command, args, raw, done] = arguments;
    const init = raw
      ? { method: 'POST', body: new Uint8Array(raw), headers: { 'Content-Type': 'application/octet-stream' } }
      : { method: 'POST', body: JSON.stringify(args ?? {}), headers: { 'Content-Type': 'application/json' } };
    fetch('ipc://localhost/' + encodeURIComponent(command), init)
      .then(async (r) => {
        const text = await r.text();
        done(r.ok ? { ok: true, value: JSON.parse(text) } : { ok: false, error: text });
      })
      .catch((e) => done({ ok: false, error: 'network: ' + String(e) }));
  `,
    command,
    args ?? {},
    rawBytes ?? null,
  );
}

// Runs a program to its end (or until `timeoutMs`, stretched like the waits), collecting its exit
// code and output.
export function runProgram(args, env, timeoutMs = 15000) {
  return new Promise((resolve) => {
    const child = spawn(BINARY, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => {
      output += d;
    });
    child.stderr.on('data', (d) => {
      output += d;
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), scaled(timeoutMs));
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}

// Waits for a process to end, killing it after `graceMs` (unless `kill` is false) and waiting for
// the kill to take.
async function ended(pid, graceMs = 15000, { kill = true } = {}) {
  const alive = () => {
    try {
      return !/^\d+ \(.*\) Z/s.test(readFileSync(`/proc/${pid}/stat`, 'utf8')); // a zombie has ended
    } catch {
      return false;
    }
  };
  const deadline = Date.now() + graceMs;
  while (alive() && Date.now() < deadline) await sleep(50);
  if (!kill || !alive()) return;
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    /* gone meanwhile */
  }
  const killed = Date.now() + scaled(10000);
  while (alive() && Date.now() < killed) await sleep(50);
}

export const bodyText = (driver) => driver.executeScript('return document.body.innerText;');

// Whether an element matching the selector is on the page.
export const present = (driver, selector) => driver.executeScript(`return !!document.querySelector(arguments[0]);`, selector);

const buttonXPath = (text) => `//button[normalize-space(.)='${text}']`;
export const buttonWithText = (driver, text) => driver.findElement(By.xpath(buttonXPath(text)));

// Presses the button once it can be pressed: a click on a button still disabled while what it acts
// on loads does nothing, and the test would then wait for an effect that never comes.
export async function pressButton(driver, text, timeoutMs = 10000) {
  const enabled = By.xpath(`${buttonXPath(text)}[not(@disabled)]`);
  let button;
  await waitUntil(async () => (button = (await driver.findElements(enabled))[0]) !== undefined, timeoutMs, `the button "${text}" to be enabled`);
  await button.click();
}

// Where the tests write their screenshots (for a look at a run; nothing compares them).
export const SCREENSHOTS = process.env.QUILLMERE_SCREENSHOTS ?? '/tmp/quillmere-screenshots';

// Writes the window's picture as <folder>/<name>.png and answers the file.
export async function screenshot(driver, name, folder = SCREENSHOTS) {
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${name}.png`);
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

export const waitForText = (driver, text, timeoutMs = 15000) =>
  waitUntil(async () => (await bodyText(driver)).includes(text), timeoutMs, `"${text}" on the page`);

// Clicks the enabled button with this text inside the element matching `scope` (the whole page by
// default), waiting for it to appear.
export async function clickButton(driver, text, scope = 'body') {
  await waitUntil(
    async () =>
      driver.executeScript(
        `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => e.textContent.trim() === arguments[1] && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        scope,
        text,
      ),
    15000,
    `the button "${text}"`,
  );
}

// The two windows' WebDriver handles, told apart by the main layout.
export async function windowHandles(driver) {
  const handles = {};
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    handles[(await driver.executeScript(`return !!document.querySelector('.layout');`)) ? 'main' : 'quick'] = handle;
  }
  return handles;
}

// Waits for the main layout to be up, the start's overlay gone.
export async function settled(driver) {
  await waitUntil(
    async () => driver.executeScript(`return !!document.querySelector('.layout') && !document.getElementById('boot-overlay');`),
    15000,
    'the main layout',
  );
}

// Waits for the main layout to be up and closes the release announcements if they still show.
export async function waitForMainLayout(driver) {
  await settled(driver);
  const open = () => driver.executeScript(`return !!document.querySelector('.announcement-dialog');`);
  await waitUntil(open, 3000, 'announcements').catch(() => {});
  if (!(await open())) return;
  await driver.findElement(By.css('.announcement-dialog .ui-dialog__close')).click();
  await waitUntil(async () => !(await open()), 5000, 'the announcements to close');
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Until the page's transitions and animations have ended (those that repeat forever, a spinner's,
// aside), so that what is measured or drawn next is where it comes to rest.
export async function animationsDone(driver) {
  await waitUntil(
    async () =>
      driver.executeScript(
        `return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity);`,
      ),
    5000,
    "the page's transitions to end",
  );
}

// A test's own bound (node's `timeout` option), stretched like the waits it holds.
export const testBound = (timeoutMs) => timeoutMs * WAIT_SCALE;

// A check whose script the page's unload cut short (a reload under way) is tried again.
export async function waitUntil(check, timeoutMs = 10000, what = 'condition') {
  const deadline = Date.now() + scaled(timeoutMs);
  for (;;) {
    try {
      if (await check()) return;
    } catch (failure) {
      if (!(failure instanceof webdriverError.NoSuchFrameError) || Date.now() > deadline) throw failure;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Whether `check` holds within the bound, for a step that is tried again when it did not take.
export const becomes = (check, timeoutMs, what) =>
  waitUntil(check, timeoutMs, what).then(
    () => true,
    () => false,
  );

// The processes below `root` (children, their children, ...) as { pid, name, parent }, read from
// /proc. Names are the kernel's, cut to 15 characters ("WebKitWebProces").
export function processesBelow(root) {
  const all = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const match = readFileSync(`/proc/${entry}/stat`, 'utf8').match(/^(\d+) \((.*)\) \S+ (\d+)/s);
      if (match) all.push({ pid: Number(match[1]), name: match[2], parent: Number(match[3]) });
    } catch {
      /* gone meanwhile */
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const parent = queue.shift();
    for (const p of all) {
      if (p.parent === parent) {
        found.push(p);
        queue.push(p.pid);
      }
    }
  }
  return found;
}

// The program started by the test itself with automation and a remote inspector, so that it
// outlives a WebDriver session (a crashed page ends the session): `connect()` opens a new session
// on the running program through a driver of its own.
export async function launchApp(home) {
  const inspector = await freePort();
  // What the program and its libraries write to standard error goes to a file of the test home, so
  // that a failing test can show it beside the program's own log.
  const stderrFile = path.join(home.root, 'program-stderr.txt');
  const logFd = openSync(stderrFile, 'a');
  const child = spawn(BINARY, ['--automation'], {
    env: { ...home.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    stdio: ['ignore', logFd, logFd],
  });
  closeSync(logFd);
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let driverProcess = null;
  const app = {
    pid: child.pid,
    driver: null,
    // The program's own log so far.
    programLog: () => programLog(home),
    // The last lines of the program's log and of its standard error, for the message of a failed
    // check (without the main loop's hold reports, which on a loaded machine would hide the rest).
    logTail(lines = 40) {
      const tail = (text) =>
        text
          .split('\n')
          .filter((line) => !line.includes('main loop held'))
          .slice(-lines)
          .join('\n');
      const stderr = existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : '';
      return `log:\n${tail(app.programLog())}\nstandard error:\n${tail(stderr)}`;
    },
    async connect() {
      driverProcess?.kill();
      const port = await freePort();
      driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], { env: home.env, stdio: 'ignore' });
      await waitForPort(port, 30000);
      // A session asked for while the page reloads may never be granted: give up and let the
      // caller try again with a new driver.
      const session = new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({ browserName: 'Quillmere' }).build();
      session.catch(() => {});
      let timer;
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('no WebDriver session within 30 s')), 30000);
      });
      try {
        app.driver = await Promise.race([session, timeout]);
      } catch (error) {
        driverProcess.kill();
        driverProcess = null;
        throw error;
      } finally {
        clearTimeout(timer);
      }
      return app.driver;
    },
    webProcesses() {
      return processesBelow(child.pid)
        .filter((p) => p.name === 'WebKitWebProces')
        .map((p) => p.pid);
    },
    async close() {
      driverProcess?.kill();
      child.kill('SIGKILL');
      await exited;
    },
  };
  try {
    await waitForPort(inspector, 60000);
  } catch (error) {
    await app.close();
    throw error;
  }
  return app;
}

// The system browser of a test home: a desktop entry that takes http and https addresses and
// writes each one it is given to a file. Answers a reader of the addresses opened so far.
export function recordingBrowser(home) {
  const log = path.join(home.root, 'opened-addresses.txt');
  const script = path.join(home.root, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\nfor address in "$@"; do printf '%s\\n' "$address" >> '${log}'; done\n`, { mode: 0o755 });
  const applications = path.join(home.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    path.join(applications, 'e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=E2E browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n',
  );
  return () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

// ---- small helpers the page tests share ----

// Writes `text` into `file`, making its folders first.
export function writeText(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

export const toastTexts = (driver) => driver.executeScript(`return [...document.querySelectorAll('.ui-toast__message')].map((e) => e.textContent);`);

export const cardNames = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.skill-card .skill-card__title')].map((e) => e.textContent);`);

// Waits for a toast holding `text`; a time-out names the toasts that were showing, and with a
// `shot` name also leaves a screenshot of the window as it was.
export async function waitForToast(driver, text, timeoutMs = 20000, shot = undefined) {
  let seen = [];
  await waitUntil(async () => (seen = await toastTexts(driver)).some((t) => t.includes(text)), timeoutMs, `the toast "${text}"`).catch(
    async (error) => {
      if (shot) await screenshot(driver, shot);
      throw new Error(`${error.message}; toasts: ${seen.join(' | ')}`);
    },
  );
}

// Clicks the sidebar's scope with this label once it shows.
export async function clickScope(driver, label, timeoutMs = 20000) {
  await waitUntil(
    async () =>
      driver.executeScript(
        `const item = [...document.querySelectorAll('.sidebar__scope-item')].find((e) => e.querySelector('.sidebar__scope-label')?.textContent === arguments[0]);
         if (!item) return false; item.click(); return true;`,
        label,
      ),
    timeoutMs,
    `the scope ${label}`,
  );
}

// Clicks the enabled button with this label on the card of the skill named `name`, once it shows.
export async function clickCardButton(driver, name, label) {
  await waitUntil(
    async () =>
      driver.executeScript(
        `const card = [...document.querySelectorAll('.skill-card')].find((c) => c.querySelector('.skill-card__title')?.textContent === arguments[0]);
         const b = card && [...card.querySelectorAll('button')].find((e) => e.textContent.trim() === arguments[1] && !e.disabled);
         if (!b) return false; b.click(); return true;`,
        name,
        label,
      ),
    20000,
    `the card button "${label}" of ${name}`,
  );
}

// Opens the entry of the detail's file list with this name (a folder or a file), once it shows.
export function openDetailEntry(driver, name) {
  return waitUntil(
    () =>
      driver.executeScript(
        `const e = [...document.querySelectorAll('.skill-detail__entry')].find((e) => e.querySelector('.skill-detail__entry-name')?.textContent === arguments[0]); e?.click(); return !!e;`,
        name,
      ),
    10000,
    name,
  );
}
