// Capture benchmark (not a test): a 1920 x 1080 screenshot holding one GitHub install command
// goes through the capture path of the quick-import window (local recognition, link resolution,
// the repository's archive from a loopback stand-in, staging). Measured in the small window's page:
// from the capture reaching it (its recognising state painted) to the first row painted, with the
// time spent in the recognition, resolution and staging commands. Median of five captures.
// Run through scripts/measure-capture, which renders the screenshot and provides the X server.
import { execFileSync } from 'node:child_process';
import { chmodSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startArchiveServer } from '../tests/archive.js';
import { freshHome, startApp, waitForMainLayout, waitUntil } from '../tests/harness.js';
import { clickTrayItem } from '../tests/traymenu.js';

const RUNS = 5;
const SCREENSHOT = process.argv[2];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = freshHome();
const archive = await startArchiveServer(home.root);
const tool = path.join(home.root, 'capture-tool');
writeFileSync(tool, `#!/bin/sh\nexec xclip -selection clipboard -t image/png -i '${SCREENSHOT}'\n`);
chmodSync(tool, 0o755);
home.env.QUILLMERE_SCREENCLIP = tool;
home.env.QUILLMERE_TEST_GITHUB_ARCHIVE = archive.origin;
const app = await startApp(home);
try {
  const { driver } = app;
  await waitForMainLayout(driver);
  let quick;
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    if (!(await driver.executeScript(`return !!document.querySelector('.layout');`))) quick = handle;
  }
  await driver.switchTo().window(quick);
  // Times every command the page sends, by name, and the two paints.
  await driver.executeScript(`
    const original = window.fetch;
    window.__commandMs = {};
    window.fetch = async function (url, init) {
      const name = String(url).startsWith('ipc://localhost/') ? decodeURIComponent(String(url).slice(16).split('?')[0]) : null;
      const start = performance.now();
      try { return await original.apply(this, arguments); }
      finally { if (name) window.__commandMs[name] = (window.__commandMs[name] ?? 0) + performance.now() - start; }
    };`);
  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    execFileSync('xclip', ['-selection', 'clipboard'], { input: `before capture ${run}`, stdio: ['pipe', 'ignore', 'ignore'] });
    await driver.executeScript(`
      window.__commandMs = {};
      window.__marks = {};
      window.__watch?.disconnect();
      window.__watch = new MutationObserver(() => {
        const text = document.body.innerText;
        if (!window.__marks.capture && text.includes('技能识别中…')) window.__marks.capture = performance.now();
        if (window.__marks.capture && !window.__marks.row && document.querySelector('.quick-import__rows li')) window.__marks.row = performance.now();
      });
      window.__watch.observe(document.body, { subtree: true, childList: true, characterData: true });`);
    clickTrayItem('截图导入技能  Alt+X');
    await waitUntil(async () => driver.executeScript('return !!window.__marks.row;'), 60000, 'the first row');
    const measured = await driver.executeScript('return { marks: window.__marks, commands: window.__commandMs };');
    runs.push({
      total: measured.marks.row - measured.marks.capture,
      recognition: measured.commands.ocr_extract_text ?? 0,
      resolution: measured.commands.resolve_import_sources ?? 0,
      staging: measured.commands.fetch_import_source ?? 0,
      encoding: measured.commands['plugin:image|encode_webp'] ?? 0,
      clipboard: ['plugin:clipboard-manager|read_image', 'plugin:image|size', 'plugin:image|rgba']
        .map((name) => measured.commands[name] ?? 0)
        .reduce((a, b) => a + b, 0),
    });
    await driver.executeScript(`document.querySelector('.quick-import__header button[aria-label="关闭"]')?.click();`);
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  const line = (label, key) =>
    console.log(
      `${label.padEnd(40)} ${median(runs.map((r) => r[key]))
        .toFixed(0)
        .padStart(6)} ms`,
    );
  console.log(`capture of a 1920 x 1080 screenshot, ${RUNS} runs, medians (target: under 2500 ms)`);
  line('capture event to the first row painted', 'total');
  line('  recognition (ocr_extract_text)', 'recognition');
  line('  resolution (resolve_import_sources)', 'resolution');
  line('  staging (fetch_import_source)', 'staging');
  line('  WebP encoding (plugin:image|encode_webp)', 'encoding');
  line('  clipboard image read (plugin commands)', 'clipboard');
} finally {
  await app.close();
  archive.server.close();
  home.cleanup();
}
