// The hooks that drive an install from a page: the install dialog of the space pages and the
// add-skill flow of the device skills page. One install runs per hook at a time.

import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { CloudWorkspaceType } from '../../bridge';
import type { CatalogEntry } from '../client/records';
import { installCloudSkill, listingOf, type InstallResult, type InstallTarget } from './install';
import { conflictOf, installedTargetKeys, outcomeOf, type InstallConflict, type InstallOutcome } from './outcomes';

export interface InstallHookOptions {
  ownerUserId: string | null;
  deviceName: string;
  // Text of the failure when nobody is signed in.
  unavailableText: string;
  rescan: () => Promise<void> | void;
  refresh: () => Promise<void> | void;
  onOutcome: (outcome: InstallOutcome) => void;
}

async function afterSuccess(options: InstallHookOptions) {
  await Promise.resolve(options.rescan()).catch(() => undefined);
  await Promise.resolve(options.refresh()).catch(() => undefined);
}

interface GuardedInstall {
  record: CatalogEntry;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  targets: InstallTarget[];
  confirmOverwrite?: boolean;
  // True when the results need the user again before anything else is done with them.
  interrupt?: (results: InstallResult[]) => boolean;
  // True when the hook handles this failure itself.
  takeError?: (error: unknown) => boolean;
  settled?: (outcome: InstallOutcome) => void;
}

// One guarded install at a time: the owner check, the running flag, the install itself, the
// rescan and refresh after a success, and the outcome.
function useGuardedInstall(latest: RefObject<InstallHookOptions>) {
  const [installingId, setInstallingId] = useState<string | null>(null);
  const running = useRef(false);

  const run = useCallback(
    async (request: GuardedInstall) => {
      const o = latest.current;
      const { record } = request;
      if (!record.latestVersion || running.current) return;
      if (!o.ownerUserId) {
        o.onOutcome({ kind: 'error', record, error: new Error(o.unavailableText) });
        return;
      }
      running.current = true;
      setInstallingId(record.skill.id);
      try {
        const results = await installCloudSkill({
          ownerUserId: o.ownerUserId,
          workspaceId: request.workspaceId,
          workspaceType: request.workspaceType,
          skillId: record.skill.id,
          skillSlug: record.skill.slug,
          version: record.latestVersion,
          targets: request.targets,
          deviceName: o.deviceName,
          confirmOverwrite: request.confirmOverwrite,
          listing: listingOf(record.skill, record.latestVersion),
        });
        if (request.interrupt?.(results)) return;
        if (results.some((r) => r.success)) await afterSuccess(o);
        const outcome = outcomeOf(record, results);
        o.onOutcome(outcome);
        request.settled?.(outcome);
      } catch (error) {
        if (!request.takeError?.(error)) o.onOutcome({ kind: 'error', record, error });
      } finally {
        running.current = false;
        setInstallingId(null);
      }
    },
    [latest],
  );

  return { run, installingId, running };
}

export interface InstallDialogOptions extends InstallHookOptions {
  workspaceId: string | null;
  workspaceType: CloudWorkspaceType | null;
  targets: InstallTarget[];
  visibleWorkspaceIds: string[] | null;
}

export function useInstallDialog(options: InstallDialogOptions) {
  const [pendingInstall, setPending] = useState<CatalogEntry | null>(null);
  const [selectedTargetKeys, setSelected] = useState<string[]>([]);
  const [installedKeys, setInstalledKeys] = useState<string[]>([]);
  const [pendingConflict, setPendingConflict] = useState<InstallConflict | null>(null);
  const openTicket = useRef(0);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });
  const { run, installingId, running } = useGuardedInstall(latest);

  const open = useCallback((record: CatalogEntry) => {
    const mine = ++openTicket.current;
    setPending(record);
    setSelected([]);
    setInstalledKeys([]);
    setPendingConflict(null);
    const { ownerUserId, visibleWorkspaceIds, targets } = latest.current;
    installedTargetKeys(record.skill.id, ownerUserId, visibleWorkspaceIds, targets)
      .then((keys) => {
        if (mine === openTicket.current) setInstalledKeys(keys);
      })
      .catch(() => undefined);
  }, []);

  const toggleTarget = useCallback(
    (key: string, selected: boolean) => {
      if (installedKeys.includes(key)) return;
      setSelected((keys) => (selected ? (keys.includes(key) ? keys : [...keys, key]) : keys.filter((k) => k !== key)));
    },
    [installedKeys],
  );

  const reset = useCallback(() => {
    openTicket.current += 1;
    setPending(null);
    setSelected([]);
    setInstalledKeys([]);
    setPendingConflict(null);
  }, []);

  const close = useCallback(() => {
    if (!running.current) reset();
  }, [reset, running]);

  const confirm = useCallback(
    async (confirmOverwrite = false) => {
      const o = latest.current;
      const record = pendingInstall;
      const targets = o.targets.filter((t) => selectedTargetKeys.includes(t.key) && !installedKeys.includes(t.key));
      if (!record || !o.workspaceId || !o.workspaceType || targets.length === 0) return;
      await run({
        record,
        workspaceId: o.workspaceId,
        workspaceType: o.workspaceType,
        targets,
        confirmOverwrite,
        interrupt: (results) => {
          const conflicts = confirmOverwrite ? [] : results.flatMap((r) => (r.success ? [] : [conflictOf(r.error?.message)]));
          // Local edits are the graver question: confirming it discards them for every install.
          const conflict = conflicts.includes('local-changes') ? 'local-changes' : conflicts.includes('name') ? 'name' : null;
          setPendingConflict(conflict);
          return conflict !== null;
        },
        takeError: (error) => {
          const conflict = confirmOverwrite || !(error instanceof Error) ? null : conflictOf(error.message);
          if (!conflict) return false;
          setPendingConflict(conflict);
          return true;
        },
        settled: (outcome) => {
          if (outcome.kind !== 'error') reset();
        },
      });
    },
    [pendingInstall, selectedTargetKeys, installedKeys, reset, run],
  );

  const dismissConflict = useCallback(() => {
    if (!running.current) setPendingConflict(null);
  }, [running]);

  return {
    open,
    toggleTarget,
    close,
    reset,
    confirm,
    dismissConflict,
    pendingInstall,
    selectedTargetKeys,
    installedTargetKeys: installedKeys,
    installingId,
    pendingConflict,
  };
}

export interface AddSkillRequest {
  record: CatalogEntry;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  targets: InstallTarget[];
}

export function useAddSkill(options: InstallHookOptions) {
  const [pendingChoice, setPendingChoice] = useState<AddSkillRequest | null>(null);
  const [selectedTargetKeys, setSelected] = useState<string[]>([]);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });
  const { run, installingId, running } = useGuardedInstall(latest);

  const install = useCallback(
    (request: AddSkillRequest, targets: InstallTarget[]) => run({ ...request, targets, settled: () => setPendingChoice(null) }),
    [run],
  );

  const requestAdd = useCallback(
    (request: AddSkillRequest) => {
      if (running.current || pendingChoice) return;
      if (request.targets.length === 0) {
        latest.current.onOutcome({ kind: 'no-targets', record: request.record });
        return;
      }
      if (request.targets.length === 1) {
        void install(request, request.targets);
        return;
      }
      setSelected([request.targets[0]!.key]);
      setPendingChoice(request);
    },
    [pendingChoice, install, running],
  );

  const toggleTarget = useCallback((key: string, selected: boolean) => {
    setSelected((keys) => (selected ? (keys.includes(key) ? keys : [...keys, key]) : keys.filter((k) => k !== key)));
  }, []);

  const cancelChoice = useCallback(() => {
    if (!running.current) setPendingChoice(null);
  }, [running]);

  const confirmChoice = useCallback(async () => {
    if (!pendingChoice) return;
    const targets = pendingChoice.targets.filter((t) => selectedTargetKeys.includes(t.key));
    if (targets.length === 0) return;
    await install(pendingChoice, targets);
  }, [pendingChoice, selectedTargetKeys, install]);

  return { requestAdd, toggleTarget, cancelChoice, confirmChoice, installingId, pendingChoice, selectedTargetKeys };
}
