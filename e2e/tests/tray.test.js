// The tray menu as the desktop sees it over D-Bus: its entries in order (capture and link with the
// global shortcuts taken at start), and quit ending the program with exit code 0.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { test } from 'node:test';
import { BINARY, freshHome, sleep, waitUntil } from './harness.js';

const MENU_PATH = '/org/ayatana/NotificationItem/com_orvane_desktop/Menu';

function gdbus(...args) {
  return execFileSync('gdbus', ['call', '--session', '--timeout', '2', ...args], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
  });
}

// The bus connection that exports the indicator's menu.
function menuOwner() {
  const names = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
    'org.freedesktop.DBus.ListNames').match(/':[0-9.]+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      const layout = gdbus('--dest', name, '--object-path', MENU_PATH, '--method', 'com.canonical.dbusmenu.GetLayout',
        '--', '0', '-1', '["label"]');
      return { name, layout };
    } catch {
      /* not this connection */
    }
  }
  return null;
}

test('the tray menu lists its entries in order and quit ends the program with 0', async () => {
  const home = freshHome();
  const child = spawn(BINARY, [], { env: home.env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  try {
    let owner = null;
    await waitUntil(() => (owner = menuOwner()) !== null, 10000, 'the tray menu on the session bus');
    const items = [...owner.layout.matchAll(/\((\d+), (?:\{'label': <'([^']*)'>\}|@a\{sv\} \{\})/g)].slice(1);
    assert.deepEqual(items.map((m) => m[2] ?? '---'),
      ['打开应用', '截图导入技能  Alt+X', '链接导入技能  Alt+L', '---', '偏好设置', '意见反馈', '---', '退出']);
    const quit = items.find((m) => m[2] === '退出')[1];
    gdbus('--dest', owner.name, '--object-path', MENU_PATH, '--method', 'com.canonical.dbusmenu.Event', '--', quit,
      'clicked', '<"">', '0');
    const code = await Promise.race([exited, sleep(30000).then(() => 'still running')]);
    assert.equal(code, 0);
  } finally {
    child.kill('SIGKILL');
    home.cleanup();
  }
});
