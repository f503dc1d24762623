import { afterEach, describe, expect, it } from 'vitest';
import {
  assertTrustedUpdateUrl,
  automaticRetryAllowed,
  compareReleaseVersions,
  firstCheckDelay,
  normalizeReleaseVersion,
  PENDING_KEY,
  readPendingUpdate,
  releaseDocumentUrl,
  trustedHosts,
  type PendingUpdate,
} from './rules';
import { installHost, removeHost } from '../../bridge/testHost';

afterEach(() => localStorage.clear());

describe('release versions', () => {
  it.each([
    ['0.10.0', '0.9.3', 1],
    ['1.0.0', '1.0.0-rc.1', 1],
    ['1.0.0-alpha.10', '1.0.0-alpha.2', 1],
    ['1.0.0-alpha', '1.0.0-alpha.1', -1],
    ['1.0.0-alpha.1', '1.0.0-alpha.beta', -1],
    ['v0.8.0+7', '0.8.0', 0],
    ['not a version', '0.0.0', 0],
  ])('%s against %s is %i', (a, b, expected) => {
    expect(compareReleaseVersions(a, b)).toBe(expected);
    expect(compareReleaseVersions(b, a)).toBe(-expected || 0);
  });

  it.each([
    ['v0.8.0+7', '0.8.0'],
    [' 01.002.3-rc.1 ', '1.2.3-rc.1'],
    ['1.2', null],
    ['1.2.3-', null],
    ['V1.2.3', null],
  ])('%j normalises to %s', (text, expected) => {
    expect(normalizeReleaseVersion(text)).toBe(expected);
  });
});

describe('trusted update addresses', () => {
  const hosts = ['download.quillmere.app'];
  it.each([
    ['https://download.quillmere.app/latest.json', null],
    ['https://DOWNLOAD.quillmere.app:8443/any/path?q', null],
    ['http://download.quillmere.app/latest.json', '安装资产地址必须使用受信任更新源的 HTTPS 地址'],
    ['https://user:pw@download.quillmere.app/x', '安装资产地址必须使用受信任更新源的 HTTPS 地址'],
    ['https://evil.example/x', '安装资产地址必须使用受信任更新源的 HTTPS 地址'],
    ['not a url', '安装资产地址无效'],
  ])('%s', (url, error) => {
    const check = () => assertTrustedUpdateUrl(url, '安装资产地址', hosts);
    if (error === null) expect(check).not.toThrow();
    else expect(check).toThrow(error);
  });
});

describe('the update source the desktop host names under test automation', () => {
  afterEach(removeHost);
  const BUILD = { url: 'https://download.quillmere.app/release.json', hosts: ['quillmere.app', 'download.quillmere.app'] };

  it.each([
    [
      'a usable pair',
      { releaseDocumentUrl: 'https://localhost:9443/release.json', trustedUpdateHosts: ' LocalHost ,' },
      { url: 'https://localhost:9443/release.json', hosts: ['localhost'] },
    ],
    ['plain http', { releaseDocumentUrl: 'http://localhost:9443/release.json', trustedUpdateHosts: 'localhost' }, BUILD],
    ['an address off the named hosts', { releaseDocumentUrl: 'https://evil.example/release.json', trustedUpdateHosts: 'localhost' }, BUILD],
    ['hosts without an address', { trustedUpdateHosts: 'evil.example' }, BUILD],
    ['an address without hosts', { releaseDocumentUrl: 'https://download.quillmere.app/other.json' }, BUILD],
    ['values that are not text', { releaseDocumentUrl: 1, trustedUpdateHosts: ['localhost'] }, BUILD],
  ])('%s', (_name, info, expected) => {
    installHost(info as Partial<QuillmereHostInfo>);
    expect(releaseDocumentUrl()).toBe(expected.url);
    expect(trustedHosts()).toEqual(expected.hosts);
  });

  it('a page outside the desktop keeps the build settings', () => {
    removeHost();
    expect(releaseDocumentUrl()).toBe(BUILD.url);
    expect(trustedHosts()).toEqual(BUILD.hosts);
  });
});

describe('the pending update record', () => {
  const record = {
    schema: 2,
    version: '0.8.0',
    releaseNotes: 'notes',
    manifestUrl: 'https://m',
    filePath: '/p/package.bin',
    downloadedAt: 5,
    attemptCount: 1,
    lastAttemptAt: 9,
  };

  it('reads a valid record and repairs loose fields', () => {
    localStorage.setItem(PENDING_KEY, JSON.stringify({ ...record, releaseNotes: 3, attemptCount: -2, lastAttemptAt: 'x', publishedAt: '' }));
    expect(readPendingUpdate()).toEqual({
      version: '0.8.0',
      releaseNotes: '',
      manifestUrl: 'https://m',
      filePath: '/p/package.bin',
      downloadedAt: 5,
      attemptCount: 0,
      lastAttemptAt: null,
    });
  });

  it('removes a record of another schema or without a package, and keeps text that is not JSON', () => {
    localStorage.setItem(PENDING_KEY, JSON.stringify({ ...record, schema: 1 }));
    expect(readPendingUpdate()).toBeNull();
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
    localStorage.setItem(PENDING_KEY, JSON.stringify({ ...record, filePath: '' }));
    expect(readPendingUpdate()).toBeNull();
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
    localStorage.setItem(PENDING_KEY, '{broken');
    expect(readPendingUpdate()).toBeNull();
    expect(localStorage.getItem(PENDING_KEY)).toBe('{broken');
  });

  it('allows an automatic retry only a day after the last attempt', () => {
    const base = { attemptCount: 2, lastAttemptAt: 1_000 } as PendingUpdate;
    expect(automaticRetryAllowed(base, 1_000 + 86_399_999)).toBe(false);
    expect(automaticRetryAllowed(base, 1_000 + 86_400_000)).toBe(true);
    expect(automaticRetryAllowed({ ...base, attemptCount: 0 }, 1_001)).toBe(true);
  });
});

describe('scheduling', () => {
  const hour = 3_600_000;
  it.each([
    ['five hours after the last lookup', 5 * hour, hour],
    ['seven hours after', 7 * hour, 30_000],
    ['no lookup recorded', null, 30_000],
  ])('%s', (_, since, expected) => {
    const now = 100 * hour;
    expect(firstCheckDelay(since === null ? 0 : now - since, now)).toBe(expected);
  });
});
