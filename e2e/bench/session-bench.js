// Session restore benchmark (not a test): after a restart with a kept session, the time from
// "main" shown to the session working again: the kept token read, the first call refused, one
// refresh, and the refused call replayed with success (or the workspace list loaded, should it
// come first). Median of five restarts against the cloud stand-in.
// Run through scripts/bench-session, which provides the X server and the session bus.
import { execFileSync } from 'node:child_process';
import { control, signInWithCode, startCloudStandIn } from '../tests/cloud.js';
import { freshHome, sleep, startApp } from '../tests/harness.js';

const RUNS = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function mainShown() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quillmere$'], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
}

const standIn = await startCloudStandIn();
await standIn.reset();
const home = freshHome();
try {
  let app = await startApp(home);
  await signInWithCode(app.driver, '13800138000', '用户8000');
  await app.close();

  const results = [];
  for (let run = 0; run < RUNS; run++) {
    const before = (await control('GET', 'log')).length;
    let shownAt = null;
    let watching = true;
    const watcher = (async () => {
      while (watching && shownAt === null) {
        if (mainShown()) shownAt = Date.now();
        else await sleep(10);
      }
    })();
    app = await startApp(home);
    let loaded = null;
    const deadline = Date.now() + 20000;
    while (!loaded && Date.now() < deadline) {
      const entries = (await control('GET', 'log')).slice(before);
      const refreshAt = entries.findIndex((e) => e.path === '/v1/auth/refresh' && e.status === 200);
      loaded =
        entries.find((e) => e.method === 'GET' && e.path.startsWith('/v1/workspaces') && e.status === 200 && e.authorized) ??
        (refreshAt >= 0 ? entries.slice(refreshAt + 1).find((e) => e.authorized && e.status >= 200 && e.status < 300) : undefined);
      if (!loaded) await sleep(10);
    }
    watching = false;
    await watcher;
    const entries = (await control('GET', 'log')).slice(before);
    await app.close();
    if (!loaded || shownAt === null)
      throw new Error(
        `run ${run}: shown ${shownAt}, workspaces ${JSON.stringify(loaded)}; calls: ${JSON.stringify(entries.map((e) => [e.method, e.path, e.status, e.authorized]))}`,
      );
    const refreshes = entries.filter((e) => e.path === '/v1/auth/refresh').length;
    results.push({ ms: Date.parse(loaded.at) - shownAt, refreshes, call: `${loaded.method} ${loaded.path.replace(/[0-9a-f-]{36}/, ':id')}` });
  }
  console.log(
    `restart with a kept session, main shown to the session working again: median ${median(results.map((r) => r.ms))} ms (runs: ${results.map((r) => r.ms).join(', ')}; refreshes per start: ${results.map((r) => r.refreshes).join(', ')}; first call answered after the refresh: ${[...new Set(results.map((r) => r.call))].join(', ')}; target < 300 ms)`,
  );
} finally {
  home.cleanup();
  await standIn.stop();
}
