// Desktop benchmark (not a test): start to "main" shown, one IPC round trip from the page, and the
// resident memory of all of the program's processes when idle. Median of five runs each.
// Run through scripts/bench-desktop, which provides the X server and the session bus.
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { BINARY, freshHome, invokeFromPage, sleep, startApp, waitUntil } from '../tests/harness.js';

const RUNS = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function mainWindowShown(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Quillmere$'], {
      encoding: 'utf8',
    }).trim() !== '';
  } catch {
    return false;
  }
}

// The program and every process below it (its web and network processes).
function residentKiB(rootPid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch { /* gone */ }
  }
  const tree = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parents) if (tree.has(ppid) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  let total = 0;
  for (const pid of tree) {
    try {
      const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch { /* gone */ }
  }
  return total;
}

// One start of the program in `home`: the time until "main" is shown and, after three idle
// seconds, the memory of all its processes.
async function startToShown(home) {
  const started = process.hrtime.bigint();
  const child = spawn(BINARY, [], { env: home.env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    await waitUntil(() => mainWindowShown(child.pid), 20000, 'main to be shown');
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    await sleep(3000);
    const rss = residentKiB(child.pid);
    return { ms, rss };
  } finally {
    child.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
  }
}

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

// The first start creates the data folder, the database and the web view's caches; later starts
// find them, as every start after installation does.
const home = freshHome();
const first = await startToShown(home);
const starts = [];
const rss = [];
for (let i = 0; i < RUNS; i++) {
  const r = await startToShown(home);
  starts.push(r.ms);
  rss.push(r.rss);
}
home.cleanup();
const trips = [];
for (let i = 0; i < RUNS; i++) trips.push(await roundTrip());
console.log(`first start on a new home folder to main shown: ${first.ms.toFixed(0)} ms`);
console.log(`start to main shown: median ${median(starts).toFixed(0)} ms (runs: ${starts.map((v) => v.toFixed(0)).join(', ')}; target < 1000 ms)`);
console.log(`IPC round trip from the page: median ${median(trips).toFixed(3)} ms (target < 1 ms)`);
console.log(`resident memory of all processes when idle: median ${(median(rss) / 1024).toFixed(1)} MiB`);
