// The program's life in the tray: "main" shown once the page is ready, hidden instead of closed,
// one running copy, and the start-up failure dialog.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { BINARY, freshHome, invokeFromPage, runProgram, sleep, startApp, waitUntil } from './harness.js';

const visible = async (driver) => (await invokeFromPage(driver, 'plugin:window|is_visible')).value;

test('main is shown when its page is ready, hidden on close, and brought back by a second launch', async () => {
  const home = freshHome();
  const app = await startApp(home);
  try {
    const { driver } = app;
    await waitUntil(() => visible(driver), 5000, 'main to be shown');
    assert.deepEqual(await invokeFromPage(driver, 'plugin:window|close'), { ok: true, value: null });
    assert.equal(await visible(driver), false, 'closing hides main');
    assert.deepEqual(await invokeFromPage(driver, 'e2e_paths'), { ok: true, value: null }, 'the program still runs');

    const second = await runProgram([], home.env, 10000);
    assert.equal(second.code, 0, second.output);
    await waitUntil(() => visible(driver), 5000, 'the second launch to show main');
  } finally {
    await app.close();
    home.cleanup();
  }
});

function xdotool(...args) {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

test('a database that cannot be opened shows the failure dialog and exits with 1 when it closes', async () => {
  const home = freshHome();
  try {
    mkdirSync(home.appData, { recursive: true });
    writeFileSync(path.join(home.appData, 'orvane.db'), 'a text file, not a database, but long enough to be read');
    const child = spawn(BINARY, [], { env: home.env, stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    let dialog = '';
    await waitUntil(() => (dialog = xdotool('search', '--pid', String(child.pid), '--name', '^Orvane 启动失败$')) !== '', 10000,
      'the failure dialog');
    // Without a window manager the keyboard follows the pointer: point at the dialog and press
    // Return, which answers its one button. A busy machine may map the dialog late, so the key is
    // pressed again until the program ends.
    const id = dialog.split('\n').pop();
    let code = 'still running';
    for (let attempt = 0; attempt < 30 && code === 'still running'; attempt++) {
      xdotool('mousemove', '--window', id, '20', '20');
      await sleep(200);
      xdotool('key', 'Return');
      code = await Promise.race([exited, sleep(1000).then(() => 'still running')]);
    }
    if (code === 'still running') child.kill('SIGKILL');
    assert.equal(code, 1);
  } finally {
    home.cleanup();
  }
});
