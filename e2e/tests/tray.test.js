// The tray menu as the desktop sees it over D-Bus: its entries in order (capture and link with the
// global shortcuts taken at start), and quit ending the program with exit code 0.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { BINARY, freshHome, sleep, waitUntil } from './harness.js';
import { clickMenuItem, menuItems, menuOwner } from './traymenu.js';

test('the tray menu lists its entries in order and quit ends the program with 0', async () => {
  const home = freshHome();
  const child = spawn(BINARY, [], { env: home.env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  try {
    let owner = null;
    await waitUntil(() => (owner = menuOwner()) !== null, 10000, 'the tray menu on the session bus');
    const items = menuItems(owner.layout);
    assert.deepEqual(
      items.map(([, label]) => label ?? '---'),
      ['打开应用', '截图导入技能  Alt+X', '链接导入技能  Alt+L', '---', '偏好设置', '意见反馈', '---', '退出'],
    );
    clickMenuItem(owner, items.find(([, label]) => label === '退出')[0]);
    const code = await Promise.race([exited, sleep(30000).then(() => 'still running')]);
    assert.equal(code, 0);
  } finally {
    child.kill('SIGKILL');
    home.cleanup();
  }
});
