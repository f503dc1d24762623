import { describe, expect, it, vi } from 'vitest';
import {
  cachedIconUrl,
  chooseIcon,
  initialCover,
  localFileUrl,
  normalizeFolder,
  parseReference,
  resetMediaCachesForTests,
  resolveCover,
  resolveIconUrl,
  type CoverSources,
} from './media';

describe('media references', () => {
  it.each([
    ['blob:abc', 'blob'],
    ['blob:', 'compatibility'],
    ['local:', 'compatibility'],
    ['local:f00d', 'local'],
    ['https://cdn.example.com/i.png', 'remote'],
    ['ftp://example.com/i.png', 'compatibility'],
    ['icons/logo.png', 'compatibility'],
    ['   ', null],
  ])('%j is a %s reference', (text, kind) => {
    expect(parseReference(text)?.kind ?? null).toBe(kind);
  });

  it('shows the custom icon over the author’s whatever the order, and keeps the declared path', () => {
    const author = { icon: 'icons/a.png', iconSource: 'author', rootPath: '/skills/a' };
    const custom = { icon: 'local:beef', iconSource: 'custom' };
    expect(chooseIcon([author, custom])).toMatchObject({ reference: 'local:beef', declaredIconPath: 'icons/a.png', rootPath: '/skills/a' });
    expect(chooseIcon([custom, author]).reference).toBe('local:beef');
  });

  it('falls back to the declared icon path when no candidate has an icon', () => {
    expect(chooseIcon([{ icon: null, declaredIcon: ' assets/icon.svg ', rootPath: '/r' }])).toMatchObject({
      reference: 'assets/icon.svg',
      rootPath: '/r',
    });
  });

  it('keys a drive-letter folder written two ways the same, and keeps case on other paths', () => {
    expect(normalizeFolder('C:\\Skills\\Pdf\\')).toBe(normalizeFolder('c:/skills/pdf'));
    expect(normalizeFolder('/home/A/skills/')).not.toBe(normalizeFolder('/home/a/skills'));
  });

  it('keeps the image address while the file’s bytes stay the same, and makes a new one when a byte changes', async () => {
    let bytes = new Uint8Array([1, 2, 3]);
    const read = vi.fn(async () => bytes);
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:test/${create.mock.calls.length}`);
    const first = await localFileUrl('/skills/pdf', 'icon.png', read);
    bytes = new Uint8Array([1, 2, 3]);
    expect(await localFileUrl('/skills/pdf', 'icon.png', read)).toBe(first);
    bytes = new Uint8Array([1, 2, 4]);
    expect(await localFileUrl('/skills/pdf', 'icon.png', read)).not.toBe(first);
    expect(read).toHaveBeenCalledTimes(3);
    create.mockRestore();
  });

  it('reads a declared icon path from the cloud version’s files when there is no local folder, once per file', async () => {
    const manifest = {
      files: [
        { path: 'SKILL.md', blobHash: 'h-doc' },
        { path: 'assets/icon.png', blobHash: 'h-icon' },
      ],
    };
    const fileReader = vi.fn(async () => new Uint8Array([137, 80, 78, 71]));
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:test/icon');
    const chosen = chooseIcon([{ icon: null, declaredIcon: 'assets/icon.png', workspaceId: 'w', skillId: 's', manifest, fileReader }]);
    expect(cachedIconUrl(chosen)).toBeNull();
    expect(await resolveIconUrl(chosen)).toBe('blob:test/icon');
    expect(fileReader).toHaveBeenCalledWith({ path: 'assets/icon.png', blobHash: 'h-icon' });
    expect(cachedIconUrl(chosen)).toBe('blob:test/icon');
    expect(await resolveIconUrl(chooseIcon([{ icon: 'assets/icon.png', manifest, fileReader }]))).toBe('blob:test/icon');
    expect(fileReader).toHaveBeenCalledTimes(1);
    // A path the version does not hold, or no reader, shows nothing.
    expect(await resolveIconUrl(chooseIcon([{ icon: 'assets/other.png', manifest, fileReader }]))).toBeNull();
    expect(await resolveIconUrl(chooseIcon([{ icon: 'assets/icon.png', manifest }]))).toBeNull();
    create.mockRestore();
  });

  describe('covers', () => {
    const sources = (over: Partial<CoverSources> = {}): CoverSources => ({
      readStaged: vi.fn(async () => new Uint8Array([9])),
      readMediaCache: vi.fn(async () => null),
      writeMediaCache: vi.fn(async () => undefined),
      fetchCover: vi.fn(async () => new Uint8Array([7, 7])),
      ...over,
    });

    it('is ready with no image for references that are not staged or in the cloud', () => {
      expect(initialCover('icons/cover.png', 'w', 's')).toEqual({ url: null, status: 'ready' });
      expect(initialCover(null, null, null)).toEqual({ url: null, status: 'ready' });
      expect(initialCover('blob:c0ffee', 'w', 's').status).toBe('pending');
      expect(initialCover('local:c0ffee', null, null).status).toBe('pending');
    });

    it('never fetches a cloud cover of a skill without workspace or skill id', async () => {
      const from = sources();
      expect(await resolveCover('blob:aa01', null, 'skill', from)).toBeNull();
      expect(await resolveCover('blob:aa01', 'w', null, from)).toBeNull();
      expect(from.fetchCover).not.toHaveBeenCalled();
      expect(from.readMediaCache).not.toHaveBeenCalled();
    });

    it('takes a cloud cover from the back end’s cache first, and keeps a downloaded one there for next time', async () => {
      const create = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:test/${create.mock.calls.length}`);
      const kept = sources({ readMediaCache: vi.fn(async () => new Uint8Array([1])) });
      const first = await resolveCover('blob:bb01', 'w', 's', kept);
      expect(kept.fetchCover).not.toHaveBeenCalled();
      // Now in the page's cache: shown at once, read from nowhere.
      expect(initialCover('blob:bb01', 'w', 's')).toEqual({ url: first, status: 'ready' });

      const fresh = sources();
      await resolveCover('blob:bb02', 'w', 's', fresh);
      expect(fresh.fetchCover).toHaveBeenCalledWith('w', 's');
      expect(fresh.writeMediaCache).toHaveBeenCalledWith('blob:bb02', new Uint8Array([7, 7]));
      create.mockRestore();
    });

    it('fails when the cloud cannot give the cover, so the card shows its icon', async () => {
      const from = sources({ fetchCover: vi.fn(async () => Promise.reject(new Error('offline'))) });
      await expect(resolveCover('blob:cc01', 'w', 's', from)).rejects.toThrow('offline');
      expect(initialCover('blob:cc01', 'w', 's').status).toBe('pending');
    });
  });
});

describe('icons stored as files inside a cloud skill', () => {
  const hash = 'a'.repeat(64);
  const manifest = { files: [{ path: 'assets/icon.png', blobHash: hash }] };
  const candidate = (fileReader: (file: { path: string; blobHash: string }) => Promise<Uint8Array>) =>
    chooseIcon([{ icon: null, declaredIcon: 'assets/icon.png', fileReader, manifest, workspaceId: 'w', skillId: 's' }]);

  it('downloads one file once for many cards and shows it at once afterwards', async () => {
    resetMediaCachesForTests();
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:test/file');
    const reader = vi.fn(async () => new Uint8Array([1]));
    const chosen = candidate(reader);
    expect(cachedIconUrl(chosen)).toBeNull();
    const [a, b] = await Promise.all([resolveIconUrl(chosen), resolveIconUrl(candidate(reader))]);
    expect([a, b]).toEqual(['blob:test/file', 'blob:test/file']);
    expect(reader).toHaveBeenCalledTimes(1);
    expect(reader).toHaveBeenCalledWith(manifest.files[0]);
    expect(cachedIconUrl(chosen)).toBe('blob:test/file');
    create.mockRestore();
  });

  it('remembers a failed download across a restart and never asks again', async () => {
    resetMediaCachesForTests();
    localStorage.setItem('orvane-failed-icon-blobs', JSON.stringify(['older', 7]));
    const failing = vi.fn(async () => Promise.reject(new Error('404')));
    expect(await resolveIconUrl(candidate(failing))).toBeNull();
    expect(JSON.parse(localStorage.getItem('orvane-failed-icon-blobs') ?? '')).toEqual(['older', hash]);
    // A restart: the memory is gone, local storage remains.
    resetMediaCachesForTests();
    const reader = vi.fn(async () => new Uint8Array([1]));
    expect(await resolveIconUrl(candidate(reader))).toBeNull();
    expect(reader).not.toHaveBeenCalled();
  });

  it('keeps only the last 200 failed digests in storage, and an unreadable value reads as none', async () => {
    resetMediaCachesForTests();
    localStorage.setItem('orvane-failed-icon-blobs', '{not json');
    const failing = async () => Promise.reject(new Error('gone'));
    for (let i = 0; i < 201; i += 1) {
      const digest = i.toString(16).padStart(64, '0');
      await resolveIconUrl(chooseIcon([{ declaredIcon: 'i.png', fileReader: failing, manifest: { files: [{ path: 'i.png', blobHash: digest }] } }]));
    }
    const kept = JSON.parse(localStorage.getItem('orvane-failed-icon-blobs') ?? '') as string[];
    expect(kept).toHaveLength(200);
    expect(kept[0]).toBe((1).toString(16).padStart(64, '0'));
    expect(kept[199]).toBe((200).toString(16).padStart(64, '0'));
  });
});
