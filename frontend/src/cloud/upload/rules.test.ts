import { describe, expect, it } from 'vitest';
import '../../i18n';
import { mapWithConcurrency } from './concurrency';
import {
  ManifestLimitError,
  checkManifestLimits,
  deriveSlug,
  fileExtension,
  normalizeVersionText,
  parseFrontMatter,
  pickPlaceholder,
  uniqueSlug,
} from './rules';

const files = (count: number) => Array.from({ length: count }, (_, i) => ({ path: `f${i}.md` }));
const limitError = (run: () => void) => {
  try {
    run();
  } catch (error) {
    return error as ManifestLimitError;
  }
  throw new Error('no error');
};

describe('manifest limits', () => {
  it('counts files up to 2000 inclusive', () => {
    expect(() => checkManifestLimits({ totalSize: 1, files: files(2000) }, undefined)).not.toThrow();
    const error = limitError(() => checkManifestLimits({ totalSize: 1, files: files(2001) }, undefined));
    expect(error.code).toBe('MANIFEST_TOO_MANY_FILES');
    expect(error.details).toEqual({ count: 2001, limit: 2000 });
  });

  it.each([
    [undefined, 104857600],
    [1024 * 1024 * 1024, 104857600],
    [2 * 1024 * 1024, 2 * 1024 * 1024],
  ])('caps the size at what an install accepts (runtime %s gives %s)', (runtime, limit) => {
    expect(() => checkManifestLimits({ totalSize: limit, files: files(1) }, runtime)).not.toThrow();
    const error = limitError(() => checkManifestLimits({ totalSize: limit + 1, files: files(1) }, runtime));
    expect(error.code).toBe('MANIFEST_TOO_LARGE');
    expect(error.limit).toBe(limit);
  });

  it('shows the size in the user text', () => {
    const error = limitError(() => checkManifestLimits({ totalSize: 101 * 1024 * 1024, files: files(1) }, 1024 * 1024 * 1024));
    expect(error.message).toBe('该技能内容大小为 101 MiB，超过 100 MiB 上限，请精简技能内容后重试');
  });

  it('refuses archives and binaries by their last extension, sorted, whatever the case', () => {
    const error = limitError(() =>
      checkManifestLimits({ totalSize: 1, files: [{ path: 'SKILL.md' }, { path: 'z/lib.so' }, { path: 'build/tool.EXE' }] }, undefined),
    );
    expect(error.code).toBe('MANIFEST_DISALLOWED_EXTENSIONS');
    expect(error.files).toEqual(['build/tool.EXE', 'z/lib.so']);
    const single = limitError(() => checkManifestLimits({ totalSize: 1, files: [{ path: 'build/tool.EXE' }] }, undefined));
    expect(single.message).toBe('技能包含无法合规审核的压缩或二进制文件，请解压/移除后重试（build/tool.EXE）');
  });

  it.each([
    ['a.tar.gz', 'gz'],
    ['dir.zip\\notes', null],
    ['trailing.', null],
    ['Makefile', null],
    ['x/.bin', 'bin'],
  ])('extension of %s is %s', (path, extension) => expect(fileExtension(path)).toBe(extension));
});

describe('slugs', () => {
  const digest = '1a2b3c4d5e6f';
  it.each([
    ['CON.notes', 'con-notes-1a2b3c4d'],
    ['PDF Tools', 'pdf-tools-1a2b3c4d'],
    ['!!!', 'skill-1a2b3c4d'],
    ['图表工具', 'skill-1a2b3c4d'],
    ['.hidden_name.', 'hidden_name-1a2b3c4d'],
    ['Ｆｕｌｌ width', 'full-width-1a2b3c4d'],
  ])('%s derives %s', (name, slug) => expect(deriveSlug(name, digest)).toBe(slug));

  it('appends the digest, then a counter, until the slug is free', () => {
    expect(uniqueSlug('demo', [], digest)).toBe('demo');
    expect(uniqueSlug('demo', ['demo'], digest)).toBe('demo-1a2b3c4d');
    expect(uniqueSlug('demo', ['demo', 'demo-1a2b3c4d'], digest)).toBe('demo-1a2b3c4d-2');
    expect(uniqueSlug('demo-1a2b3c4d', ['demo-1a2b3c4d', 'demo-1a2b3c4d-2'], digest)).toBe('demo-1a2b3c4d-3');
    expect(uniqueSlug('demo', ['demo'], '')).toBe('demo-new');
  });

  it('reuses only version-less active placeholders of the seed, shortest first', () => {
    const skill = (slug: string, latestVersionId: string | null = null, lifecycleStatus = 'active') => ({ slug, latestVersionId, lifecycleStatus });
    expect(pickPlaceholder([skill('demo-beta'), skill('demo-new-2')], 'demo')?.slug).toBe('demo-new-2');
    expect(pickPlaceholder([skill('demo-new-2'), skill('demo-12')], 'demo')?.slug).toBe('demo-12');
    expect(pickPlaceholder([skill('demo', 'v1'), skill('demo-2', null, 'archived'), skill('demo-beta')], 'demo')).toBeNull();
    expect(pickPlaceholder([skill('demo-abcdef12'), skill('demo-abcdef1')], 'demo')?.slug).toBe('demo-abcdef12');
  });
});

describe('front matter', () => {
  it.each([
    ['---\r\nname: x\r\nSlug: "my-slug"\r\nicon: \'./i.png\'\r\n---\r\nbody', { slug: 'my-slug', icon: './i.png' }],
    ['  ---  \nslug:\nicon: a:b\n---\nslug: later', { slug: null, icon: 'a:b' }],
    ['# title\n---\nslug: x\n---', { slug: null, icon: null }],
    ['---\nno colon here\nslug: open', { slug: 'open', icon: null }],
  ])('%j', (text, expected) => expect(parseFrontMatter(text)).toEqual(expected));
});

it.each([
  ['', '1.0.0'],
  ['v2.3.4', '2.3.4'],
  ['V10.0.1', '10.0.1'],
  ['vv1.0.0', '1.0.0'],
  ['1.2', '1.0.0'],
  ['1.2.3-beta', '1.0.0'],
])('version text %j becomes %s', (text, normal) => expect(normalizeVersionText(text)).toBe(normal));

describe('mapWithConcurrency', () => {
  it('keeps at most the limit running and answers in item order', async () => {
    let running = 0;
    let peak = 0;
    const results = await mapWithConcurrency([30, 5, 20, 1, 10], 2, async (ms) => {
      running += 1;
      peak = Math.max(peak, running);
      await new Promise((resolve) => setTimeout(resolve, ms));
      running -= 1;
      return ms * 2;
    });
    expect(peak).toBe(2);
    expect(results).toEqual([60, 10, 40, 2, 20]);
  });

  it('starts nothing new once aborted and answers only the started items', async () => {
    const controller = new AbortController();
    const started: number[] = [];
    const results = await mapWithConcurrency(
      [1, 2, 3, 4],
      1,
      async (item) => {
        started.push(item);
        if (item === 2) controller.abort();
        return item;
      },
      controller.signal,
    );
    expect(started).toEqual([1, 2]);
    expect(results).toEqual([1, 2]);
  });

  it('treats a limit below one as one', async () => {
    expect(await mapWithConcurrency(['a', 'b'], 0, async (x) => x)).toEqual(['a', 'b']);
  });
});
