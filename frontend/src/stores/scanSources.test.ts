import { describe, expect, it } from 'vitest';
import { comparablePath, migrateScanSources, normalizeScanSources, pathDisplayName, pathsOverlap, readDeviceScanSources } from './scanSources';

const project = (path: string) => ({ path, kind: 'project' as const });
const map = () => JSON.parse(localStorage.getItem('orvane-scan-sources-by-device') ?? 'null') as Record<string, unknown>;

describe('scan source lists', () => {
  it('drops later duplicates and anything that is not a project', () => {
    expect(
      normalizeScanSources([project('/a'), { path: '/a', kind: 'agent' }, project('/a'), project('/b'), 'junk', { path: 3, kind: 'project' }]),
    ).toEqual([project('/a'), project('/b')]);
    // A non-project entry first still leaves the project of the same path.
    expect(normalizeScanSources([{ path: '/a', kind: 'agent' }, project('/a')])).toEqual([project('/a')]);
  });

  it('reads an older per-device object of lists, flattened in order', () => {
    localStorage.setItem('orvane-scan-sources-by-device', JSON.stringify({ dev: { one: [project('/x')], two: [project('/y'), project('/x')] } }));
    expect(readDeviceScanSources('dev')).toEqual([project('/x'), project('/y')]);
    expect(readDeviceScanSources('other')).toEqual([]);
  });

  it('moves projects from the settings key under the device, once', () => {
    localStorage.setItem(
      'orvane-settings',
      JSON.stringify({ state: { theme: 'dark', scanSources: [project('/old'), project('/old')] }, version: 0 }),
    );
    migrateScanSources('dev');
    expect(map()).toEqual({ dev: [project('/old')] });
    expect(JSON.parse(localStorage.getItem('orvane-settings') ?? '{}')).toEqual({ state: { theme: 'dark' }, version: 0 });
  });

  it('keeps the device list when it has entries, and converts an older shape to a list', () => {
    localStorage.setItem('orvane-scan-sources-by-device', JSON.stringify({ dev: [project('/mine')] }));
    localStorage.setItem('orvane-settings', JSON.stringify({ state: { scanSources: [project('/old')] }, version: 0 }));
    migrateScanSources('dev');
    expect(map()).toEqual({ dev: [project('/mine')] });

    localStorage.setItem('orvane-scan-sources-by-device', JSON.stringify({ dev: { a: [project('/obj')] } }));
    migrateScanSources('dev');
    expect(map()).toEqual({ dev: [project('/obj')] });
  });

  it('leaves storage alone when the map is unreadable', () => {
    localStorage.setItem('orvane-scan-sources-by-device', '{not json');
    expect(() => migrateScanSources('dev')).not.toThrow();
    expect(readDeviceScanSources('dev')).toEqual([]);
  });
});

describe('path comparison', () => {
  it.each([
    ['C:\\Work\\Repo\\', 'c:/work/repo', true, true],
    ['C:\\Work\\Repo', 'c:/work/repo/sub', true, true],
    ['/home/u/repo', '/home/u/repo-two', false, false],
    ['/home/u/Repo', '/home/u/repo', false, false],
    ['  /srv/a/ ', '/srv/a/b', false, true],
  ])('%s against %s (windows %s) overlaps: %s', (a, b, windows, overlap) => {
    expect(pathsOverlap(comparablePath(a, windows), comparablePath(b, windows))).toBe(overlap);
  });

  it.each([
    ['/home/u/repo/', 'repo'],
    ['C:\\Work\\Repo', 'Repo'],
    ['/', '/'],
  ])('shows %s as %s', (path, name) => {
    expect(pathDisplayName(path)).toBe(name);
  });
});
