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
import { cloudApi, type CatalogEntry } from '../../cloud';
import type { RecognizedCandidate } from '../../cloud/client/endpoints';
import { useTranslation } from '../../i18n';
import {
  automaticSelection,
  buildRows,
  importSourceKey,
  importSourceLabel,
  isChoosable,
  selectionSignature,
  type ImportChannel,
  type ImportRow,
  type ImportTarget,
  type ResultEntry,
  type ResultStatus,
  type SourceFailure,
  type UnresolvedCandidate,
  type UploadSourceRecord,
} from './model';
import { recognizeImagesLocally, resolveCandidateSources } from './recognition';

export type ImportTab = 'image' | 'folder';
export type ImportPhase = 'input' | 'resolving' | 'recognizing' | 'ready' | 'result';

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

export interface ItemOutcome {
  key: string;
  status: Exclude<ResultStatus, 'waiting'>;
  message?: string;
}

export interface ImportHandlerAnswer {
  items: ItemOutcome[];
  successCount: number;
  failedCount: number;
  pendingCount: number;
  successKeys: string[];
  failedKeys: string[];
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

interface FlowState {
  open: boolean;
  tab: ImportTab;
  phase: ImportPhase;
  error: string | null;
  warnings: string[];
  staged: StagedImportSource[];
  failures: SourceFailure[];
  unresolved: UnresolvedCandidate[];
  evidence: Map<string, string>;
  selectedKeys: Set<string>;
  importedKeys: Set<string>;
  spaceKey: string;
  submitting: boolean;
  results: ResultEntry[];
  catalog: CatalogEntry[] | null;
  catalogLoading: boolean;
  catalogError: string | null;
  channel: ImportChannel | null;
  // Why a capture's recognition stopped (the capture path has no error of its own): an empty
  // result then says it failed rather than that nothing was there.
  recognitionError: string | null;
}

const cleared = (): Partial<FlowState> => ({
  warnings: [],
  staged: [],
  failures: [],
  unresolved: [],
  evidence: new Map(),
  selectedKeys: new Set(),
  importedKeys: new Set(),
  results: [],
  catalog: null,
  catalogLoading: false,
  catalogError: null,
  channel: null,
  recognitionError: null,
});

function initialState(spaceKey: string): FlowState {
  return { open: false, tab: 'image', phase: 'input', error: null, spaceKey, submitting: false, ...cleared() } as FlowState;
}

const dedupe = (texts: readonly string[]) => [...new Set(texts)];

const mergeOutcome = (entries: ResultEntry[], outcome: ItemOutcome, onlyOpen: boolean) =>
  entries.map((e) =>
    e.key === outcome.key && (!onlyOpen || e.status === 'waiting' || e.status === 'failed')
      ? { ...e, status: outcome.status, message: outcome.message }
      : e,
  );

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

// First come, first served: at most `size` of the given tasks run at once.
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

  const [state, setState] = useState<FlowState>(() => initialState(inputs.defaultSpaceKey));
  const stateRef = useRef<FlowState>(state);
  const generation = useRef(0);
  const held = useRef(new Set<string>());
  const submittingRef = useRef(false);
  const memory = useRef<{ signature: string | null; seen: Set<string> }>({ signature: null, seen: new Set() });
  const catalogSeq = useRef(0);

  const patch = useCallback((change: Partial<FlowState> | ((s: FlowState) => Partial<FlowState>)) => {
    const next = { ...stateRef.current, ...(typeof change === 'function' ? change(stateRef.current) : change) };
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

  const startTask = useCallback(() => {
    if (!submittingRef.current) discardHeld();
    forgetMemory();
    catalogSeq.current += 1;
    patch(cleared());
  }, [discardHeld, patch]);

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
      patch({ phase: 'resolving' });
      const outcome = await fetchAll(sources, gen);
      if (!outcome) return;
      const { staged, failures } = outcome;
      if (staged.length === 0) {
        patch({ staged, failures, evidence, phase: 'input', error: failures[0]?.message ?? inputsRef.current.missingSourceMessage });
      } else {
        patch({ staged, failures, evidence, phase: 'ready' });
      }
    },
    [fetchAll, patch],
  );

  const resolveText = useCallback(
    async (text: string) => {
      const trimmed = text.trim();
      if (trimmed === '' || submittingRef.current) return;
      const gen = newGeneration();
      startTask();
      patch({ channel: 'link', error: null, phase: 'resolving' });
      try {
        const answer = await resolveImportSources({ input: { text: trimmed } });
        if (gen !== generation.current) return;
        patch({ warnings: answer.warnings });
        if (answer.sources.length === 0) {
          patch({ phase: 'input', error: answer.warnings[0] ?? inputsRef.current.missingSourceMessage });
          return;
        }
        await fetchSources(answer.sources, new Map(), gen);
      } catch (error) {
        if (gen === generation.current) patch({ phase: 'input', error: errorText(error) });
      }
    },
    [errorText, fetchSources, patch, startTask],
  );

  const importFolders = useCallback(
    async (paths: readonly string[]) => {
      const unique = dedupe(paths.map((p) => p.trim()).filter((p) => p !== ''));
      if (unique.length === 0 || submittingRef.current) return;
      const gen = newGeneration();
      startTask();
      patch({ error: null });
      try {
        await fetchSources(
          unique.map((path) => ({ kind: 'folder', path })),
          new Map(),
          gen,
        );
      } catch (error) {
        if (gen === generation.current) patch({ phase: 'input', error: errorText(error) });
      }
    },
    [errorText, fetchSources, patch, startTask],
  );

  const recognizeImages = useCallback(
    async (files: readonly File[]) => {
      if (files.length === 0 || submittingRef.current) return;
      const gen = newGeneration();
      startTask();
      patch({ channel: 'screenshot', error: null, phase: 'recognizing' });
      const local = await recognizeImagesLocally(files).catch(() => null);
      if (gen !== generation.current) return;
      const current = inputsRef.current;
      if (local && local.sources.length > 0) {
        patch({ warnings: [current.ocrUsedNotice] });
        await fetchSources(local.sources, local.evidence, gen);
        return;
      }
      try {
        const { candidates, warnings } = await cloudApi.recognizeScreenshots(files);
        if (gen !== generation.current) return;
        patch({ warnings: dedupe(local ? [current.ocrFallbackNotice, ...warnings] : warnings) });
        const answers = await Promise.all(candidates.map((candidate) => resolveCandidateSources(candidate)));
        if (gen !== generation.current) return;
        const unresolved: UnresolvedCandidate[] = [];
        const sources = new Map<string, ImportSourceRef>();
        const evidence = new Map<string, string>();
        const found = { unresolved, sources, evidence };
        candidates.forEach((candidate, index) => collectCandidate(found, candidate, answers[index]!.sources, current.missingSourceMessage));
        patch({ unresolved });
        if (sources.size === 0) {
          patch({ phase: 'ready', error: current.noImportableSkillMessage });
          return;
        }
        await fetchSources([...sources.values()], evidence, gen);
      } catch (error) {
        if (gen === generation.current) patch({ phase: 'input', error: errorText(error) });
      }
    },
    [errorText, fetchSources, patch, startTask],
  );

  const retrySource = useCallback(
    async (source: ImportSourceRef) => {
      if (submittingRef.current) return;
      const gen = newGeneration();
      const hadStaged = stateRef.current.staged.length > 0;
      patch({ phase: 'resolving', error: null });
      const key = importSourceKey(source);
      try {
        const staged = await fetchImportSource({ source });
        if (gen !== generation.current) {
          void discardImportStaging({ stagingId: staged.stagingId }).catch(() => undefined);
          return;
        }
        if (staged.stagingId) held.current.add(staged.stagingId);
        patch((s) => ({
          staged: [...s.staged, staged],
          failures: s.failures.filter((f) => importSourceKey(f.source) !== key),
          phase: 'ready',
        }));
      } catch (error) {
        if (gen !== generation.current) return;
        const message = errorText(error);
        patch((s) => ({
          failures: s.failures.map((f) => (importSourceKey(f.source) === key ? { ...f, message } : f)),
          ...(hadStaged ? { phase: 'ready' as const } : { phase: 'input' as const, error: message }),
        }));
      }
    },
    [errorText, patch],
  );

  const retryUnresolved = useCallback(
    async (index: number, text: string) => {
      const trimmed = text.trim();
      if (trimmed === '' || submittingRef.current) return;
      const gen = newGeneration();
      patch({ phase: 'resolving', error: null });
      try {
        const answer = await resolveImportSources({ input: { text: trimmed } });
        if (gen !== generation.current) return;
        if (answer.sources.length === 0) {
          const reason = inputsRef.current.missingSourceMessage;
          patch((s) => ({ unresolved: s.unresolved.map((u, i) => (i === index ? { ...u, reason } : u)), phase: 'ready' }));
          return;
        }
        const outcome = await fetchAll(answer.sources, gen);
        if (!outcome) return;
        patch((s) => ({
          staged: [...s.staged, ...outcome.staged],
          failures: [...s.failures, ...outcome.failures],
          unresolved: s.unresolved.filter((_, i) => i !== index),
          phase: 'ready',
        }));
      } catch (error) {
        if (gen === generation.current) patch({ phase: 'ready', error: errorText(error) });
      }
    },
    [errorText, fetchAll, patch],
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
    startTask();
    patch({ error: null, phase: 'recognizing' });
  }, [patch, startTask]);

  const discardTask = useCallback(() => {
    newGeneration();
    captureTask.current.abort?.abort();
    captureTask.current = { abort: null, cache: new Map() };
    startTask();
    patch({ error: null, phase: 'input' });
  }, [patch, startTask]);

  const recognizeCaptureItem = useCallback(
    async (prepared: File, captured: File | null) => {
      const gen = generation.current;
      const current = inputsRef.current;
      const live = () => gen === generation.current;
      patch({ channel: 'screenshot' });
      const sources = new Map<string, ImportSourceRef>();
      const evidence = new Map<string, string>();
      const unresolved: UnresolvedCandidate[] = [];
      const fetched = new Set<string>();
      let cloudRan = false;

      const addUnresolved = () =>
        patch((s) => {
          const names = new Set(s.unresolved.map((u) => u.name));
          const added = unresolved.filter((u) => !names.has(u.name) && (names.add(u.name), true));
          return added.length > 0 ? { unresolved: [...s.unresolved, ...added] } : {};
        });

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
        patch((s) => {
          const known = new Set(s.failures.map((f) => importSourceKey(f.source)));
          return { failures: [...s.failures, ...failures.filter((f) => !known.has(importSourceKey(f.source)))] };
        });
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
          patch({ phase: 'ready' });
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
          patch({ phase: 'ready' });
          return;
        }
        patch((s) => {
          const known = new Set(s.staged.map((x) => importSourceKey(x.source)));
          const added = staged.filter((x) => !known.has(importSourceKey(x.source)));
          for (const x of added) if (x.stagingId) held.current.add(x.stagingId);
          return { staged: [...s.staged, ...added], evidence: new Map([...s.evidence, ...evidence]), phase: 'ready' };
        });
      } catch (failure) {
        if (live()) patch({ phase: 'ready', recognitionError: errorText(failure) });
      }
    },
    [errorText, patch],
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
      patch({ catalog: [], catalogLoading: false, catalogError: null });
      return;
    }
    if (targetId === null) {
      patch({ catalog: null, catalogLoading: false, catalogError: inputsRef.current.spaceUnavailableMessage });
      return;
    }
    patch({ catalogLoading: true, catalogError: null });
    cloudApi.getSkillCatalog(targetId).then(
      (catalog) => seq === catalogSeq.current && patch({ catalog, catalogLoading: false }),
      (error: unknown) => seq === catalogSeq.current && patch({ catalog: null, catalogLoading: false, catalogError: errorText(error) }),
    );
  }, [phase, spaceKey, cloudEnabled, targetId, errorText, patch]);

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
    patch({ selectedKeys: selected });
  }, [phase, state.catalog, state.catalogLoading, state.staged, rows, cloudEnabled, spaceKey, patch]);

  const openDialog = useCallback(() => patch({ spaceKey: inputsRef.current.defaultSpaceKey, open: true }), [patch]);

  const clearTask = useCallback(() => {
    newGeneration();
    discardHeld();
    forgetMemory();
    catalogSeq.current += 1;
  }, [discardHeld]);

  const close = useCallback(() => {
    if (submittingRef.current) return;
    clearTask();
    patch({ ...cleared(), open: false, tab: 'image', phase: 'input', error: null, spaceKey: inputsRef.current.defaultSpaceKey });
  }, [clearTask, patch]);

  const reset = useCallback(() => {
    if (submittingRef.current) return;
    clearTask();
    patch({ ...cleared(), phase: 'input', error: null });
  }, [clearTask, patch]);

  const setTab = useCallback((tab: ImportTab) => patch({ tab, error: null }), [patch]);

  const setSpaceKey = useCallback(
    (key: string) => {
      if (submittingRef.current || key === stateRef.current.spaceKey) return;
      forgetMemory();
      patch({ catalog: null, catalogLoading: inputsRef.current.cloudEnabled, catalogError: null, selectedKeys: new Set(), spaceKey: key });
    },
    [patch],
  );

  const toggleSkill = useCallback(
    (key: string, on: boolean) =>
      patch((s) => {
        const selectedKeys = new Set(s.selectedKeys);
        if (on) selectedKeys.add(key);
        else selectedKeys.delete(key);
        return { selectedKeys };
      }),
    [patch],
  );

  const selectAll = useCallback(
    (on: boolean) => patch({ selectedKeys: on ? new Set(rowsRef.current.filter(isChoosable).map((r) => r.key)) : new Set() }),
    [patch],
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
      patch({ submitting: true, error: null, results });
      const onItemResult = (outcome: ItemOutcome) => {
        if (gen === generation.current) patch((st) => ({ results: mergeOutcome(st.results, outcome, false) }));
      };
      try {
        const answer = await current.onImport({
          skills: batch.map(importItem),
          target,
          onItemResult,
        });
        if (gen === generation.current) {
          patch((st) => {
            let merged = st.results;
            for (const item of answer.items) merged = mergeOutcome(merged, item, true);
            return {
              results: merged,
              importedKeys: new Set([...st.importedKeys, ...answer.successKeys]),
              selectedKeys: new Set(answer.failedKeys),
              phase: 'result',
            };
          });
          if (answer.failedKeys.length === 0) discardHeld();
        }
      } catch (error) {
        if (gen === generation.current) {
          const message = errorText(error);
          patch((st) => ({
            error: message,
            results: st.results.map((r) => (r.status === 'waiting' ? { ...r, status: 'failed', message } : r)),
            selectedKeys: batchKeys,
            phase: 'result',
          }));
        }
      } finally {
        submittingRef.current = false;
        patch({ submitting: false });
      }
    },
    [discardHeld, errorText, patch],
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
      patch({ submitting: true, error: null, results: [...existing, ...fresh] });
      const onItemResult = (outcome: ItemOutcome) => {
        if (gen === generation.current) patch((st) => ({ results: mergeOutcome(st.results, outcome, false) }));
      };
      try {
        const answer = await current.onImport({ skills: batch.map(importItem), target, onItemResult });
        if (gen === generation.current) {
          let results = stateRef.current.results;
          for (const item of answer.items) results = mergeOutcome(results, item, true);
          patch({ results });
          const done = new Map(results.map((r) => [r.key, r.status]));
          const allSettled = rowsRef.current.every((row) => !isChoosable(row) || done.get(row.key) === 'imported' || done.get(row.key) === 'pending');
          if (allSettled) discardHeld();
        }
      } catch (error) {
        if (gen === generation.current) {
          const message = errorText(error);
          patch((st) => ({ results: st.results.map((r) => (r.status === 'waiting' ? { ...r, status: 'failed', message } : r)) }));
        }
      } finally {
        submittingRef.current = false;
        patch({ submitting: false });
      }
    },
    [discardHeld, errorText, patch],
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
