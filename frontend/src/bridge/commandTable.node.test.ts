// Each side keeps its command list in one place: the back end in its command table, the front end
// in the bridge's wrappers. This test holds the two against each other, reading the table from the
// built `quillmere-invoke --list` and the bridge's commands from what its wrappers actually send.

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as commands from './commands';
import { answerJson, installHost, removeHost, stubIpc } from './testHost';

// Commands the bridge sends that the table need not list, and table commands the bridge need not
// wrap, each with the reason. Host plugin commands ("plugin:<name>|<command>") are answered by the
// desktop layer's plugins, not by the command table, and are never compared.
const SENT_BUT_NOT_IN_TABLE: Readonly<Record<string, string>> = {};
const IN_TABLE_BUT_NOT_WRAPPED: Readonly<Record<string, string>> = {};

const POOLS = new Set(['main', 'worker', 'blocking']);

function invokeBinary(): string {
  // The build folder beside frontend/, as the README's commands lay it out.
  return process.env.QUILLMERE_INVOKE || resolve(import.meta.dirname, '../../../build/quillmere-invoke');
}

interface TableRow {
  name: string;
  pool: string;
}

function readCommandTable(): TableRow[] {
  const binary = invokeBinary();
  if (!existsSync(binary)) {
    throw new Error(
      `${binary} does not exist: build the back end first (cmake --build build), or point QUILLMERE_INVOKE at a built quillmere-invoke`,
    );
  }
  const run = spawnSync(binary, ['--list'], { encoding: 'utf8', timeout: 60_000 });
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`${binary} --list exited with ${run.status}: ${run.stderr}`);
  return run.stdout
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => {
      const [name = '', pool = '', ...rest] = line.split('\t');
      return rest.length === 0 ? { name, pool } : { name: line, pool: '' };
    });
}

// Calls every wrapper once against a recording host and notes the command it sends; whether the
// wrapper then likes the answer does not matter here. The argument answers an empty list for every
// key it is asked for, which every wrapper accepts; a wrapper that takes raw bytes instead gets a
// byte array on the second try.
async function sentCommands(): Promise<Map<string, string>> {
  const byWrapper = new Map<string, string>();
  const anyArgs = new Proxy({}, { get: () => [] });
  for (const [name, wrapper] of Object.entries(commands)) {
    if (typeof wrapper !== 'function') continue;
    for (const argument of [anyArgs, new Uint8Array([1])]) {
      const { calls } = stubIpc(answerJson([]));
      try {
        await (wrapper as (arg: unknown) => Promise<unknown>)(argument);
      } catch {
        /* judged by what was sent */
      }
      if (calls.length === 1) {
        byWrapper.set(name, calls[0]!.command);
        break;
      }
    }
  }
  return byWrapper;
}

describe('the bridge and the command table', () => {
  beforeEach(() => {
    installHost();
  });

  afterEach(() => {
    removeHost();
  });

  it('agree on every command, in both directions', async () => {
    const table = readCommandTable();
    const malformed = table.filter((row) => !/^[a-z][a-z0-9_]*$/.test(row.name) || !POOLS.has(row.pool));
    expect(malformed, 'lines of --list that are not "<name>\\t<main|worker|blocking>"').toEqual([]);
    const tableNames = table.map((row) => row.name);
    expect(new Set(tableNames).size, 'a command listed twice').toBe(tableNames.length);
    expect(tableNames.length).toBeGreaterThan(0);

    const byWrapper = await sentCommands();
    const wrappers = Object.entries(commands)
      .filter(([, value]) => typeof value === 'function')
      .map(([name]) => name);
    expect(
      wrappers.filter((name) => !byWrapper.has(name)),
      'wrappers that sent no single command',
    ).toEqual([]);

    const sent = new Set([...byWrapper.values()].filter((command) => !command.startsWith('plugin:')));
    const listed = new Set(tableNames);
    const unknown = [...sent].filter((command) => !listed.has(command) && !(command in SENT_BUT_NOT_IN_TABLE));
    const unwrapped = [...listed].filter((command) => !sent.has(command) && !(command in IN_TABLE_BUT_NOT_WRAPPED));
    expect(unknown, 'commands the bridge sends that the table does not have').toEqual([]);
    expect(unwrapped, 'table commands without a bridge wrapper').toEqual([]);

    // An exception that no longer applies must go, or it would hide the next real gap.
    expect(Object.keys(SENT_BUT_NOT_IN_TABLE).filter((command) => listed.has(command) || !sent.has(command))).toEqual([]);
    expect(Object.keys(IN_TABLE_BUT_NOT_WRAPPED).filter((command) => sent.has(command) || !listed.has(command))).toEqual([]);
  });
});
