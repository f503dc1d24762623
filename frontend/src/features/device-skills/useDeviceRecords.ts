// The device page's records: the library's skills and the scanned ones, compared with the cloud
// catalogues of the user's spaces. The library is listed again whenever the scan, the user, the
// library views or the catalogue change, and the page scans on entering when the last scan is not
// this user's.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { configureScanWatcher, listLibrarySkills, observeLibraryCloudVersions, type LibrarySkillListItem } from '../../bridge';
import { useSkillScan } from '../../cloud';
import { useTranslation } from '../../i18n';
import { groupScannedSkills, useSettingsStore, useSkillsStore, visibleWorkspaceIds, type WorkspaceRecord } from '../../stores';
import { buildRecords, isCloudMissing, type LatestVersion } from './records';
import { useCatalogue } from './useCatalogue';

function viewsSignature(views: readonly LibrarySkillListItem[]): string {
  return views
    .map((view) =>
      [
        view.id,
        view.slug,
        view.contentHash,
        view.actionState,
        view.listingSyncState,
        view.title,
        view.description,
        view.version,
        view.icon,
        view.coverBlobRef,
        view.displayStyle,
        view.tags.join(','),
        view.attribution?.ownerUserId,
        view.attribution?.cloudSkillId,
        view.attribution?.workspaceId,
        view.attribution?.baseHash,
        view.attribution?.latestCloudHash,
        view.deployments.map((d) => [d.scope, d.toolType, d.projectRoot, d.mode, d.healthStatus].join(':')).join(';'),
      ].join('|'),
    )
    .join('\n');
}

export function useDeviceRecords(userId: string | null, workspaces: readonly WorkspaceRecord[]) {
  const { t } = useTranslation();
  const scannedSkills = useSkillsStore((state) => state.scannedSkills);
  const libraryViews = useSkillsStore((state) => state.libraryViews);
  const { scan, scanning, error: scanError } = useSkillScan();
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const refreshTicket = useRef(0);

  const groups = useMemo(() => groupScannedSkills(scannedSkills), [scannedSkills]);
  const [catalogueReload, setCatalogueReload] = useState(0);
  const catalogue = useCatalogue(
    userId,
    workspaces.map((w) => w.id),
    catalogueReload,
  );
  const latestBySkill = useMemo(() => new Map(catalogue.entries.map((entry) => [entry.skill.id, entry])), [catalogue.entries]);

  const records = useMemo(() => {
    const latestOf = (id: string): LatestVersion | null => {
      const version = latestBySkill.get(id)?.latestVersion;
      return version
        ? { id: version.id, versionNo: version.versionNo, contentHash: version.contentHash, createdAt: version.createdAt, manifest: version.manifest }
        : null;
    };
    const built = buildRecords(libraryViews, groups, latestOf, (id) => latestBySkill.get(id)?.installations ?? []);
    const index = {
      ready: catalogue.ready,
      workspaceIds: workspaces.map((w) => w.id),
      has: (workspaceId: string, skillId: string) =>
        catalogue.entries.some((entry) => entry.skill.id === skillId && entry.skill.workspaceId === workspaceId),
    };
    return built.map((record) => ({ ...record, cloudMissing: isCloudMissing(record, index) }));
  }, [libraryViews, groups, latestBySkill, catalogue, workspaces]);

  const refreshRecords = useCallback(
    async (silent = false) => {
      const mine = ++refreshTicket.current;
      if (!silent) setLoading(true);
      try {
        const args = { refreshStatus: true, ownerUserId: userId, visibleWorkspaceIds: visibleWorkspaceIds(userId) };
        let views = await listLibrarySkills(args);
        const observations = views.flatMap((view) => {
          const attribution = view.attribution;
          const latest = attribution ? latestBySkill.get(attribution.cloudSkillId)?.latestVersion : null;
          if (!attribution || !latest) return [];
          if (latest.id === attribution.latestCloudVersion && latest.contentHash === attribution.latestCloudHash) return [];
          return [{ cloudSkillId: attribution.cloudSkillId, latestVersion: latest.id, latestHash: latest.contentHash }];
        });
        if (observations.length > 0) {
          await observeLibraryCloudVersions({ observations }).catch(() => undefined);
          views = await listLibrarySkills(args);
        }
        if (mine !== refreshTicket.current) return;
        useSkillsStore.getState().setLibraryViews(views);
        setLoadError(null);
      } catch (failure) {
        if (mine !== refreshTicket.current) return;
        setLoadError(failure instanceof Error && failure.message ? failure.message : t('deviceSkills.loadFailed'));
      } finally {
        if (mine === refreshTicket.current) setLoading(false);
      }
    },
    [userId, latestBySkill, t],
  );

  // Any input change lists again; equal data keeps its signature and lists no more.
  const signature = useMemo(() => viewsSignature(libraryViews), [libraryViews]);
  const catalogueSignature = catalogue.entries.map((entry) => `${entry.skill.id}:${entry.latestVersion?.id ?? ''}`).join(',');
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the records follow the back end's library
    void refreshRecords();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups, userId, signature, catalogueSignature]);

  // On entering the page: load the saved scan state, and scan when the last scan is not this user's.
  useEffect(() => {
    const store = useSkillsStore.getState();
    void store.ensureScanMeta();
    if (store.lastScanOwnerUserId === undefined || store.lastScanOwnerUserId !== userId || store.scannedSkills.length === 0) {
      void scan({ silent: true }).catch(() => undefined);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const rescan = useCallback(async () => {
    await scan({ silent: true, afterCurrent: true });
    // A folder this page just made (a project copy) is watched from now on, so the user's own
    // edits to it reach the card without a manual refresh.
    const sources = useSettingsStore.getState().scanSources.filter((source) => source.kind === 'project');
    await configureScanWatcher({ sources }).catch(() => undefined);
  }, [scan]);

  const reloadCatalogue = useCallback(() => setCatalogueReload((value) => value + 1), []);

  return { records, libraryViews, catalogue, latestBySkill, loading, loadError, refreshRecords, reloadCatalogue, rescan, scan, scanning, scanError };
}
