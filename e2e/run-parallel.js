#!/usr/bin/env node
// Runs the end-to-end test files side by side: every worker takes the next file from the queue and
// runs it under an X server, a session bus and a cloud stand-in port of its own, so that two
// programs under test never share a display, a bus name or a stand-in. Each file's result is
// printed when it ends (its whole output when it failed), then a summary; the exit code is
// non-zero when any file failed or hung.
//
//   node e2e/run-parallel.js [file.test.js ...]    every tests/*.test.js when none is named
//
// A file whose text holds the line "// e2e: runs alone" runs after the others, with no other
// program under test beside it.
//
// QUILLMERE_E2E_WORKERS           workers (default: the cores this process may use, 2 to 4)
// QUILLMERE_CLOUD_STANDIN_PORT    the first worker's stand-in port (default 8787); worker i uses +i
// QUILLMERE_E2E_FILE_MINUTES      the bound on one file, after which it counts as hung (default 20)
// QUILLMERE_E2E_VERBOSE=1         print the output of the files that passed as well
// QUILLMERE_E2E_SUMMARY           a file to write the summary and the names of the failed tests to
//                                 (CI prints it at the end of its log, where it is seen first)
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildCloudStandIn } from './tests/standin-build.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const testsDir = path.join(here, 'tests');

function positiveInteger(name, fallback) {
  const raw = process.env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value <= 0) {
    console.error(`e2e: ${name} must be a positive whole number, not "${raw}"`);
    process.exit(2);
  }
  return value;
}

// The cores this process may run on (taskset narrows them), at least 2 and at most 4 workers: the
// programs under test mostly wait on their web processes, and more than 4 at once only slows each.
const workers = positiveInteger('QUILLMERE_E2E_WORKERS', Math.min(4, Math.max(2, os.availableParallelism())));
const firstPort = positiveInteger('QUILLMERE_CLOUD_STANDIN_PORT', 8787);
const fileMinutes = positiveInteger('QUILLMERE_E2E_FILE_MINUTES', 20);
const verbose = process.env.QUILLMERE_E2E_VERBOSE === '1';

// Every test file, the largest first: the longest files start early, so that no long one is left
// running alone at the end. Files added later are picked up by their name alone.
function testFiles(named) {
  const files = named.length
    ? named.map((file) => path.resolve(file))
    : readdirSync(testsDir)
        .filter((name) => name.endsWith('.test.js'))
        .map((name) => path.join(testsDir, name));
  return files
    .map((file) => ({ file, size: statSync(file).size }))
    .sort((a, b) => b.size - a.size)
    .map((entry) => entry.file);
}

// The counts of node's text reporter's closing lines ("ℹ tests 5", "ℹ fail 1", ...).
function counts(output) {
  const found = {};
  for (const match of output.matchAll(/^\u2139 (tests|pass|fail|skipped|cancelled|todo) (\d+)$/gm)) found[match[1]] = Number(match[2]);
  return found;
}

// A file under its own X server (xvfb-run looks for a free display from `display` upwards) and
// session bus, with the worker's stand-in port.
function runFile(file, worker) {
  const port = firstPort + worker;
  // Ten display numbers per port, so that workers (and runs on other ports) look in different places.
  const display = 1000 + (port % 1000) * 10;
  const args = [
    '-k',
    '60',
    `${fileMinutes}m`,
    'xvfb-run',
    '-a',
    '-n',
    String(display),
    '-s',
    '-screen 0 1400x900x24',
    'dbus-run-session',
    '--',
    // node's bound applies to the file as a whole as well as to each of its tests without a bound
    // of its own: a file of ten tests on a loaded two-core machine may well take more than five
    // minutes, so it is kept below the file's hang bound instead.
    process.execPath,
    '--test',
    '--test-concurrency=1',
    `--test-timeout=${Math.max(1, fileMinutes - 2) * 60000}`,
    '--test-force-exit',
    '--test-reporter=spec',
    file,
  ];
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn('timeout', args, {
      cwd: here,
      env: { ...process.env, QUILLMERE_CLOUD_STANDIN_PORT: String(port), FORCE_COLOR: '0' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (chunk) => {
      output += chunk;
    });
    child.stderr.on('data', (chunk) => {
      output += chunk;
    });
    child.on('close', (code, signal) => {
      // The session bus's own notes (activation of services nobody asked for) are noise here.
      const text = output
        .split('\n')
        .filter((line) => !line.includes('dbus-daemon'))
        .join('\n');
      resolve({ file, worker, port, code: code ?? 128, signal, seconds: (Date.now() - started) / 1000, output: text });
    });
  });
}

function describe(result) {
  const c = counts(result.output);
  const hung = result.code === 124 || result.code === 137;
  const status = result.code === 0 ? 'ok  ' : hung ? 'HUNG' : 'FAIL';
  const tally = c.tests === undefined ? 'no test summary' : `${c.tests} tests, ${c.fail ?? 0} failed, ${c.skipped ?? 0} skipped`;
  const why = hung ? ` (ended after ${fileMinutes} min)` : result.code !== 0 ? ` (exit ${result.code})` : '';
  return `${status} ${path.relative(here, result.file).padEnd(34)} ${tally.padEnd(34)} ${result.seconds.toFixed(0).padStart(4)} s  worker ${result.worker + 1}${why}`;
}

async function main() {
  const queue = testFiles(process.argv.slice(2));
  const total = queue.length;
  const started = Date.now();
  // The stand-in is compiled once here: files that each compiled it into the same folder at once
  // could start it from half-written output.
  buildCloudStandIn();
  process.env.QUILLMERE_CLOUD_STANDIN_BUILT = '1';
  console.log(`e2e: ${total} files in ${workers} workers, stand-in ports ${firstPort}-${firstPort + workers - 1}`);
  const results = [];
  const runsAlone = (file) => /^\/\/ e2e: runs alone$/m.test(readFileSync(file, 'utf8'));
  const alone = queue.filter(runsAlone);
  const shared = queue.filter((file) => !alone.includes(file));
  const worker = async (index, files) => {
    for (let file = files.shift(); file !== undefined; file = files.shift()) {
      const result = await runFile(file, index);
      results.push(result);
      console.log(`e2e: ${describe(result)}`);
      if (result.code !== 0 || verbose) console.log(`${result.output.trimEnd()}\n`);
    }
  };
  await Promise.all(Array.from({ length: Math.min(workers, shared.length) }, (_, index) => worker(index, shared)));
  await worker(0, alone);

  const failed = results.filter((result) => result.code !== 0);
  const sum = (key) => results.reduce((n, result) => n + (counts(result.output)[key] ?? 0), 0);
  console.log(
    `\ne2e summary: ${total} files, ${sum('tests')} tests, ${sum('pass')} passed, ${sum('fail')} failed, ` +
      `${sum('skipped')} skipped, in ${((Date.now() - started) / 1000).toFixed(0)} s with ${workers} workers`,
  );
  for (const result of failed) console.log(`e2e: ${describe(result)}`);
  if (process.env.QUILLMERE_E2E_SUMMARY) {
    const lines = [`${total} files, ${sum('tests')} tests, ${sum('fail')} failed`];
    for (const result of failed) {
      lines.push(describe(result));
      // The reporter lists each failed test once more after "failing tests:", with its first error line.
      const tail = result.output.split('\u2716 failing tests:')[1] ?? result.output;
      for (const line of tail.split('\n')) if (/^\s*(\u2716|Error)/.test(line)) lines.push(`  ${line.trim().slice(0, 300)}`);
    }
    writeFileSync(process.env.QUILLMERE_E2E_SUMMARY, `${lines.join('\n')}\n`);
  }
  process.exitCode = failed.length ? 1 : 0;
}

await main();
