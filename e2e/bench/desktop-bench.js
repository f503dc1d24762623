// Desktop benchmark (not a test): start to "main" shown and to its first painted frame, against a
// minimal WebKitGTK window showing a static page (the reference) in the same run, one IPC
// round trip from the page, the cost of a 100 MiB byte-array argument (the program's peak
// memory and how long its main loop was held), and the memory of all of the program's processes
// when idle. Median of five runs each.
// Run through scripts/bench-desktop, which provides the X server and the session bus.
import { spawn } from 'node:child_process';
import os from 'node:os';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { BINARY, freshHome, invokeFromPage, sleep, startApp } from '../tests/harness.js';
import { captureWindow, findWindows } from '../tests/xcapture.js';
import { logFileOf, longestHold } from './mainLoop.js';

const RUNS = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The program and every process below it (its web and network processes).
function processTree(rootPid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {
      /* gone */
    }
  }
  const tree = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parents)
      if (tree.has(ppid) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
  }
  return tree;
}

function residentKiB(rootPid) {
  let total = 0;
  for (const pid of processTree(rootPid)) {
    try {
      const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch {
      /* gone */
    }
  }
  return total;
}

// Proportional set size: shared pages (the libraries every web process maps) counted once in all,
// by process kind ("quillmere", "WebKitWebProcess", "WebKitNetworkProcess"; several web processes
// add up), each with its private anonymous part. A library page is shared with every process of
// the machine that maps it, so other WebKit programs running at the same time lower the figure.
function proportionalKiB(rootPid) {
  let total = 0;
  const byKind = {};
  for (const pid of processTree(rootPid)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const pss = Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
      const anon = Number(rollup.match(/^Pss_Anon:\s+(\d+) kB/m)?.[1] ?? 0);
      const kind = path.basename(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]);
      const entry = (byKind[kind] ??= { pss: 0, anon: 0, count: 0 });
      entry.pss += pss;
      entry.anon += anon;
      entry.count += 1;
      total += pss;
    } catch {
      /* gone */
    }
  }
  // Other programs' WebKit processes share the libraries' pages and so lower the figures.
  const ours = processTree(rootPid);
  let others = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || ours.has(Number(entry))) continue;
    try {
      if (/WebKit(Web|Network)Process/.test(readFileSync(`/proc/${entry}/cmdline`, 'utf8'))) others += 1;
    } catch {
      /* gone */
    }
  }
  return { total, byKind, others };
}

// The page has painted once the window shows more than a plain fill (the first-frame colour) and
// a few edge colours: the text of the title bar and the sidebar brings dozens. The same test for
// the program and the reference window, whose page shows a sidebar and a heading of text.
function windowPainted(id) {
  const image = captureWindow(id);
  if (!image) return false;
  const colours = new Set();
  for (let y = 0; y < image.height; y += 3)
    for (let x = 0; x < image.width; x += 3) {
      colours.add(image.rgb(x, y).join(','));
      if (colours.size > 24) return true;
    }
  return false;
}

const elapsedMs = (since) => Number(process.hrtime.bigint() - since) / 1e6;

// Polled without a pause between looks (each look is a few processes of its own), so that both
// windows are seen at the same resolution.
async function pollUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

// One start of `command` in `home`: the time until its window `title` is shown and until its page
// painted and, after three idle seconds, the memory of all its processes.
async function startToPainted(home, command, args, title) {
  const started = process.hrtime.bigint();
  const child = spawn(command, args, { env: home.env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    const id = await pollUntil(() => findWindows(child.pid, title)[0], 20000, `${title} to be shown`);
    const ms = elapsedMs(started);
    await pollUntil(() => windowPainted(id), 20000, `${title} to paint its page`);
    const paintedMs = elapsedMs(started);
    await sleep(3000);
    const rss = residentKiB(child.pid);
    const { total: pss, byKind, others } = proportionalKiB(child.pid);
    return { ms, paintedMs, rss, pss, byKind, others };
  } finally {
    child.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
  }
}

const startToShown = (home) => startToPainted(home, BINARY, [], 'Quillmere');
// The minimal WebKitGTK window that scripts/bench-desktop builds (bench/reference/webview_window.c).
const REFERENCE = process.env.QUILLMERE_REFERENCE_WINDOW;
const REFERENCE_PAGE = process.env.QUILLMERE_REFERENCE_PAGE;
const referenceStart = (home) => startToPainted(home, REFERENCE, [REFERENCE_PAGE], 'Reference');

async function roundTrip() {
  const home = freshHome();
  const app = await startApp(home);
  try {
    await invokeFromPage(app.driver, 'e2e_paths');
    return await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      // The page's clock is coarse: time the whole series and divide.
      (async () => {
        const calls = 500;
        const t0 = Date.now();
        for (let i = 0; i < calls; i++) {
          const r = await fetch('ipc://localhost/e2e_paths', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
          await r.text();
        }
        done((Date.now() - t0) / calls);
      })();
    `);
  } finally {
    await app.close();
    home.cleanup();
  }
}

function statusKiB(pid, field) {
  const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return match ? Number(match[1]) : 0;
}

// A 100 MiB file sent as the front end sends file contents: a JSON array of byte values (about
// 3.6 characters a byte), in the parts of 1 MiB the bridge cuts a long body into. The text is built in the page in pieces, as JSON.stringify would
// write it, without a JavaScript array of a hundred million numbers.
async function byteArrayArgument() {
  const home = freshHome();
  const app = await startApp(home);
  const logFile = logFileOf(home);
  try {
    // Building a text of 360 MiB in the page takes longer than a script may by default.
    await app.driver.manage().setTimeouts({ script: 600000 });
    await invokeFromPage(app.driver, 'e2e_paths');
    await sleep(2000);
    const idle = statusKiB(app.pid, 'VmRSS');
    const skip = existsSync(logFile) ? readFileSync(logFile, 'utf8').length : 0;
    const result = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const size = 100 * 1024 * 1024;
      const piece = new Uint8Array(1024 * 1024);
      const parts = [];
      for (let at = 0; at < size; at += piece.length) {
        for (let i = 0; i < piece.length; i++) piece[i] = ((at + i) * 131 + 3) & 255;
        parts.push(piece.join(','));
      }
      const body = new TextEncoder().encode('{"reference":"bench/large.bin","bytes":[' + parts.join(',') + ']}');
      parts.length = 0;
      // Sent as the bridge sends a long body: numbered parts of 1 MiB, one after the other.
      const part = 1024 * 1024;
      const count = Math.ceil(body.length / part);
      const id = 'bench-' + Math.random().toString(36).slice(2);
      const t0 = Date.now();
      (async () => {
        let r;
        for (let i = 0; i < count; i++) {
          r = await fetch('ipc://localhost/write_cloud_media_cache?body=' + id + '&part=' + i + '&parts=' + count, {
            method: 'POST', body: body.subarray(i * part, (i + 1) * part), headers: { 'Content-Type': 'application/json' },
          });
          if (!r.ok) break;
          if (i < count - 1) await r.text();
        }
        return r;
      })()
        .then(async (r) => done({ status: r.status, text: (await r.text()).slice(0, 200), ms: Date.now() - t0, textBytes: body.length }))
        .catch((e) => done({ status: 0, text: String(e), ms: Date.now() - t0, textBytes: body.length }));
    `);
    const received = await invokeFromPage(app.driver, 'e2e_received_bytes');
    const peak = statusKiB(app.pid, 'VmHWM');
    await sleep(500);
    return { ...result, idle, peak, hold: longestHold(logFile, skip), received: received.value };
  } finally {
    await app.close();
    home.cleanup();
  }
}

// The first start creates the data folder, the database and the web view's caches; later starts
// find them, as every start after installation does. The reference's first start likewise. The
// program and the reference take turns, so that both see the same load of the machine.
const home = freshHome();
const referenceHome = freshHome();
const load = [os.loadavg()[0]];
const first = await startToShown(home);
await referenceStart(referenceHome);
const starts = [];
const painted = [];
const rss = [];
const pss = [];
const idleRuns = [];
const reference = [];
for (let i = 0; i < RUNS; i++) {
  const r = await startToShown(home);
  starts.push(r.ms);
  painted.push(r.paintedMs);
  rss.push(r.rss);
  pss.push(r.pss);
  idleRuns.push(r);
  reference.push(await referenceStart(referenceHome));
}
load.push(os.loadavg()[0]);
home.cleanup();
referenceHome.cleanup();
const mib = (kib) => (kib / 1024).toFixed(1);
console.log(`first start on a new home folder to main shown: ${first.ms.toFixed(0)} ms`);
console.log(`start to main shown: median ${median(starts).toFixed(0)} ms (runs: ${starts.map((v) => v.toFixed(0)).join(', ')}; target < 1000 ms)`);
console.log(
  `start to main's first painted frame: median ${median(painted).toFixed(0)} ms (runs: ${painted.map((v) => v.toFixed(0)).join(', ')}; target < 1000 ms)`,
);
console.log(`resident memory of all processes when idle: median ${mib(median(rss))} MiB`);
console.log(
  `proportional memory (PSS) of all processes when idle: median ${mib(median(pss))} MiB (runs: ${pss.map(mib).join(', ')}; target < 300 MiB)`,
);
const byProcess = (run) =>
  Object.entries(run.byKind)
    .map(([kind, e]) => `${kind}${e.count > 1 ? ` x${e.count}` : ''} ${mib(e.pss)} MiB (private anonymous ${mib(e.anon)})`)
    .join(', ');
const medianRun = idleRuns[pss.indexOf(median(pss))];
console.log(`  by process in that run: ${byProcess(medianRun)}`);
console.log(`  WebKit processes of other programs running meanwhile: ${medianRun.others}`);
const referencePainted = reference.map((r) => r.paintedMs);
const referencePss = reference.map((r) => r.pss);
const medianReference = reference[referencePss.indexOf(median(referencePss))];
console.log(
  `reference (a minimal WebKitGTK window showing a static page), in turns with the program; load average ${load.map((v) => v.toFixed(1)).join(' -> ')} on ${os.cpus().length} cores:`,
);
console.log(
  `  start to its first painted frame: median ${median(referencePainted).toFixed(0)} ms (runs: ${referencePainted.map((v) => v.toFixed(0)).join(', ')})`,
);
console.log(
  `  PSS of all processes when idle: median ${mib(median(referencePss))} MiB (runs: ${referencePss.map(mib).join(', ')}); by process: ${byProcess(medianReference)}`,
);
console.log(
  `ratio to the reference: first painted frame ${(median(painted) / median(referencePainted)).toFixed(2)} (target <= 1.2), idle PSS ${(median(pss) / median(referencePss)).toFixed(2)} (target <= 1.25)`,
);
// Each start of the program beside the reference's start right after it: the pair saw the same
// load and the same other WebKit programs sharing the libraries' pages, which the medians above mix.
const paired = (ours, theirs) => median(ours.map((v, i) => v / theirs[i]));
const anon = (run) => Object.values(run.byKind).reduce((sum, e) => sum + e.anon, 0);
console.log(
  `  median of the ratios of each pair of starts: first painted frame ${paired(painted, referencePainted).toFixed(2)}, idle PSS ${paired(pss, referencePss).toFixed(2)}, private anonymous memory ${paired(idleRuns.map(anon), reference.map(anon)).toFixed(2)} (${mib(median(idleRuns.map(anon)))} against ${mib(median(reference.map(anon)))} MiB)`,
);

// `--first-frame` stops here: the round trip and the large argument take minutes.
if (!process.argv.includes('--first-frame')) {
  const trips = [];
  for (let i = 0; i < RUNS; i++) trips.push(await roundTrip());
  console.log(`IPC round trip from the page: median ${median(trips).toFixed(3)} ms (target < 1 ms)`);
  const large = [];
  for (let i = 0; i < RUNS; i++) large.push(await byteArrayArgument());
  const sample = large[0];
  console.log(
    `100 MiB byte-array argument: ${(sample.textBytes / 1048576).toFixed(1)} MiB of text; answer ${sample.status} ${sample.text}; received ${JSON.stringify(sample.received?.bytes ?? null)}`,
  );
  const extra = large.map((r) => (r.peak - r.idle) / 1024);
  console.log(
    `  program's peak memory above idle: median ${median(extra).toFixed(0)} MiB = ${(median(extra) / (sample.textBytes / 1048576)).toFixed(2)} x the text (runs: ${extra.map((v) => v.toFixed(0)).join(', ')}; target <= 3 x)`,
  );
  console.log(
    `  program's peak resident memory: median ${mib(median(large.map((r) => r.peak)))} MiB; call from the page to its answer: median ${median(large.map((r) => r.ms))} ms`,
  );
  console.log(
    `  longest hold of the main loop: median ${median(large.map((r) => r.hold))} ms (runs: ${large.map((r) => r.hold).join(', ')}; target <= 50 ms)`,
  );
}
