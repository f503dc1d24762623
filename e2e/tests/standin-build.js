// Compiles the cloud stand-in (cloud-standin/) with the front end's TypeScript into its dist folder.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export function buildCloudStandIn() {
  const tsc = path.resolve(here, '../../frontend/node_modules/.bin/tsc');
  const result = spawnSync(tsc, ['-p', path.resolve(here, '../cloud-standin')], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`cloud stand-in did not compile:\n${result.stdout}${result.stderr}`);
}
