import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  RUNTIME_CONFIG_DEFAULTS,
  RUNTIME_CONFIG_KEY,
  applyRuntimeConfigAnswer,
  boundedRuntimeConfig,
  fetchRuntimeConfig,
  getRuntimeConfig,
  getRuntimeConfigVersion,
  loadStoredRuntimeConfig,
  resetRuntimeConfigForTests,
  subscribeRuntimeConfig,
} from './runtimeConfig';
import { jsonAnswer, stubService } from './testService';

beforeEach(() => resetRuntimeConfigForTests());
afterEach(() => vi.unstubAllGlobals());

describe('runtime configuration bounds', () => {
  it.each([
    ['requestTimeoutMs', 999, 4000],
    ['requestTimeoutMs', 600001, 4000],
    ['requestTimeoutMs', 1500.7, 1500],
    ['requestTimeoutMs', '5000', 4000],
    ['requestTimeoutMs', Number.NaN, 4000],
    ['rateLimitMaxRetries', 0, 0],
    ['rateLimitMaxRetries', 11, 3],
    ['maxManifestBytes', 2147483648, 2147483648],
    ['blobUploadDisabled', 'yes', false],
    ['blobUploadDisabled', true, true],
  ] as const)('%s = %s gives %s', (field, value, expected) => {
    expect(boundedRuntimeConfig({ [field]: value })[field]).toBe(expected);
  });
});

describe('stored copy', () => {
  it.each([
    ['a negative version', { config: { requestTimeoutMs: 9000 }, version: -1 }],
    ['a version written as text', { config: { requestTimeoutMs: 9000 }, version: '3' }],
    ['no config', { version: 3 }],
  ])('is ignored with %s', (_, stored) => {
    localStorage.setItem(RUNTIME_CONFIG_KEY, JSON.stringify(stored));
    loadStoredRuntimeConfig();
    expect(getRuntimeConfig()).toEqual(RUNTIME_CONFIG_DEFAULTS);
    expect(getRuntimeConfigVersion()).toBe(0);
  });

  it('is applied through the bounds check', () => {
    localStorage.setItem(RUNTIME_CONFIG_KEY, JSON.stringify({ config: { requestTimeoutMs: 9000, uploadTimeoutMs: 5 }, version: 4 }));
    loadStoredRuntimeConfig();
    expect(getRuntimeConfig()).toMatchObject({ requestTimeoutMs: 9000, uploadTimeoutMs: 60000 });
    expect(getRuntimeConfigVersion()).toBe(4);
  });
});

describe('applying answers', () => {
  it('resets every field when the answer is inactive, and counts that as a change', () => {
    localStorage.setItem(RUNTIME_CONFIG_KEY, JSON.stringify({ config: { requestTimeoutMs: 9000 }, version: 2 }));
    loadStoredRuntimeConfig();
    const listener = vi.fn();
    subscribeRuntimeConfig(listener);
    expect(applyRuntimeConfigAnswer({ active: false, config: { requestTimeoutMs: 7000 }, version: 2 })).toBe(true);
    expect(getRuntimeConfig()).toEqual(RUNTIME_CONFIG_DEFAULTS);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(RUNTIME_CONFIG_KEY) ?? 'null')).toEqual({ config: RUNTIME_CONFIG_DEFAULTS, version: 2 });
  });

  it('does not call listeners when nothing changed', () => {
    applyRuntimeConfigAnswer({ active: true, config: { requestTimeoutMs: 7000 }, version: 5 });
    const listener = vi.fn();
    subscribeRuntimeConfig(listener);
    expect(applyRuntimeConfigAnswer({ active: true, config: { requestTimeoutMs: 7000 }, version: 5 })).toBe(false);
    expect(listener).not.toHaveBeenCalled();
  });

  it('fetches without authorisation or caching and reports failure without throwing', async () => {
    const { sent } = stubService(() => jsonAnswer({ active: true, config: { blobUploadDisabled: true }, version: 9 }));
    await expect(fetchRuntimeConfig()).resolves.toBe(true);
    expect(sent[0]?.path).toBe('/v1/client/runtime-config');
    expect(sent[0]?.headers.has('Authorization')).toBe(false);
    expect(getRuntimeConfig().blobUploadDisabled).toBe(true);

    stubService(() => new Response('<html>', { status: 200 }));
    await expect(fetchRuntimeConfig()).resolves.toBe(false);
    expect(getRuntimeConfigVersion()).toBe(9);
  });
});
