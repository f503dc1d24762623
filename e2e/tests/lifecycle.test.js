// The program's life in the tray: "main" shown once the page is ready, hidden instead of closed,
// one running copy, the start-up failure dialog, and starts that cannot work (no display, a home
// folder that cannot be written).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync, mkdirSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { BINARY, freshHome, invokeFromPage, runProgram, sleep, startApp, waitUntil } from './harness.js';
import { findWindows, onDisplay, startDisplay, x } from './xcapture.js';

const visible = async (driver) => (await invokeFromPage(driver, 'plugin:window|is_visible')).value;

test('main is shown when its page is ready, hidden on close, and brought back by a second launch', async () => {
  const home = freshHome();
  const app = await startApp(home);
  try {
    const { driver } = app;
    await waitUntil(() => visible(driver), 5000, 'main to be shown');
    // The fallback's clock started before main could be shown, so it has run out 10 s after this.
    const shown = Date.now();
    assert.deepEqual(await invokeFromPage(driver, 'plugin:window|close'), { ok: true, value: null });
    // The program hides main on its main loop, after the answer.
    await waitUntil(async () => !(await visible(driver)), 5000, 'closing to hide main');
    assert.deepEqual(await invokeFromPage(driver, 'e2e_paths'), { ok: true, value: null }, 'the program still runs');
    // Ten seconds after its start the program shows a main whose page never reported its first
    // frame; one the user has closed since stays in the tray.
    await sleep(Math.max(0, shown + 11000 - Date.now()));
    assert.equal(await visible(driver), false, 'main stays hidden after the start-up fallback');

    const second = await runProgram([], home.env, 10000);
    assert.equal(second.code, 0, second.output);
    await waitUntil(() => visible(driver), 5000, 'the second launch to show main');
  } finally {
    await app.close();
    home.cleanup();
  }
});

const FAILURE_TITLE = 'Orvane 启动失败';

function breakDatabase(home) {
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(path.join(home.appData, 'orvane.db'), 'a text file, not a database, but long enough to be read');
}

test('a database that cannot be opened shows the failure dialog and exits with 1 when it closes', async () => {
  const home = freshHome();
  try {
    breakDatabase(home);
    const child = spawn(BINARY, [], { env: home.env, stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    let id;
    await waitUntil(() => (id = findWindows(child.pid, FAILURE_TITLE)[0]) !== undefined, 30000, 'the failure dialog');
    // Without a window manager the keyboard follows the pointer: point at the dialog and press
    // Return, which answers its one button. A busy machine may map the dialog late, so the key is
    // pressed again until the program ends.
    let code = 'still running';
    for (let attempt = 0; attempt < 30 && code === 'still running'; attempt++) {
      x('xdotool', 'mousemove', '--window', id, '20', '20');
      await sleep(200);
      x('xdotool', 'key', 'Return');
      code = await Promise.race([exited, sleep(1000).then(() => 'still running')]);
    }
    if (code === 'still running') child.kill('SIGKILL');
    assert.equal(code, 1);
  } finally {
    home.cleanup();
  }
});

test('the failure dialog stays above main when main is shown later, with and without a window manager', async () => {
  for (const windowManager of [false, true]) {
    const what = windowManager ? 'openbox' : 'no window manager';
    const screen = windowManager ? await startDisplay({ windowManager }) : { ...onDisplay(), close() {} };
    const home = freshHome();
    breakDatabase(home);
    const child = spawn(BINARY, [], { env: { ...home.env, DISPLAY: screen.display }, stdio: 'ignore' });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    try {
      let dialog;
      let main;
      await waitUntil(() => (dialog = screen.findWindows(child.pid, FAILURE_TITLE)[0]) !== undefined, 30000, `the failure dialog (${what})`);
      // "main" is shown once its page is ready, which comes after the dialog.
      await waitUntil(() => (main = screen.findWindows(child.pid, 'Quillmere')[0]) !== undefined, 60000, `main (${what})`);
      // Main comes up on top as it is shown; the program then puts the dialog above it and makes
      // it main's. The checks below say which part is missing when that never comes.
      const transientFor = new RegExp(`window id # 0x${Number(main).toString(16)}$`);
      let order = [];
      let hints = '';
      await waitUntil(
        () => {
          order = screen.stacking();
          hints = screen.x('xprop', '-id', dialog, 'WM_TRANSIENT_FOR');
          return order.includes(dialog) && order.indexOf(dialog) < order.indexOf(main) && transientFor.test(hints);
        },
        15000,
        `${what}: the dialog above main`,
      ).catch(() => {});
      assert.ok(order.includes(dialog) && order.includes(main), `${what}: both windows are stacked (${order})`);
      assert.ok(order.indexOf(dialog) < order.indexOf(main), `${what}: the dialog is above main`);
      assert.match(hints, transientFor, `${what}: the dialog belongs to main`);
    } finally {
      child.kill('SIGKILL');
      await exited;
      screen.close();
      home.cleanup();
    }
  }
});

// Every file and folder below `dir`, as paths relative to it.
function tree(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const rel = path.join(prefix, entry.name);
    return entry.isDirectory() ? [rel, ...tree(path.join(dir, entry.name), rel)] : [rel];
  });
}

test('without a display the program says what is missing, exits with 3 and creates nothing', async () => {
  const cases = [
    {
      what: 'no display variable',
      env: {},
      line: 'quillmere: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start it from a graphical session',
    },
    {
      what: 'empty display variables',
      env: { DISPLAY: '', WAYLAND_DISPLAY: '' },
      line: 'quillmere: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; start it from a graphical session',
    },
    { what: 'a display nobody serves', env: { DISPLAY: ':4077' }, line: 'quillmere: cannot open the display (DISPLAY=:4077)' },
  ];
  for (const c of cases) {
    const home = freshHome();
    try {
      const before = tree(home.root);
      const env = { ...home.env, TMPDIR: home.root };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      Object.assign(env, c.env);
      const run = await runProgram([], env, 30000);
      assert.equal(run.code, 3, `${c.what}: ${run.output}`);
      assert.equal(run.output, `${c.line}\n`, c.what);
      assert.deepEqual(tree(home.root), before, `${c.what}: nothing created`);
    } finally {
      home.cleanup();
    }
  }
});

test('a home folder that cannot be written is named in the log with the cause', async () => {
  const home = freshHome();
  try {
    // Root may write anywhere, so "cannot be written" is a home below a plain file.
    writeFileSync(path.join(home.root, 'file'), '');
    const homeDir = path.join(home.root, 'file', 'home');
    const env = { ...home.env, HOME: homeDir };
    for (const name of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) delete env[name];
    const child = spawn(BINARY, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => {
      output += d;
    });
    child.stderr.on('data', (d) => {
      output += d;
    });
    try {
      const dataLine = `failed to create the data folder "${homeDir}/.local/share/com.orvane.desktop": Not a directory (os error 20)`;
      await waitUntil(() => output.includes(dataLine), 30000, 'the data folder line');
      assert.ok(output.includes(`failed to create the log folder "${homeDir}/.local/state/com.orvane.desktop/logs": Not a directory`), output);
    } finally {
      child.kill('SIGKILL');
    }
  } finally {
    home.cleanup();
  }
});
