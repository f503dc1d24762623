// The hooks that drive an install from a page: the install dialog of the space pages and the
// add-skill flow of the device skills page. One install runs per hook at a time.

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { CloudWorkspaceType } from '../../bridge';
import type { CatalogEntry } from '../client/records';
import { installCloudSkill, listingOf, type InstallTarget } from './install';
import { COLLISION_PREFIX, installedTargetKeys, isCollision, outcomeOf, type InstallOutcome } from './outcomes';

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
  const [installingId, setInstallingId] = useState<string | null>(null);
  const [pendingConflict, setPendingConflict] = useState(false);
  const openTicket = useRef(0);
  const running = useRef(false);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  const open = useCallback((record: CatalogEntry) => {
    const mine = ++openTicket.current;
    setPending(record);
    setSelected([]);
    setInstalledKeys([]);
    setPendingConflict(false);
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
    setPendingConflict(false);
  }, []);

  const close = useCallback(() => {
    if (!running.current) reset();
  }, [reset]);

  const confirm = useCallback(
    async (confirmOverwrite = false) => {
      const o = latest.current;
      const record = pendingInstall;
      const targets = o.targets.filter((t) => selectedTargetKeys.includes(t.key) && !installedKeys.includes(t.key));
      if (!record || !record.latestVersion || !o.workspaceId || !o.workspaceType || targets.length === 0 || running.current) return;
      if (!o.ownerUserId) {
        o.onOutcome({ kind: 'error', record, error: new Error(o.unavailableText) });
        return;
      }
      running.current = true;
      setInstallingId(record.skill.id);
      try {
        const results = await installCloudSkill({
          ownerUserId: o.ownerUserId,
          workspaceId: o.workspaceId,
          workspaceType: o.workspaceType,
          skillId: record.skill.id,
          skillSlug: record.skill.slug,
          version: record.latestVersion,
          targets,
          deviceName: o.deviceName,
          confirmOverwrite,
          listing: listingOf(record.skill, record.latestVersion),
        });
        if (!confirmOverwrite && results.some((r) => !r.success && r.error?.message.startsWith(COLLISION_PREFIX))) {
          setPendingConflict(true);
          return;
        }
        setPendingConflict(false);
        if (results.some((r) => r.success)) await afterSuccess(o);
        const outcome = outcomeOf(record, results);
        o.onOutcome(outcome);
        if (outcome.kind !== 'error') reset();
      } catch (error) {
        if (!confirmOverwrite && isCollision(error)) setPendingConflict(true);
        else o.onOutcome({ kind: 'error', record, error });
      } finally {
        running.current = false;
        setInstallingId(null);
      }
    },
    [pendingInstall, selectedTargetKeys, installedKeys, reset],
  );

  const dismissConflict = useCallback(() => {
    if (!running.current) setPendingConflict(false);
  }, []);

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
  const [installingId, setInstallingId] = useState<string | null>(null);
  const running = useRef(false);
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  const install = useCallback(async (request: AddSkillRequest, targets: InstallTarget[]) => {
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
        targets,
        deviceName: o.deviceName,
        listing: listingOf(record.skill, record.latestVersion),
      });
      if (results.some((r) => r.success)) await afterSuccess(o);
      setPendingChoice(null);
      o.onOutcome(outcomeOf(record, results));
    } catch (error) {
      o.onOutcome({ kind: 'error', record, error });
    } finally {
      running.current = false;
      setInstallingId(null);
    }
  }, []);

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
    [pendingChoice, install],
  );

  const toggleTarget = useCallback((key: string, selected: boolean) => {
    setSelected((keys) => (selected ? (keys.includes(key) ? keys : [...keys, key]) : keys.filter((k) => k !== key)));
  }, []);

  const cancelChoice = useCallback(() => {
    if (!running.current) setPendingChoice(null);
  }, []);

  const confirmChoice = useCallback(async () => {
    if (!pendingChoice) return;
    const targets = pendingChoice.targets.filter((t) => selectedTargetKeys.includes(t.key));
    if (targets.length === 0) return;
    await install(pendingChoice, targets);
  }, [pendingChoice, selectedTargetKeys, install]);

  return { requestAdd, toggleTarget, cancelChoice, confirmChoice, installingId, pendingChoice, selectedTargetKeys };
}
