import { describe, expect, it, vi } from 'vitest';
import { chooseIcon, localFileUrl, normalizeFolder, parseReference } from './media';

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
});
