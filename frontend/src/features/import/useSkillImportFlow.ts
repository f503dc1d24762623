// The one state machine behind the import surfaces: sources in, staged skills checked against the
// chosen space, the chosen ones handed to the upload handler. Every task raises a generation
// number; an answer that arrives under a newer generation is dropped and its staging discarded,
// so a slow fetch of an abandoned task can neither show up nor leak a staging folder.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  discardImportStaging,
  fetchImportSource,
  resolveImportSources,
  sanitizedFailureText,
  type ImportSourceRef,
  type StagedImportSource,
} from '../../bridge';
import { cloudApi } from '../../cloud';
import type { RecognizedCandidate } from '../../cloud/client/endpoints';
import { useTranslation } from '../../i18n';
import {
  automaticSelection,
  buildRows,
  importFlowReducer,
  importSourceKey,
  importSourceLabel,
  initialImportFlowState,
  isChoosable,
  selectionSignature,
  unseenStaged,
  type ImportChannel,
  type ImportFlowEvent,
  type ImportFlowState,
  type ImportHandlerAnswer,
  type ImportPhase,
  type ImportRow,
  type ImportTab,
  type ImportTarget,
  type ItemOutcome,
  type ResultEntry,
  type SourceFailure,
  type UnresolvedCandidate,
  type UploadSourceRecord,
} from './model';
import { recognizeImagesLocally, resolveCandidateSources } from './recognition';

export interface ImportItem {
  key: string;
  name: string;
  description: string;
  version: string | null;
  absPath: string;
  contentHash: string | null;
  source: UploadSourceRecord | null;
  cloudSkillId: string | null;
}

export type ImportHandler = (request: {
  skills: ImportItem[];
  target: ImportTarget;
  onItemResult: (outcome: ItemOutcome) => void;
}) => Promise<ImportHandlerAnswer>;

export interface ImportFlowInputs {
  missingSourceMessage: string;
  noImportableSkillMessage: string;
  spaceUnavailableMessage: string;
  ocrUsedNotice: string;
  ocrFallbackNotice: string;
  cloudEnabled: boolean;
  folderLabel: string;
  defaultSpaceKey: string;
  resolveTarget: (spaceKey: string) => ImportTarget | null;
  onImport: ImportHandler;
}

const dedupe = (texts: readonly string[]) => [...new Set(texts)];

const importItem = (r: ImportRow): ImportItem => ({
  key: r.key,
  name: r.name,
  description: r.description,
  version: r.version,
  absPath: r.absPath,
  contentHash: r.contentHash,
  source: r.source,
  cloudSkillId: r.cloudSkillId,
});

interface CollectedCandidates {
  unresolved: UnresolvedCandidate[];
  sources: Map<string, ImportSourceRef>;
  evidence: Map<string, string>;
}

// A cloud candidate whose link and command resolve to nothing is kept for the user to correct;
// otherwise its sources join the map (the first one of an identity wins) with its evidence.
function collectCandidate(
  into: CollectedCandidates,
  candidate: RecognizedCandidate,
  found: readonly ImportSourceRef[],
  missingSourceMessage: string,
) {
  if (found.length === 0) {
    into.unresolved.push({
      name: candidate.name,
      reason: missingSourceMessage,
      installCommand: candidate.installCommand,
      sourceUrl: candidate.sourceUrl,
      evidence: candidate.evidence,
    });
    return;
  }
  for (const source of found) {
    const key = importSourceKey(source);
    if (!into.sources.has(key)) into.sources.set(key, source);
    if (candidate.evidence && !into.evidence.has(key)) into.evidence.set(key, candidate.evidence);
  }
}

// First come, first served: at most `size` of the given tasks run at once.
function limiter(size: number) {
  let running = 0;
  const queue: Array<() => void> = [];
  return async <T>(task: () => Promise<T>): Promise<T> => {
    if (running >= size) await new Promise<void>((resolve) => queue.push(resolve));
    running += 1;
    try {
      return await task();
    } finally {
      running -= 1;
      queue.shift()?.();
    }
  };
}

export function useSkillImportFlow(inputs: ImportFlowInputs) {
  const { t } = useTranslation();
  const inputsRef = useRef(inputs);
  useLayoutEffect(() => {
    inputsRef.current = inputs;
  });

  const [state, setState] = useState<ImportFlowState>(() => initialImportFlowState(inputs.defaultSpaceKey));
  const stateRef = useRef<ImportFlowState>(state);
  const generation = useRef(0);
  const held = useRef(new Set<string>());
  const submittingRef = useRef(false);
  const memory = useRef<{ signature: string | null; seen: Set<string> }>({ signature: null, seen: new Set() });
  const catalogSeq = useRef(0);

  // Each transition applies at once, so what runs next in the same task reads the state it left.
  const dispatch = useCallback((event: ImportFlowEvent) => {
    const next = importFlowReducer(stateRef.current, event);
    stateRef.current = next;
    setState(next);
  }, []);

  const errorText = useCallback((error: unknown) => sanitizedFailureText(error, t('deviceSkills.importUploadFailed'), t), [t]);

  const discardHeld = useCallback(() => {
    for (const id of held.current) void discardImportStaging({ stagingId: id }).catch(() => undefined);
    held.current = new Set();
  }, []);

  const newGeneration = () => ++generation.current;
  const forgetMemory = () => {
    memory.current = { signature: null, seen: new Set() };
  };

  const startTask = useCallback(
    (channel: ImportChannel | null, phase: ImportPhase | null) => {
      if (!submittingRef.current) discardHeld();
      forgetMemory();
      catalogSeq.current += 1;
      dispatch({ type: 'taskStarted', channel, phase });
    },
    [discardHeld, dispatch],
  );

  // Fetches every source at once; under a newer generation whatever was staged is discarded.
  const fetchAll = useCallback(
    async (sources: readonly ImportSourceRef[], gen: number) => {
      const settled = await Promise.allSettled(sources.map((source) => fetchImportSource({ source })));
      const staged: StagedImportSource[] = [];
      const failures: SourceFailure[] = [];
      settled.forEach((outcome, index) => {
        const source = sources[index]!;
        if (outcome.status === 'fulfilled') staged.push(outcome.value);
        else failures.push({ source, label: importSourceLabel(source, inputsRef.current.folderLabel), message: errorText(outcome.reason) });
      });
      if (gen !== generation.current) {
        for (const s of staged) void discardImportStaging({ stagingId: s.stagingId }).catch(() => undefined);
        return null;
      }
      for (const s of staged) if (s.stagingId) held.current.add(s.stagingId);
      return { staged, failures };
    },
    [errorText],
  );

  const fetchSources = useCallback(
    async (sources: readonly ImportSourceRef[], evidence: Map<string, string>, gen: number) => {
      dispatch({ type: 'fetching' });
      const outcome = await fetchAll(sources, gen);
      if (!outcome) return;
      dispatch({ type: 'sourcesFetched', ...outcome, evidence, missingSourceMessage: inputsRef.current.missingSourceMessage });
    },
    [fetchAll, dispatch],
  );

  const resolveText = useCallback(
    async (text: string) => {
      const trimmed = text.trim();
      if (trimmed === '' || submittingRef.current) return;
      const gen = newGeneration();
      startTask('link', 'resolving');
      try {
        const answer = await resolveImportSources({ input: { text: trimmed } });
        if (gen !== generation.current) return;
        dispatch({ type: 'warned', warnings: answer.warnings });
        if (answer.sources.length === 0) {
          dispatch({ type: 'failed', phase: 'input', error: answer.warnings[0] ?? inputsRef.current.missingSourceMessage });
          return;
        }
        await fetchSources(answer.sources, new Map(), gen);
      } catch (error) {
        if (gen === generation.current) dispatch({ type: 'failed', phase: 'input', error: errorText(error) });
      }
    },
    [errorText, fetchSources, dispatch, startTask],
  );

  const importFolders = useCallback(
    async (paths: readonly string[]) => {
      const unique = dedupe(paths.map((p) => p.trim()).filter((p) => p !== ''));
      if (unique.length === 0 || submittingRef.current) return;
      const gen = newGeneration();
      startTask(null, null);
      try {
        await fetchSources(
          unique.map((path) => ({ kind: 'folder', path })),
          new Map(),
          gen,
        );
      } catch (error) {
        if (gen === generation.current) dispatch({ type: 'failed', phase: 'input', error: errorText(error) });
      }
    },
    [errorText, fetchSources, dispatch, startTask],
  );

  const recognizeImages = useCallback(
    async (files: readonly File[]) => {
      if (files.length === 0 || submittingRef.current) return;
      const gen = newGeneration();
      startTask('screenshot', 'recognizing');
      const local = await recognizeImagesLocally(files).catch(() => null);
      if (gen !== generation.current) return;
      const current = inputsRef.current;
      if (local && local.sources.length > 0) {
        dispatch({ type: 'warned', warnings: [current.ocrUsedNotice] });
        await fetchSources(local.sources, local.evidence, gen);
        return;
      }
      try {
        const { candidates, warnings } = await cloudApi.recognizeScreenshots(files);
        if (gen !== generation.current) return;
        dispatch({ type: 'warned', warnings: dedupe(local ? [current.ocrFallbackNotice, ...warnings] : warnings) });
        const answers = await Promise.all(candidates.map((candidate) => resolveCandidateSources(candidate)));
        if (gen !== generation.current) return;
        const unresolved: UnresolvedCandidate[] = [];
        const sources = new Map<string, ImportSourceRef>();
        const evidence = new Map<string, string>();
        const found = { unresolved, sources, evidence };
        candidates.forEach((candidate, index) => collectCandidate(found, candidate, answers[index]!.sources, current.missingSourceMessage));
        dispatch({ type: 'unresolvedFound', unresolved });
        if (sources.size === 0) {
          dispatch({ type: 'failed', phase: 'ready', error: current.noImportableSkillMessage });
          return;
        }
        await fetchSources([...sources.values()], evidence, gen);
      } catch (error) {
        if (gen === generation.current) dispatch({ type: 'failed', phase: 'input', error: errorText(error) });
      }
    },
    [errorText, fetchSources, dispatch, startTask],
  );

  const retrySource = useCallback(
    async (source: ImportSourceRef) => {
      if (submittingRef.current) return;
      const gen = newGeneration();
      const hadStaged = stateRef.current.staged.length > 0;
      dispatch({ type: 'retrying' });
      const key = importSourceKey(source);
      try {
        const staged = await fetchImportSource({ source });
        if (gen !== generation.current) {
          void discardImportStaging({ stagingId: staged.stagingId }).catch(() => undefined);
          return;
        }
        if (staged.stagingId) held.current.add(staged.stagingId);
        dispatch({ type: 'sourceRetried', key, staged });
      } catch (error) {
        if (gen !== generation.current) return;
        dispatch({ type: 'sourceRetryFailed', key, message: errorText(error), hadStaged });
      }
    },
    [errorText, dispatch],
  );

  const retryUnresolved = useCallback(
    async (index: number, text: string) => {
      const trimmed = text.trim();
      if (trimmed === '' || submittingRef.current) return;
      const gen = newGeneration();
      dispatch({ type: 'retrying' });
      try {
        const answer = await resolveImportSources({ input: { text: trimmed } });
        if (gen !== generation.current) return;
        if (answer.sources.length === 0) {
          dispatch({ type: 'unresolvedStillMissing', index, reason: inputsRef.current.missingSourceMessage });
          return;
        }
        const outcome = await fetchAll(answer.sources, gen);
        if (!outcome) return;
        dispatch({ type: 'unresolvedResolved', index, ...outcome });
      } catch (error) {
        if (gen === generation.current) dispatch({ type: 'failed', phase: 'ready', error: errorText(error) });
      }
    },
    [errorText, fetchAll, dispatch],
  );

  // The capture task's shared pieces: a cancel signal for its cloud recognition, a fetch cache
  // and the two limiters that keep one screenshot from flooding the service.
  const captureTask = useRef<{ abort: AbortController | null; cache: Map<string, Promise<StagedImportSource>> }>({ abort: null, cache: new Map() });
  const cloudLimit = useRef(limiter(2));
  const fetchLimit = useRef(limiter(3));

  const beginCaptureTask = useCallback(() => {
    newGeneration();
    captureTask.current.abort?.abort();
    captureTask.current = { abort: new AbortController(), cache: new Map() };
    startTask(null, 'recognizing');
  }, [startTask]);

  const discardTask = useCallback(() => {
    newGeneration();
    captureTask.current.abort?.abort();
    captureTask.current = { abort: null, cache: new Map() };
    startTask(null, 'input');
  }, [startTask]);

  const recognizeCaptureItem = useCallback(
    async (prepared: File, captured: File | null) => {
      const gen = generation.current;
      const current = inputsRef.current;
      const live = () => gen === generation.current;
      dispatch({ type: 'captureItemStarted' });
      const sources = new Map<string, ImportSourceRef>();
      const evidence = new Map<string, string>();
      const unresolved: UnresolvedCandidate[] = [];
      const fetched = new Set<string>();
      let cloudRan = false;

      const addUnresolved = () => dispatch({ type: 'unresolvedAdded', unresolved });

      const cloudStep = async () => {
        if (cloudRan || !current.cloudEnabled) return;
        cloudRan = true;
        const signal = captureTask.current.abort?.signal;
        const { candidates } = await cloudLimit.current(() => cloudApi.recognizeScreenshots([prepared], signal));
        for (const candidate of candidates) {
          if (!live()) return;
          const found = (await resolveCandidateSources(candidate)).sources;
          collectCandidate({ unresolved, sources, evidence }, candidate, found, current.missingSourceMessage);
        }
      };

      const fetchPending = async () => {
        const pending = [...sources.entries()].filter(([key]) => !fetched.has(key));
        for (const [key] of pending) fetched.add(key);
        const cache = captureTask.current.cache;
        const settled = await Promise.allSettled(
          pending.map(([key, source]) => {
            let running = cache.get(key);
            if (!running) {
              running = fetchLimit.current(() => fetchImportSource({ source }));
              cache.set(key, running);
              running.catch(() => cache.delete(key));
            }
            return running;
          }),
        );
        const staged: StagedImportSource[] = [];
        const failures: SourceFailure[] = [];
        settled.forEach((outcome, index) => {
          const source = pending[index]![1];
          if (outcome.status === 'fulfilled') staged.push(outcome.value);
          else failures.push({ source, label: importSourceLabel(source, current.folderLabel), message: errorText(outcome.reason) });
        });
        if (!live()) {
          for (const s of staged) void discardImportStaging({ stagingId: s.stagingId }).catch(() => undefined);
          return null;
        }
        dispatch({ type: 'failuresAdded', failures });
        return staged;
      };

      try {
        const local = await recognizeImagesLocally([captured ?? prepared]).catch(() => null);
        if (!live()) return;
        if (local) {
          for (const source of local.sources) {
            const key = importSourceKey(source);
            if (!sources.has(key)) sources.set(key, source);
          }
          for (const [key, text] of local.evidence) if (!evidence.has(key)) evidence.set(key, text);
        }
        if (sources.size === 0) await cloudStep();
        if (!live()) return;
        addUnresolved();
        if (sources.size === 0) {
          dispatch({ type: 'captureDone' });
          return;
        }
        let staged = await fetchPending();
        if (staged === null) return;
        if (staged.length === 0) {
          await cloudStep();
          if (!live()) return;
          addUnresolved();
          staged = await fetchPending();
          if (staged === null) return;
        }
        if (staged.length === 0) {
          dispatch({ type: 'captureDone' });
          return;
        }
        for (const x of unseenStaged(stateRef.current.staged, staged)) if (x.stagingId) held.current.add(x.stagingId);
        dispatch({ type: 'captureStaged', staged, evidence });
      } catch (failure) {
        if (live()) dispatch({ type: 'captureFailed', error: errorText(failure) });
      }
    },
    [errorText, dispatch],
  );

  // The catalogue of the chosen space decides each row's status.
  const { phase, spaceKey } = state;
  const { cloudEnabled } = inputs;
  // Keyed by the workspace the space resolves to, so a target that becomes resolvable (the
  // workspace list arrived) is looked up again, whatever function identity the host passes.
  const targetId = inputs.resolveTarget(spaceKey)?.workspaceId ?? null;
  useEffect(() => {
    if (phase !== 'ready') return;
    const seq = ++catalogSeq.current;
    if (!cloudEnabled) {
      dispatch({ type: 'catalogLoaded', catalog: [] });
      return;
    }
    if (targetId === null) {
      dispatch({ type: 'catalogFailed', error: inputsRef.current.spaceUnavailableMessage });
      return;
    }
    dispatch({ type: 'catalogLoading' });
    cloudApi.getSkillCatalog(targetId).then(
      (catalog) => seq === catalogSeq.current && dispatch({ type: 'catalogLoaded', catalog }),
      (error: unknown) => seq === catalogSeq.current && dispatch({ type: 'catalogFailed', error: errorText(error) }),
    );
  }, [phase, spaceKey, cloudEnabled, targetId, errorText, dispatch]);

  const rows = useMemo(
    () =>
      buildRows({
        staged: state.staged,
        catalog: state.catalog,
        importedKeys: state.importedKeys,
        evidence: state.evidence,
        channel: state.channel,
        folderLabel: inputs.folderLabel,
      }),
    [state.staged, state.catalog, state.importedKeys, state.evidence, state.channel, inputs.folderLabel],
  );
  const rowsRef = useRef(rows);
  useLayoutEffect(() => {
    rowsRef.current = rows;
  }, [rows]);

  useEffect(() => {
    if (phase !== 'ready' || state.catalog === null || state.catalogLoading) return;
    const signature = selectionSignature(cloudEnabled, spaceKey, state.staged);
    if (signature === memory.current.signature) return;
    const selected = automaticSelection(rows, stateRef.current.selectedKeys, memory.current.seen);
    memory.current = { signature, seen: new Set(rows.map((r) => r.key)) };
    dispatch({ type: 'selectionSet', keys: selected });
  }, [phase, state.catalog, state.catalogLoading, state.staged, rows, cloudEnabled, spaceKey, dispatch]);

  const openDialog = useCallback(() => dispatch({ type: 'opened', spaceKey: inputsRef.current.defaultSpaceKey }), [dispatch]);

  const clearTask = useCallback(() => {
    newGeneration();
    discardHeld();
    forgetMemory();
    catalogSeq.current += 1;
  }, [discardHeld]);

  const close = useCallback(() => {
    if (submittingRef.current) return;
    clearTask();
    dispatch({ type: 'closed', spaceKey: inputsRef.current.defaultSpaceKey });
  }, [clearTask, dispatch]);

  const reset = useCallback(() => {
    if (submittingRef.current) return;
    clearTask();
    dispatch({ type: 'reset' });
  }, [clearTask, dispatch]);

  const setTab = useCallback((tab: ImportTab) => dispatch({ type: 'tabChosen', tab }), [dispatch]);

  const setSpaceKey = useCallback(
    (key: string) => {
      if (submittingRef.current || key === stateRef.current.spaceKey) return;
      forgetMemory();
      dispatch({ type: 'spaceChosen', spaceKey: key, cloudEnabled: inputsRef.current.cloudEnabled });
    },
    [dispatch],
  );

  const toggleSkill = useCallback((key: string, on: boolean) => dispatch({ type: 'skillToggled', key, on }), [dispatch]);

  const selectAll = useCallback(
    (on: boolean) => dispatch({ type: 'selectionSet', keys: on ? rowsRef.current.filter(isChoosable).map((r) => r.key) : [] }),
    [dispatch],
  );

  const confirmImport = useCallback(
    async (target: ImportTarget) => {
      const s = stateRef.current;
      const current = inputsRef.current;
      if (submittingRef.current || (s.phase !== 'ready' && s.phase !== 'result')) return;
      if (s.selectedKeys.size === 0 || s.catalogLoading || s.catalogError !== null) return;
      if (current.cloudEnabled && s.catalog === null) return;
      const retry = s.phase === 'result';
      const failedKeys = new Set(s.results.filter((r) => r.status === 'failed').map((r) => r.key));
      const batch = rowsRef.current.filter((row) => isChoosable(row) && (retry ? failedKeys.has(row.key) : s.selectedKeys.has(row.key)));
      if (batch.length === 0) return;
      submittingRef.current = true;
      const gen = generation.current;
      const batchKeys = new Set(batch.map((r) => r.key));
      const results: ResultEntry[] = retry
        ? s.results.map((r) => (batchKeys.has(r.key) ? { key: r.key, name: r.name, status: 'waiting' } : r))
        : batch.map((r) => ({ key: r.key, name: r.name, status: 'waiting' }));
      dispatch({ type: 'submitted', results });
      const onItemResult = (outcome: ItemOutcome) => {
        if (gen === generation.current) dispatch({ type: 'itemSettled', outcome });
      };
      try {
        const answer = await current.onImport({
          skills: batch.map(importItem),
          target,
          onItemResult,
        });
        if (gen === generation.current) {
          dispatch({ type: 'importAnswered', answer });
          if (answer.failedKeys.length === 0) discardHeld();
        }
      } catch (error) {
        if (gen === generation.current) dispatch({ type: 'importFailed', message: errorText(error), batchKeys });
      } finally {
        submittingRef.current = false;
        dispatch({ type: 'submitDone' });
      }
    },
    [discardHeld, errorText, dispatch],
  );

  const collectRows = useCallback(
    async (target: ImportTarget, keys: readonly string[]) => {
      const s = stateRef.current;
      const current = inputsRef.current;
      if (submittingRef.current || s.phase !== 'ready' || s.catalogLoading || s.catalogError !== null) return;
      if ((current.cloudEnabled && s.catalog === null) || keys.length === 0) return;
      const settled = new Map(s.results.map((r) => [r.key, r.status]));
      const wanted = new Set(keys);
      const batch = rowsRef.current.filter(
        (row) => wanted.has(row.key) && isChoosable(row) && settled.get(row.key) !== 'imported' && settled.get(row.key) !== 'pending',
      );
      if (batch.length === 0) return;
      submittingRef.current = true;
      const gen = generation.current;
      const batchKeys = new Set(batch.map((r) => r.key));
      const existing = s.results.map((r) => (batchKeys.has(r.key) ? { key: r.key, name: r.name, status: 'waiting' as const } : r));
      const fresh = batch.filter((r) => !settled.has(r.key)).map((r) => ({ key: r.key, name: r.name, status: 'waiting' as const }));
      dispatch({ type: 'submitted', results: [...existing, ...fresh] });
      const onItemResult = (outcome: ItemOutcome) => {
        if (gen === generation.current) dispatch({ type: 'itemSettled', outcome });
      };
      try {
        const answer = await current.onImport({ skills: batch.map(importItem), target, onItemResult });
        if (gen === generation.current) {
          dispatch({ type: 'itemsAnswered', items: answer.items });
          const done = new Map(stateRef.current.results.map((r) => [r.key, r.status]));
          const allSettled = rowsRef.current.every((row) => !isChoosable(row) || done.get(row.key) === 'imported' || done.get(row.key) === 'pending');
          if (allSettled) discardHeld();
        }
      } catch (error) {
        if (gen === generation.current) dispatch({ type: 'waitingFailed', message: errorText(error) });
      } finally {
        submittingRef.current = false;
        dispatch({ type: 'submitDone' });
      }
    },
    [discardHeld, errorText, dispatch],
  );

  // Stagings must not outlive the page that holds them.
  useEffect(() => () => discardHeld(), [discardHeld]);

  return {
    open: state.open,
    tab: state.tab,
    phase: state.phase,
    error: state.error,
    warnings: state.warnings,
    rows,
    failures: state.failures,
    recognitionError: state.recognitionError,
    unresolved: state.unresolved,
    selectedKeys: state.selectedKeys,
    spaceKey: state.spaceKey,
    submitting: state.submitting,
    results: state.results,
    catalogLoading: state.catalogLoading,
    catalogError: state.catalogError,
    openDialog,
    close,
    reset,
    back: reset,
    setTab,
    setSpaceKey,
    resolveText,
    importFolders,
    recognizeImages,
    toggleSkill,
    selectAll,
    retrySource,
    retryUnresolved,
    confirmImport,
    beginCaptureTask,
    recognizeCaptureItem,
    discardTask,
    collectRows,
  };
}

export type SkillImportFlow = ReturnType<typeof useSkillImportFlow>;
