// The small configuration record the cloud service hands out to tune this client. Every field has
// a default and bounds; a value outside them is ignored field by field, so a bad answer can never
// set a time-out of zero or a retry storm.

import { isRecord, readJson, writeJson } from '../../stores/persist';
import { serviceOrigins } from './origin';

export const RUNTIME_CONFIG_KEY = 'orvane-client-runtime-config';
const FETCH_TIMEOUT_MS = 5000;

export interface RuntimeConfig {
  blobBatchConcurrency: number;
  requestTimeoutMs: number;
  uploadTimeoutMs: number;
  slowRequestTimeoutMs: number;
  publishRequestTimeoutMs: number;
  rateLimitMaxRetries: number;
  rateLimitBaseDelayMs: number;
  maxManifestBytes: number;
  rateLimitBlobMax: number;
  rateLimitGeneralMax: number;
  rateLimitAuthMax: number;
  blobUploadDisabled: boolean;
}

type NumberField = Exclude<keyof RuntimeConfig, 'blobUploadDisabled'>;

export const RUNTIME_CONFIG_DEFAULTS: Readonly<RuntimeConfig> = Object.freeze({
  blobBatchConcurrency: 32,
  requestTimeoutMs: 4000,
  uploadTimeoutMs: 60000,
  slowRequestTimeoutMs: 60000,
  publishRequestTimeoutMs: 15000,
  rateLimitMaxRetries: 3,
  rateLimitBaseDelayMs: 500,
  maxManifestBytes: 268435456,
  rateLimitBlobMax: 20000,
  rateLimitGeneralMax: 3000,
  rateLimitAuthMax: 30,
  blobUploadDisabled: false,
});

const BOUNDS: Readonly<Record<NumberField, readonly [number, number]>> = {
  blobBatchConcurrency: [1, 256],
  requestTimeoutMs: [1000, 600000],
  uploadTimeoutMs: [1000, 600000],
  slowRequestTimeoutMs: [1000, 600000],
  publishRequestTimeoutMs: [1000, 600000],
  rateLimitMaxRetries: [0, 10],
  rateLimitBaseDelayMs: [100, 30000],
  maxManifestBytes: [1048576, 2147483648],
  rateLimitBlobMax: [1, 1000000],
  rateLimitGeneralMax: [1, 1000000],
  rateLimitAuthMax: [1, 1000000],
};

// Defaults overlaid with the fields of `config` that pass their bounds.
export function boundedRuntimeConfig(config: unknown): RuntimeConfig {
  const out: RuntimeConfig = { ...RUNTIME_CONFIG_DEFAULTS };
  if (!isRecord(config)) return out;
  for (const [field, [low, high]] of Object.entries(BOUNDS) as [NumberField, readonly [number, number]][]) {
    const value = config[field];
    if (typeof value === 'number' && Number.isFinite(value) && value >= low && value <= high) out[field] = Math.trunc(value);
  }
  if (typeof config.blobUploadDisabled === 'boolean') out.blobUploadDisabled = config.blobUploadDisabled;
  return out;
}

let applied: RuntimeConfig = { ...RUNTIME_CONFIG_DEFAULTS };
let appliedVersion = 0;
const listeners = new Set<() => void>();

export const getRuntimeConfig = (): Readonly<RuntimeConfig> => applied;
export const getRuntimeConfigVersion = (): number => appliedVersion;

export function subscribeRuntimeConfig(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function loadStoredRuntimeConfig(): void {
  const stored = readJson(RUNTIME_CONFIG_KEY);
  if (!isRecord(stored) || !('config' in stored)) return;
  const version = stored.version;
  if (typeof version !== 'number' || !Number.isFinite(version) || version < 0) return;
  applied = boundedRuntimeConfig(stored.config);
  appliedVersion = version;
}

// Applies one answer of the service; gives whether it changed anything.
export function applyRuntimeConfigAnswer(answer: unknown): boolean {
  const body = isRecord(answer) ? answer : {};
  const next = body.active === true ? boundedRuntimeConfig(body.config) : { ...RUNTIME_CONFIG_DEFAULTS };
  const version = typeof body.version === 'number' && Number.isFinite(body.version) ? body.version : 0;
  const changed = version !== appliedVersion || JSON.stringify(next) !== JSON.stringify(applied);
  applied = next;
  appliedVersion = version;
  writeJson(RUNTIME_CONFIG_KEY, { config: next, version });
  if (changed) for (const listener of [...listeners]) listener();
  return changed;
}

async function fetchFrom(origin: string): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), FETCH_TIMEOUT_MS);
  try {
    const response = await fetch(`${origin}/v1/client/runtime-config`, { cache: 'no-store', signal: controller.signal });
    if (!response.ok) throw new Error(`status ${response.status}`);
    return JSON.parse(await response.text()) as unknown;
  } finally {
    clearTimeout(timer);
  }
}

// Never fails: the client runs on the applied record whatever happens here.
export async function fetchRuntimeConfig(): Promise<boolean> {
  for (const origin of serviceOrigins()) {
    let answer: unknown;
    try {
      answer = await fetchFrom(origin);
    } catch {
      continue;
    }
    applyRuntimeConfigAnswer(answer);
    return true;
  }
  return false;
}

export function resetRuntimeConfigForTests(): void {
  applied = { ...RUNTIME_CONFIG_DEFAULTS };
  appliedVersion = 0;
  listeners.clear();
}
