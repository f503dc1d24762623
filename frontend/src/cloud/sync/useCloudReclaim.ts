// The reclaim as a hook of the cloud provider: scans whenever the user's workspaces and their sync
// index are known, and tells the user what was linked and what is left to choose.

import { useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { confirmLibraryCloudClaims, reconcileLibraryCloudClaims } from '../../bridge';
import { useErrorPrompt } from '../errors/useErrorPrompt';
import { useTranslation } from '../../i18n';
import { useToast } from '../../ui';
import { listSkillVersions } from '../client/endpoints';
import type { WorkspaceRecord } from '../../stores';
import { CloudReclaim, EMPTY_RECLAIM, type ReclaimState } from './reclaim';
import type { SyncIndexItem } from './syncIndex';

export interface CloudReclaimHandle extends ReclaimState {
  confirmSelected: (relPaths: ReadonlySet<string>) => Promise<void>;
  dismiss: () => void;
  syncNow: () => void;
}

export function useCloudReclaim(
  ownerUserId: string | null,
  workspaces: readonly WorkspaceRecord[],
  items: readonly SyncIndexItem[],
  ready: boolean,
  onRecovered: (ownerUserId: string) => void,
): CloudReclaimHandle {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const [state, setState] = useState<ReclaimState>(EMPTY_RECLAIM);

  const [reclaim] = useState(
    () =>
      new CloudReclaim({
        reconcile: (owner, list) => reconcileLibraryCloudClaims({ ownerUserId: owner, workspaces: list }),
        confirm: (owner, decisions) => confirmLibraryCloudClaims({ ownerUserId: owner, decisions }),
        listVersions: listSkillVersions,
        onRecovered,
        claimedToast: () => undefined,
        summaryToast: () => undefined,
        failure: () => undefined,
        publish: setState,
      }),
  );
  useLayoutEffect(() => {
    reclaim.setNotices({
      onRecovered,
      claimedToast: (count) => showToast(t('deviceSkills.cloudReclaimSuccess', { count }), 'success'),
      summaryToast: (conflicts, errors) => showToast(t('deviceSkills.cloudReclaimSummary', { conflicts, errors }), 'warning'),
      failure: (error, flow) => void showErrorPrompt(error, t('deviceSkills.cloudReclaimFailed'), { flow }),
    });
  });

  useEffect(() => {
    reclaim.update({ ownerUserId, workspaces, items, ready });
  }, [reclaim, ownerUserId, workspaces, items, ready]);

  useEffect(() => () => reclaim.reset(), [reclaim]);

  // The actions keep their identity for the life of the host, so effects may depend on them.
  const actions = useMemo(
    () => ({
      confirmSelected: (relPaths: ReadonlySet<string>) => reclaim.confirmSelected(relPaths),
      dismiss: () => reclaim.dismiss(),
      syncNow: () => reclaim.syncNow(),
    }),
    [reclaim],
  );
  return useMemo(() => ({ ...state, ...actions }), [state, actions]);
}
