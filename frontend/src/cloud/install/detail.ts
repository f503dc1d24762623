// The detail of a cloud skill as the detail dialogs show it: the skill's listing, its latest
// manifest and every version, read from the skill's own workspace.

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { SkillManifest } from '../../bridge';
import { translateCurrent } from '../../i18n';
import { defaultTone } from '../../ui/iconTone';
import { listSkillVersions } from '../client/endpoints';
import type { CatalogEntry, CloudVersion } from '../client/records';
import { toBridgeManifest } from './install';

export interface CloudSkillDetail {
  skill: {
    id: string;
    name: string;
    icon: string | null;
    cover: string | null;
    displayStyle: string;
    iconTone: number;
    description: string;
    version: number;
    agentToolTypes: string[];
    tags: string[];
    displayDescription: string | null;
    modifiedAt: string;
    sourceBadge: null;
    hasCloudPointer: false;
    cloudMissing: false;
    source: { kind: string; key: string; url: string; meta: Record<string, unknown> } | null;
  };
  manifest: SkillManifest;
  versions: [];
  cloudVersions: CloudVersion[];
}

export function buildCloudSkillDetail(entry: CatalogEntry, versions: readonly CloudVersion[]): CloudSkillDetail {
  const latest = entry.latestVersion;
  if (!latest) throw new Error(translateCurrent('skills.noVersionAvailable'));
  const skill = entry.skill;
  const imported = skill.sourceKind !== null || skill.sourceKey !== null;
  return {
    skill: {
      id: skill.id,
      name: skill.name,
      icon: skill.icon,
      cover: skill.cover,
      displayStyle: skill.displayStyle || (skill.cover ? 'cover' : 'icon'),
      iconTone: defaultTone(latest.contentHash),
      description: skill.description,
      version: latest.versionNo,
      agentToolTypes: [],
      tags: [...skill.tags],
      displayDescription: skill.description || null,
      modifiedAt: skill.updatedAt,
      sourceBadge: null,
      hasCloudPointer: false,
      cloudMissing: false,
      source: imported
        ? { kind: skill.sourceKind ?? 'import', key: skill.sourceKey ?? '', url: skill.sourceUrl ?? '', meta: skill.sourceMeta }
        : null,
    },
    manifest: toBridgeManifest(latest.manifest),
    versions: [],
    cloudVersions: [...versions],
  };
}

// Loads one cloud skill's detail at a time; only the newest open may write, and closing drops
// whatever is still on its way.
export function useCloudSkillDetail(onError: (error: unknown) => void) {
  const [detail, setDetail] = useState<CloudSkillDetail | null>(null);
  const [loading, setLoading] = useState(false);
  const ticket = useRef(0);
  const errorRef = useRef(onError);
  useLayoutEffect(() => {
    errorRef.current = onError;
  });

  const open = useCallback(async (entry: CatalogEntry, workspaceId: string | null) => {
    if (!workspaceId) return;
    const mine = ++ticket.current;
    setLoading(true);
    try {
      if (!entry.latestVersion) throw new Error(translateCurrent('skills.noVersionAvailable'));
      const versions = await listSkillVersions(workspaceId, entry.skill.id);
      const built = buildCloudSkillDetail(entry, versions);
      if (mine === ticket.current) setDetail(built);
    } catch (error) {
      if (mine !== ticket.current) return;
      setDetail(null);
      errorRef.current(error);
    } finally {
      if (mine === ticket.current) setLoading(false);
    }
  }, []);

  const close = useCallback(() => {
    ticket.current += 1;
    setDetail(null);
    setLoading(false);
  }, []);

  const patch = useCallback((change: (skill: CloudSkillDetail['skill']) => Partial<CloudSkillDetail['skill']>) => {
    setDetail((current) => (current ? { ...current, skill: { ...current.skill, ...change(current.skill) } } : current));
  }, []);
  const updateIcon = useCallback((icon: string | null) => patch(() => ({ icon })), [patch]);
  const updateCover = useCallback((cover: string | null, displayStyle: string) => patch(() => ({ cover, displayStyle })), [patch]);
  const updateListing = useCallback(
    (name: string, description: string, tags: string[]) =>
      patch(() => ({ name, description, displayDescription: description || null, tags: [...tags] })),
    [patch],
  );

  return { open, close, detail, loading, updateIcon, updateCover, updateListing };
}
