// The cloud stand-in for end-to-end tests: compiled from cloud-standin/ with the front end's
// TypeScript, started on 127.0.0.1:8787 (the loopback origin of the development policy), reset
// between tests and driven through its control API.
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const standInDir = path.resolve(here, '../cloud-standin');
export const CLOUD_ORIGIN = 'http://127.0.0.1:8787';

export function buildCloudStandIn() {
  const tsc = path.resolve(here, '../../frontend/node_modules/.bin/tsc');
  const result = spawnSync(tsc, ['-p', standInDir], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`cloud stand-in did not compile:\n${result.stdout}${result.stderr}`);
}

export async function startCloudStandIn() {
  buildCloudStandIn();
  const child = spawn(process.execPath, [path.join(standInDir, 'dist/main.js')], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`cloud stand-in exited with ${code}`)));
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('listening')) resolve();
    });
  });
  return {
    origin: CLOUD_ORIGIN,
    control,
    reset: () => control('POST', 'reset'),
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
  };
}

export async function control(method, name, body) {
  const response = await fetch(`${CLOUD_ORIGIN}/__control/${name}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  if (!response.ok) throw new Error(`control ${method} ${name}: ${response.status} ${await response.text()}`);
  const text = await response.text();
  return text ? JSON.parse(text) : null;
}
