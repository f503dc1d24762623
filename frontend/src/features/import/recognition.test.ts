import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ImportSourceRef, OcrResult } from '../../bridge';

const bridge = vi.hoisted(() => ({
  ocrExtractText: vi.fn<(image: Uint8Array) => Promise<OcrResult>>(),
  resolveImportSources: vi.fn<(a: { input: { text: string } }) => Promise<{ sources: ImportSourceRef[]; warnings: string[] }>>(),
}));
vi.mock('../../bridge', async (original) => ({ ...(await original<object>()), ...bridge }));

const { candidateLines, evidenceText, recognizeImagesLocally, resolveCandidateSources } = await import('./recognition');

const gh = (owner: string, repo: string): ImportSourceRef => ({
  kind: 'github',
  owner,
  repo,
  branch: null,
  commit: null,
  subpath: null,
  skillFilter: null,
});

// A stand-in link parser: every "github.com/owner/repo" in the text becomes a source.
function parseLinks({ input }: { input: { text: string } }) {
  const sources = [...input.text.matchAll(/github\.com\/([\w-]+)\/([\w-]+)/g)].map((m) => gh(m[1]!, m[2]!));
  const short = /^ref:([\w-]+)\/([\w-]+)$/m.exec(input.text);
  if (short) sources.push(gh(short[1]!, short[2]!));
  return Promise.resolve({ sources, warnings: [] });
}

const image = () => new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' });

afterEach(() => vi.resetAllMocks());

describe('candidate lines', () => {
  it('keeps hint lines, skips short ones and adds the dot-joined variant of a broken link', () => {
    const lines = candidateLines([
      { language: 'en', lines: ['  see https://github. com/acme/tools  ', 'npx', 'plain words', 'Run: NPX skills add x'] },
    ]);
    expect(lines).toEqual(['see https://github. com/acme/tools', 'see https://github.com/acme/tools', 'Run: NPX skills add x']);
  });

  it('cuts long evidence at 200 characters', () => {
    expect(evidenceText('x'.repeat(201))).toBe(`${'x'.repeat(200)}…`);
    expect(evidenceText('short')).toBe('short');
  });
});

describe('local recognition', () => {
  it('finds a repository through the dot-joined line and records that line as its evidence', async () => {
    bridge.ocrExtractText.mockResolvedValue({ language: 'en', lines: ['install from github. com/acme/tools'] });
    bridge.resolveImportSources.mockImplementation(parseLinks);
    const outcome = await recognizeImagesLocally([image()]);
    expect(outcome!.sources).toEqual([gh('acme', 'tools')]);
    expect([...outcome!.evidence.values()]).toEqual(['install from github.com/acme/tools']);
  });

  it('never takes a reserved owner and stops at twelve sources', async () => {
    const links = Array.from({ length: 20 }, (_, i) => `https://github.com/owner${i}/repo${i}`);
    bridge.ocrExtractText.mockResolvedValue({ language: 'en', lines: ['https://github.com/topics/ai', ...links] });
    bridge.resolveImportSources.mockImplementation(parseLinks);
    const outcome = await recognizeImagesLocally([image()]);
    expect(outcome!.sources).toHaveLength(12);
    expect(outcome!.sources.some((s) => s.kind === 'github' && s.owner === 'topics')).toBe(false);
  });

  it('resolves the whole text once, without evidence, when no hint line yields a source', async () => {
    bridge.ocrExtractText.mockResolvedValue({ language: 'en', lines: ['Skill of the week', 'ref:acme/notes'] });
    bridge.resolveImportSources.mockImplementation(parseLinks);
    const outcome = await recognizeImagesLocally([image()]);
    expect(outcome!.sources).toEqual([gh('acme', 'notes')]);
    expect(outcome!.evidence.size).toBe(0);
  });

  it('leaves out images whose recognition fails and answers nothing when all fail', async () => {
    bridge.ocrExtractText
      .mockRejectedValueOnce(new Error('no text engine'))
      .mockResolvedValueOnce({ language: 'en', lines: ['https://github.com/a/b'] });
    bridge.resolveImportSources.mockImplementation(parseLinks);
    expect((await recognizeImagesLocally([image(), image()]))!.sources).toEqual([gh('a', 'b')]);

    bridge.ocrExtractText.mockRejectedValue(new Error('no text engine'));
    expect(await recognizeImagesLocally([image()])).toBeNull();
  });
});

describe('cloud candidate resolution', () => {
  it('tries the link, then a different install command, and counts a failing call as none', async () => {
    bridge.resolveImportSources.mockRejectedValueOnce(new Error('bad link')).mockImplementationOnce(parseLinks);
    const answer = await resolveCandidateSources({ sourceUrl: ' https://broken ', installCommand: 'git clone https://github.com/x/y' });
    expect(answer.sources).toEqual([gh('x', 'y')]);
    expect(bridge.resolveImportSources.mock.calls.map(([a]) => a.input.text)).toEqual(['https://broken', 'git clone https://github.com/x/y']);
  });

  it('answers no sources for a candidate with neither link nor command', async () => {
    expect(await resolveCandidateSources({ sourceUrl: null, installCommand: '  ' })).toEqual({ sources: [], warnings: [] });
    expect(bridge.resolveImportSources).not.toHaveBeenCalled();
  });
});
