// What the X server shows of the windows, where the faults live outside the page: the first frame
// of "main" (never black, already in the theme's colour), the corners of a see-through window
// without a compositor, and the titlebar under a window manager. Set QUILLMERE_SHOTS to a folder
// to keep the captures as PNG files.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  BINARY,
  becomes,
  freshHome,
  instanceLockFree,
  invokeFromPage,
  lastLines,
  programLog,
  sleep,
  startApp,
  testBound,
  waitUntil,
} from './harness.js';
import { blackShare, captureWindow, findWindows, hex, startDisplay, writePng } from './xcapture.js';

const SHOTS = process.env.QUILLMERE_SHOTS;
function keep(picture, name) {
  if (!SHOTS || !picture) return;
  mkdirSync(SHOTS, { recursive: true });
  writePng(picture, path.join(SHOTS, `${name}.png`));
}

// The page's first-frame colours and the layout's background, per theme.
const FRAME = { light: '#f5f7fa', dark: '#1f1f1f' };
const LAYOUT = { light: '#f5f7fa', dark: '#151515' };

// The page tells the host its theme setting; a first session stores one the way the settings do
// (and waits until the page runs under it), so that the next start begins with it.
async function rememberTheme(home, setting, resolved) {
  const app = await startApp(home);
  try {
    const { driver } = app;
    const themeClass = async () => {
      try {
        return await driver.executeScript('return document.readyState === "complete" && document.documentElement.className');
      } catch {
        return null; // between the reload and the new page
      }
    };
    // The page must have started (and stored its defaults) before the setting is changed under it.
    await waitUntil(async () => (await themeClass()) === 'orvane-light', 60000, 'the page to start');
    // Until the reload takes over, the page may still save its own settings over these: it may
    // save nothing more.
    await driver.executeScript(
      `localStorage.setItem('orvane-settings', JSON.stringify({ state: { seenAnnouncementIds: JSON.parse(localStorage.getItem('orvane-settings') || '{}').state?.seenAnnouncementIds ?? [], theme: ${JSON.stringify(setting)} }, version: 0 })); Storage.prototype.setItem = () => {}; location.reload();`,
    );
    await waitUntil(async () => (await themeClass()) === `orvane-${resolved}`, 60000, `the page to run in the ${resolved} theme`);
    // The host keeps the setting the page reports in the data folder, for the next start's first frame.
    const kept = () => {
      try {
        return readFileSync(path.join(home.appData, 'window-theme'), 'utf8');
      } catch {
        return null;
      }
    };
    await waitUntil(() => kept() === `${setting}\n`, 15000, `the host to keep the ${setting} theme`);
  } finally {
    await app.close();
  }
}

// For a start whose main never showed: the program's windows, mapped or not, its log's end and,
// where gdb is at hand, where each of its threads stands.
function whatTheProgramHas(home, screen, pid) {
  const windows = screen
    .x('xdotool', 'search', '--pid', String(pid))
    .split('\n')
    .filter(Boolean)
    .map((id) => `${id} "${screen.x('xdotool', 'getwindowname', id)}"`);
  const log = lastLines(programLog(home), 20) || '(no log)';
  const stacks = screen.x('timeout', '60', 'gdb', '-p', String(pid), '-batch', '-nx', '-ex', 'thread apply all bt 30');
  const threads = stacks
    .split('\n')
    .filter((line) => /^(Thread |#)/.test(line))
    .join('\n');
  return `its windows: ${windows.join(', ') || 'none'}\n${log}\n${threads || '(no stacks)'}`;
}

// Starts the program plainly on `screen` and captures "main" as fast as it can from the moment it
// is mapped, for `seconds`.
async function firstFrames(home, screen, seconds = 3) {
  // The program the last call killed may hold the home's lock a moment longer, and a start then
  // only hands over to it and ends.
  await instanceLockFree(home);
  const maps = screen.watchMaps();
  // Its standard error goes to a file of the home, for the message of a start that ends early.
  const stderrFile = path.join(home.root, 'first-frames-stderr.txt');
  const stderrFd = openSync(stderrFile, 'w');
  const child = spawn(BINARY, [], { env: { ...home.env, DISPLAY: screen.display }, stdio: ['ignore', 'ignore', stderrFd] });
  closeSync(stderrFd);
  let ended = null;
  const exited = new Promise((resolve) =>
    child.once('exit', (code, signal) => {
      ended = signal ?? code;
      resolve();
    }),
  );
  try {
    // A bound that stretches like the harness's waits: a loaded two-core machine may take well over
    // a minute to show main. Main is looked for at each window mapped on the screen, and now and
    // then besides in case the watch started too late to see it.
    const deadline = Date.now() + testBound(60000);
    let id;
    while (!(id = screen.findWindows(child.pid, 'Quillmere')[0])) {
      await maps.next(250);
      if (ended !== null) {
        const said = lastLines(readFileSync(stderrFile, 'utf8'), 20);
        throw new Error(`the program ended (${ended}) before main was shown\n${said || '(nothing on its standard error)'}`);
      }
      if (Date.now() > deadline) throw new Error(`main was never shown\n${whatTheProgramHas(home, screen, child.pid)}`);
    }
    const frames = [];
    const until = Date.now() + seconds * 1000;
    while (Date.now() < until) {
      const picture = screen.captureWindow(id);
      if (picture) frames.push(picture);
    }
    return frames;
  } finally {
    maps.close();
    child.kill('SIGKILL');
    await exited;
  }
}

function checkFrames(frames, theme, what) {
  assert.ok(frames.length > 0, `${what}: captured`);
  frames.forEach((picture, i) => {
    assert.ok(blackShare(picture) < 0.001, `${what}: frame ${i} has a black area (${(blackShare(picture) * 100).toFixed(1)}%)`);
  });
  // Before the page paints, the window shows the frame colour; once it has, the corner is the
  // layout's. Anything else (the other theme's colour, black) is a wrong first frame.
  const corner = hex(frames[0].rgb(2, 2));
  assert.ok([FRAME[theme], LAYOUT[theme]].includes(corner), `${what}: first frame's corner is ${corner}`);
}

test('main first appears in the colour of the current theme, never black, with and without a window manager', async () => {
  const homes = {};
  try {
    homes.light = freshHome();
    // A first session marks the release announcements seen in the light home too (it stores no
    // theme, light being the default): on a loaded machine the first capture may come only after
    // they have opened, and their dialog's mask would darken it.
    await (await startApp(homes.light)).close();
    homes.dark = freshHome();
    await rememberTheme(homes.dark, 'dark', 'dark');
    // "system" follows GTK's preference for dark, as the page's colour-scheme query does.
    homes.system = freshHome();
    mkdirSync(path.join(homes.system.root, 'config', 'gtk-3.0'), { recursive: true });
    writeFileSync(path.join(homes.system.root, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=1\n');
    await rememberTheme(homes.system, 'system', 'dark');

    for (const windowManager of [false, true]) {
      const screen = await startDisplay({ windowManager });
      try {
        for (const [name, theme] of [
          ['light', 'light'],
          ['dark', 'dark'],
          ['system', 'dark'],
        ]) {
          const what = `${name} theme, ${windowManager ? 'openbox' : 'no window manager'}`;
          const frames = await firstFrames(homes[name], screen);
          keep(frames[0], `first-frame-${name}-${windowManager ? 'openbox' : 'nowm'}`);
          keep(frames.at(-1), `painted-${name}-${windowManager ? 'openbox' : 'nowm'}`);
          checkFrames(frames, theme, what);
        }
      } finally {
        screen.close();
      }
    }
  } finally {
    for (const home of Object.values(homes)) home.cleanup();
  }
});

test('without a compositor a see-through window shows no black corners', async () => {
  const home = freshHome();
  const app = await startApp(home);
  try {
    const { driver } = app;
    assert.deepEqual(await invokeFromPage(driver, 'link_input_open'), { ok: true, value: null });
    let id;
    await waitUntil(() => (id = findWindows(app.pid, '采集技能')[0]) !== undefined, 30000, 'the quick-import window');
    // Once its page has painted (its middle is not black), none of its corners may be black.
    let picture;
    await waitUntil(
      () => (picture = captureWindow(id)) && hex(picture.rgb(picture.width >> 1, picture.height >> 1)) !== '#000000',
      30000,
      'the quick-import page to paint',
    );
    // The rest of the page may still be on its way: the corners are looked at until they are
    // painted, and one still black by then fails below.
    const cornersOf = (p) => [
      [0, 0],
      [p.width - 1, 0],
      [0, p.height - 1],
      [p.width - 1, p.height - 1],
    ];
    const painted = () => cornersOf(picture).every(([px, py]) => hex(picture.rgb(px, py)) !== '#000000');
    await waitUntil(() => ((picture = captureWindow(id) ?? picture), painted()), 15000, 'the corners to paint').catch(() => {});
    keep(picture, 'quick-import-nowm');
    const corners = cornersOf(picture);
    for (const [px, py] of corners) assert.notEqual(hex(picture.rgb(px, py)), '#000000', `corner ${px},${py} is black`);
  } finally {
    await app.close();
    home.cleanup();
  }
});

test('under a window manager a double click on the titlebar maximises and a drag still moves', async () => {
  const screen = await startDisplay({ windowManager: true });
  const home = freshHome();
  home.env.DISPLAY = screen.display;
  const app = await startApp(home);
  try {
    const { driver } = app;
    const call = async (command) => (await invokeFromPage(driver, command)).value;
    await waitUntil(() => call('plugin:window|is_visible'), 60000, 'main to be shown');
    const id = screen.findWindows(app.pid, 'Quillmere')[0];
    // A double click on an empty stretch of the titlebar, left of its buttons, until the window is
    // `maximised` or not. The pointer rests there a moment before the click, as a user's does: the
    // window learns of it from events that X sends on their own time, and nothing tells when they
    // have arrived, so on a loaded machine a double click that changed nothing is tried again
    // after a longer rest (the window moves under the pointer as it maximises or restores).
    const doubleClickUntil = async (maximised, what) => {
      for (const restMs of [300, 1000, 3000]) {
        screen.x('xdotool', 'mousemove', '--window', id, '600', '12');
        await sleep(restMs);
        screen.x('xdotool', 'click', '--repeat', '2', '--delay', '100', '1');
        const reached = async () => (await call('plugin:window|is_maximized')) === maximised;
        if (await becomes(reached, 8000, what)) return;
      }
      assert.fail(`no double click led to ${what}`);
    };
    await doubleClickUntil(true, 'the window maximised');
    // The page lays its titlebar out for the maximised window before it is clicked again.
    await waitUntil(
      async () => driver.executeScript(`return document.documentElement.classList.contains('orvane-window-maximized');`),
      15000,
      'the page to know the window maximised',
    );
    keep(screen.captureWindow(id), 'titlebar-maximised-openbox');
    // The second pair of clicks must not be counted with the first: GDK takes a press within its
    // double-click time (400 ms) of the last one for the next click of the same series.
    await sleep(500);
    await doubleClickUntil(false, 'the window restored');

    const before = await call('plugin:window|outer_position');
    const moved = async () => {
      const now = await call('plugin:window|outer_position');
      return now.x !== before.x || now.y !== before.y;
    };
    // The move starts once the page's request arrives, with the button still down. On a loaded
    // machine that takes longer: a drag that moved nothing is tried again with a longer hold.
    for (const holdMs of [1000, 3000, 8000]) {
      screen.x('xdotool', 'mousemove', '--window', id, '600', '12');
      screen.x('xdotool', 'mousedown', '1');
      await sleep(holdMs);
      for (let step = 0; step < 10; step++) {
        screen.x('xdotool', 'mousemove_relative', '--', '10', '8');
        await sleep(50);
      }
      screen.x('xdotool', 'mouseup', '1');
      if (await becomes(moved, 4000, 'the drag to move the window')) break;
    }
    assert.ok(await moved(), 'the drag moved the window');
  } finally {
    await app.close();
    home.cleanup();
    screen.close();
  }
});
