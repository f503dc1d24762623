// The quick-import window driven from outside the page: the link bar that appears once its page
// has reported ready by itself, and a screen capture started by the global shortcut, with a
// capture tool that puts a picture on the clipboard.
import assert from 'node:assert/strict';
import { chmodSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { freshHome, invokeFromPage, startApp, waitUntil } from './harness.js';
import { findWindows, x } from './xcapture.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const PICTURE = path.resolve(here, '../../tests/platform/ocr_fixtures/install-command.png');
const TITLE = '采集技能';

function geometry(id) {
  const text = x('xdotool', 'getwindowgeometry', id);
  const position = text.match(/Position: (-?\d+),(-?\d+)/);
  const size = text.match(/Geometry: (\d+)x(\d+)/);
  if (!position || !size) return null;
  return { x: Number(position[1]), y: Number(position[2]), width: Number(size[1]), height: Number(size[2]) };
}

function screenSize() {
  const [width, height] = x('xdotool', 'getdisplaygeometry').split(' ').map(Number);
  return { width, height };
}

test('the link bar appears centred once the quick-import page is ready', async () => {
  const home = freshHome();
  const app = await startApp(home);
  try {
    const { driver } = app;
    assert.deepEqual(await invokeFromPage(driver, 'link_input_open'), { ok: true, value: null });
    let id;
    await waitUntil(() => (id = findWindows(app.pid, TITLE)[0]) !== undefined, 30000, 'the link bar');
    const screen = screenSize();
    let shown;
    await waitUntil(() => (shown = geometry(id)) && shown.width === 360 && shown.height === 48, 10000, 'the link bar to be 360 x 48').catch(
      (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(shown)}`);
      },
    );
    assert.ok(Math.abs(shown.x - (screen.width - 360) / 2) <= 1, `centred horizontally: ${JSON.stringify(shown)}`);
    assert.ok(Math.abs(shown.y - (screen.height - 48) / 2) <= 1, `centred vertically: ${JSON.stringify(shown)}`);
  } finally {
    await app.close();
    home.cleanup();
  }
});

test('Alt+X captures the screen and opens the window beside the pointer', async () => {
  const home = freshHome();
  const tool = path.join(home.root, 'capture-tool');
  // The capture window takes the shortcut's trigger itself once the capture arrives, so the tool
  // holds the capture back until the test has taken the trigger (a clip tool waits for the user
  // as long).
  const go = path.join(home.root, 'capture-go');
  writeFileSync(tool, `#!/bin/sh\nwhile [ ! -e '${go}' ]; do sleep 0.05; done\nexec xclip -selection clipboard -t image/png -i '${PICTURE}'\n`);
  chmodSync(tool, 0o755);
  home.env.QUILLMERE_SCREENCLIP = tool;
  const app = await startApp(home);
  try {
    const { driver } = app;
    assert.deepEqual(await invokeFromPage(driver, 'capture_shortcut_status'), { ok: true, value: { shortcut: 'Alt+X', error: null } });
    assert.deepEqual(await invokeFromPage(driver, 'set_capture_shortcut', { shortcut: '' }), { ok: false, error: 'empty shortcut' });
    // A shortcut the key-grab layer refuses is reported with its text; Alt+X stays in force.
    const refusal = 'register capture shortcut Nope+X: cannot parse shortcut Nope+X';
    assert.deepEqual(await invokeFromPage(driver, 'set_capture_shortcut', { shortcut: 'Nope+X' }), { ok: false, error: refusal });
    assert.deepEqual(await invokeFromPage(driver, 'capture_shortcut_status'), { ok: true, value: { shortcut: 'Alt+X', error: refusal } });
    assert.deepEqual(await invokeFromPage(driver, 'quick_import_ready'), { ok: true, value: null });

    x('xdotool', 'mousemove', '100', '100');
    x('xdotool', 'key', 'alt+x');
    // The shortcut leaves a trigger that the capture window would take once its capture arrives
    // (the clipboard is polled every 300 ms): it is taken here first, and the capture let go after.
    let trigger = null;
    await waitUntil(
      async () => {
        const taken = await invokeFromPage(driver, 'take_feature_usage_trigger', { feature: 'capture' });
        if (taken.ok && taken.value) trigger = taken.value;
        return trigger !== null;
      },
      5000,
      'the capture trigger',
    );
    assert.equal(trigger.source, 'shortcut');
    writeFileSync(go, '');
    let id;
    await waitUntil(() => (id = findWindows(app.pid, TITLE)[0]) !== undefined, 30000, 'the capture window');
    let shown;
    await waitUntil(() => (shown = geometry(id)) && shown.x === 112 && shown.y === 112, 10000, 'the window 12 pixels below and right of the pointer');
    assert.equal(shown.width, 360);
    assert.ok(shown.height >= 280, JSON.stringify(shown));

    // Taken once: nothing is left for a second reader.
    assert.deepEqual(await invokeFromPage(driver, 'take_feature_usage_trigger', { feature: 'capture' }), { ok: true, value: null });
  } finally {
    writeFileSync(go, ''); // lets a tool still waiting end
    await app.close();
    home.cleanup();
  }
});
