import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ImportSourceRef, StagedImportSource } from '../../bridge';
import type { ImportHandlerAnswer } from './model';
import type { ImportFlowInputs } from './useSkillImportFlow';

const mocks = vi.hoisted(() => ({
  resolveImportSources: vi.fn(),
  fetchImportSource: vi.fn(),
  discardImportStaging: vi.fn(async () => undefined),
  ocrExtractText: vi.fn(),
  getSkillCatalog: vi.fn(),
  recognizeScreenshots: vi.fn(),
}));
vi.mock('../../bridge', async (original) => ({
  ...(await original<object>()),
  resolveImportSources: mocks.resolveImportSources,
  fetchImportSource: mocks.fetchImportSource,
  discardImportStaging: mocks.discardImportStaging,
  ocrExtractText: mocks.ocrExtractText,
}));
vi.mock('../../cloud', async (original) => ({
  ...(await original<object>()),
  cloudApi: { getSkillCatalog: mocks.getSkillCatalog, recognizeScreenshots: mocks.recognizeScreenshots },
}));

const { useSkillImportFlow } = await import('./useSkillImportFlow');

const gh = (repo: string): ImportSourceRef => ({ kind: 'github', owner: 'acme', repo, branch: null, commit: null, subpath: null, skillFilter: null });
const repoOf = (source: ImportSourceRef) => (source.kind === 'github' ? source.repo : '');

function stagedFor(source: ImportSourceRef, keys: string[]): StagedImportSource {
  const repo = repoOf(source);
  return {
    stagingId: `stage-${repo}`,
    source,
    sourceKey: repo,
    sourceUrl: '',
    sourceMeta: {},
    skills: keys.map((key) => ({
      name: key,
      slug: null,
      description: null,
      version: null,
      icon: null,
      dirPath: key,
      absPath: `/s/${key}`,
      contentHash: `hash-${key}`,
      sourceKey: key,
      sourceUrl: '',
      sourceMeta: {},
    })),
  };
}

function setup(onImport: ImportFlowInputs['onImport'] = vi.fn()) {
  const inputs: ImportFlowInputs = {
    missingSourceMessage: 'no source',
    noImportableSkillMessage: 'nothing importable',
    spaceUnavailableMessage: 'space not ready',
    ocrUsedNotice: 'local',
    ocrFallbackNotice: 'fell back',
    cloudEnabled: true,
    folderLabel: 'Folder',
    defaultSpaceKey: 'personal',
    resolveTarget: (key) => (key === 'personal' ? { workspaceId: 'w1', workspaceType: 'personal' } : null),
    onImport,
  };
  return renderHook(() => useSkillImportFlow(inputs));
}

const answer = (success: string[], failed: string[]): ImportHandlerAnswer => ({
  items: [
    ...success.map((key) => ({ key, status: 'imported' as const })),
    ...failed.map((key) => ({ key, status: 'failed' as const, message: 'boom' })),
  ],
  successCount: success.length,
  failedCount: failed.length,
  pendingCount: 0,
  successKeys: success,
  failedKeys: failed,
});

afterEach(() => vi.resetAllMocks());

describe('the link path', () => {
  it('shows the staged group and a failure line when one of two sources cannot be fetched', async () => {
    mocks.resolveImportSources.mockResolvedValue({ sources: [gh('good'), gh('bad')], warnings: [] });
    mocks.fetchImportSource.mockImplementation(async ({ source }: { source: ImportSourceRef }) => {
      if (repoOf(source) === 'bad') throw new Error('repository not found');
      return stagedFor(source, ['one', 'two']);
    });
    mocks.getSkillCatalog.mockResolvedValue([]);
    const { result } = setup();
    await act(() => result.current.resolveText('  see acme/good and acme/bad '));
    await waitFor(() => expect(result.current.selectedKeys.size).toBe(2));
    expect(result.current.phase).toBe('ready');
    expect(result.current.rows.map((r) => [r.key, r.sourceLabel, r.status])).toEqual([
      ['one', 'GitHub · acme/good', 'new'],
      ['two', 'GitHub · acme/good', 'new'],
    ]);
    expect(result.current.failures.map((f) => [f.label, f.message])).toEqual([['GitHub · acme/bad', 'repository not found']]);
    expect(mocks.resolveImportSources).toHaveBeenCalledWith({ input: { text: 'see acme/good and acme/bad' } });
  });

  it('stays on the input step with the first warning, or the missing-source text', async () => {
    const { result } = setup();
    mocks.resolveImportSources.mockResolvedValueOnce({ sources: [], warnings: ['unsupported host', 'second'] });
    await act(() => result.current.resolveText('https://elsewhere.test/x'));
    expect([result.current.phase, result.current.error]).toEqual(['input', 'unsupported host']);
    mocks.resolveImportSources.mockResolvedValueOnce({ sources: [], warnings: [] });
    await act(() => result.current.resolveText('hello'));
    expect([result.current.phase, result.current.error]).toEqual(['input', 'no source']);
  });

  it('discards a staging that arrives after the task was abandoned', async () => {
    let release: (value: StagedImportSource) => void = () => undefined;
    mocks.resolveImportSources.mockResolvedValue({ sources: [gh('slow')], warnings: [] });
    mocks.fetchImportSource.mockReturnValue(new Promise((resolve) => (release = resolve)));
    const { result } = setup();
    let running: Promise<void> = Promise.resolve();
    act(() => {
      running = result.current.resolveText('acme/slow');
    });
    await waitFor(() => expect(mocks.fetchImportSource).toHaveBeenCalled());
    act(() => result.current.reset());
    await act(async () => {
      release(stagedFor(gh('slow'), ['late']));
      await running;
    });
    expect(result.current.rows).toEqual([]);
    expect(result.current.phase).toBe('input');
    expect(mocks.discardImportStaging).toHaveBeenCalledWith({ stagingId: 'stage-slow' });
  });
});

describe('importing', () => {
  async function readyWith(onImport: ImportFlowInputs['onImport'], catalog: unknown[] = []) {
    mocks.resolveImportSources.mockResolvedValue({ sources: [gh('r')], warnings: [] });
    mocks.fetchImportSource.mockImplementation(async ({ source }: { source: ImportSourceRef }) => stagedFor(source, ['a', 'b', 'c']));
    mocks.getSkillCatalog.mockResolvedValue(catalog);
    const view = setup(onImport);
    await act(() => view.result.current.resolveText('acme/r'));
    await waitFor(() => expect(view.result.current.selectedKeys.size).toBeGreaterThan(0));
    return view;
  }

  it('uploads the chosen rows, then retries only the failed ones; imported rows leave the list', async () => {
    const onImport = vi
      .fn()
      .mockResolvedValueOnce(answer(['a'], ['c']))
      .mockResolvedValueOnce(answer(['c'], []));
    const { result } = await readyWith(onImport);
    act(() => result.current.toggleSkill('b', false));
    await act(() => result.current.confirmImport({ workspaceId: 'w1', workspaceType: 'personal' }));
    expect(onImport.mock.calls[0]![0].skills.map((s: { key: string }) => s.key)).toEqual(['a', 'c']);
    expect(result.current.phase).toBe('result');
    expect(result.current.results.map((r) => [r.key, r.status])).toEqual([
      ['a', 'imported'],
      ['c', 'failed'],
    ]);
    expect(result.current.rows.map((r) => r.key)).toEqual(['b', 'c']);
    expect(mocks.discardImportStaging).not.toHaveBeenCalled();

    await act(() => result.current.confirmImport({ workspaceId: 'w1', workspaceType: 'personal' }));
    expect(onImport.mock.calls[1]![0].skills.map((s: { key: string }) => s.key)).toEqual(['c']);
    expect(result.current.results.map((r) => r.status)).toEqual(['imported', 'imported']);
    // Nothing failed: the staging is released.
    expect(mocks.discardImportStaging).toHaveBeenCalledWith({ stagingId: 'stage-r' });
  });

  it('refuses to close while an upload runs', async () => {
    let finish: (value: ImportHandlerAnswer) => void = () => undefined;
    const onImport = vi.fn(() => new Promise<ImportHandlerAnswer>((resolve) => (finish = resolve)));
    const { result } = await readyWith(onImport);
    act(() => result.current.openDialog());
    let running: Promise<void> = Promise.resolve();
    act(() => {
      running = result.current.confirmImport({ workspaceId: 'w1', workspaceType: 'personal' });
    });
    act(() => result.current.close());
    expect(result.current.open).toBe(true);
    expect(result.current.submitting).toBe(true);
    await act(async () => {
      finish(answer(['a', 'b', 'c'], []));
      await running;
    });
    expect(result.current.submitting).toBe(false);
  });

  it('marks rows already in the space and does not let them be chosen', async () => {
    const catalog = [{ skill: { id: 'c1', sourceKey: 'a' }, latestVersion: { contentHash: 'hash-a' }, installations: [] }];
    const { result } = await readyWith(vi.fn(), catalog);
    expect(result.current.rows.map((r) => r.status)).toEqual(['identical', 'new', 'new']);
    expect([...result.current.selectedKeys]).toEqual(['b', 'c']);
    act(() => result.current.selectAll(true));
    expect([...result.current.selectedKeys]).toEqual(['b', 'c']);
  });
});

describe('the screenshot path', () => {
  it('falls back to the cloud when nothing is found locally and lists candidates without a link', async () => {
    mocks.ocrExtractText.mockResolvedValue({ language: 'en', lines: ['no links here'] });
    mocks.resolveImportSources.mockResolvedValue({ sources: [], warnings: [] });
    mocks.getSkillCatalog.mockResolvedValue([]);
    mocks.recognizeScreenshots.mockResolvedValue({
      candidates: [{ name: 'mystery', installCommand: null, sourceUrl: null, evidence: 'seen' }],
      warnings: ['blurry'],
    });
    const { result } = setup();
    await act(() => result.current.recognizeImages([new File([new Uint8Array([1])], 'screenshot-1.webp', { type: 'image/webp' })]));
    expect(result.current.warnings).toEqual(['fell back', 'blurry']);
    expect(result.current.unresolved).toEqual([{ name: 'mystery', reason: 'no source', installCommand: null, sourceUrl: null, evidence: 'seen' }]);
    expect([result.current.phase, result.current.error]).toEqual(['ready', 'nothing importable']);
  });
});

describe('the capture path', () => {
  const screenshot = () => new File([new Uint8Array([1])], 'screenshot-1.webp', { type: 'image/webp' });

  it('asks the cloud only when the device finds nothing, then collects the rows into the space', async () => {
    mocks.ocrExtractText.mockResolvedValue({ language: 'en', lines: ['nothing to see'] });
    mocks.resolveImportSources.mockImplementation(async ({ input }: { input: { text: string } }) => ({
      sources: input.text === 'https://github.com/acme/cloud' ? [gh('cloud')] : [],
      warnings: [],
    }));
    mocks.recognizeScreenshots.mockResolvedValue({
      candidates: [
        { name: 'from-cloud', installCommand: null, sourceUrl: 'https://github.com/acme/cloud', evidence: 'seen in the picture' },
        { name: 'no-link', installCommand: null, sourceUrl: null, evidence: null },
      ],
      warnings: [],
    });
    mocks.fetchImportSource.mockImplementation(async ({ source }: { source: ImportSourceRef }) => stagedFor(source, ['x', 'y']));
    mocks.getSkillCatalog.mockResolvedValue([]);
    const onImport = vi.fn().mockResolvedValue(answer(['x', 'y'], []));
    const { result } = setup(onImport);
    act(() => result.current.beginCaptureTask());
    expect(result.current.phase).toBe('recognizing');
    await act(() => result.current.recognizeCaptureItem(screenshot(), null));
    await waitFor(() => expect(result.current.catalogLoading).toBe(false));
    expect(result.current.rows.map((r) => [r.key, r.evidence, r.source?.channel])).toEqual([
      ['x', 'seen in the picture', 'screenshot'],
      ['y', 'seen in the picture', 'screenshot'],
    ]);
    expect(result.current.unresolved.map((u) => u.name)).toEqual(['no-link']);
    expect(mocks.recognizeScreenshots).toHaveBeenCalledTimes(1);

    await act(() => result.current.collectRows({ workspaceId: 'w1', workspaceType: 'personal' }, ['x', 'y']));
    expect(result.current.phase).toBe('ready');
    expect(result.current.results.map((r) => [r.key, r.status])).toEqual([
      ['x', 'imported'],
      ['y', 'imported'],
    ]);
    // Everything is in the space: the staging is released.
    expect(mocks.discardImportStaging).toHaveBeenCalledWith({ stagingId: 'stage-cloud' });
    // Collected rows are not collected twice.
    await act(() => result.current.collectRows({ workspaceId: 'w1', workspaceType: 'personal' }, ['x']));
    expect(onImport).toHaveBeenCalledTimes(1);
  });

  it('ends ready with the reason when the recognition cannot reach the network, and with none when it found nothing', async () => {
    mocks.ocrExtractText.mockResolvedValue({ language: 'en', lines: [] });
    mocks.resolveImportSources.mockResolvedValue({ sources: [], warnings: [] });
    mocks.recognizeScreenshots.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    mocks.getSkillCatalog.mockResolvedValue([]);
    const { result } = setup();
    act(() => result.current.beginCaptureTask());
    await act(() => result.current.recognizeCaptureItem(screenshot(), null));
    expect([result.current.phase, result.current.rows, result.current.recognitionError]).toEqual([
      'ready',
      [],
      '无法连接云端服务，请检查网络后重试。',
    ]);

    mocks.recognizeScreenshots.mockResolvedValueOnce({ candidates: [], warnings: [] });
    act(() => result.current.beginCaptureTask());
    await act(() => result.current.recognizeCaptureItem(screenshot(), null));
    expect([result.current.phase, result.current.rows, result.current.recognitionError]).toEqual(['ready', [], null]);
  });

  it('signed out, reads the device only and ends ready with nothing found', async () => {
    mocks.ocrExtractText.mockResolvedValue({ language: 'en', lines: [] });
    mocks.resolveImportSources.mockResolvedValue({ sources: [], warnings: [] });
    const { result } = renderHook(() =>
      useSkillImportFlow({
        missingSourceMessage: 'no source',
        noImportableSkillMessage: 'nothing importable',
        spaceUnavailableMessage: 'space not ready',
        ocrUsedNotice: 'local',
        ocrFallbackNotice: 'fell back',
        cloudEnabled: false,
        folderLabel: 'Folder',
        defaultSpaceKey: 'personal',
        resolveTarget: () => null,
        onImport: vi.fn(),
      }),
    );
    act(() => result.current.beginCaptureTask());
    await act(() => result.current.recognizeCaptureItem(screenshot(), null));
    expect(mocks.recognizeScreenshots).not.toHaveBeenCalled();
    expect([result.current.phase, result.current.rows, result.current.error]).toEqual(['ready', [], null]);
  });
});
