// Adding a skill from one of the user's spaces: the add dialog's tabs (the personal space first)
// and cards, the preview of a catalogue entry, and the install into the agents or the project in
// view.

import { useCallback, useMemo, useState } from 'react';
import type { AgentInstance, CloudWorkspaceType } from '../../bridge';
import { useErrorPrompt, type CatalogEntry } from '../../cloud';
import { useAddSkill, type InstallOutcome, type InstallTarget } from '../../cloud/install';
import { useTranslation } from '../../i18n';
import type { WorkspaceRecord } from '../../stores';
import { useToast } from '../../ui';
import { agentSkillFolder, selectableAgents } from './deployTargets';
import type { PageRecord } from './records';

export interface AddFromSpaceContext {
  userId: string | null;
  workspaces: readonly WorkspaceRecord[];
  agents: readonly AgentInstance[];
  scopedRecords: readonly PageRecord[];
  scope: 'global' | 'project';
  selectedAgent: string | null;
  selectedProject: string | null;
  catalogue: { entries: readonly CatalogEntry[]; ready: boolean };
  refreshRecords: () => Promise<void>;
  rescan: () => Promise<void>;
}

export function useAddFromSpace(ctx: AddFromSpaceContext) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<string | null>(null);
  const [preview, setPreview] = useState<CatalogEntry | null>(null);

  const onOutcome = useCallback(
    (outcome: InstallOutcome) => {
      const name = outcome.record.skill.name;
      if (outcome.kind === 'success') showToast(t('deviceSkills.addSkillSuccess', { name }), 'success');
      else if (outcome.kind === 'partial')
        showToast(t('deviceSkills.addSkillPartial', { name, success: outcome.successCount, failed: outcome.failedCount }), 'warning');
      else if (outcome.kind === 'no-targets') showToast(t('deviceSkills.addSkillNoTargets'), 'warning');
      else showErrorPrompt(outcome.error, t('deviceSkills.addSkillFailed'), { flow: 'add-skill' });
    },
    [showErrorPrompt, showToast, t],
  );

  const adder = useAddSkill({
    ownerUserId: ctx.userId,
    deviceName: t('deviceSkills.currentDevice'),
    unavailableText: t('deviceSkills.loginToAddSkill'),
    rescan: ctx.rescan,
    refresh: ctx.refreshRecords,
    onOutcome,
  });

  const tabs = useMemo(
    () =>
      [...ctx.workspaces]
        .sort((a, b) => Number(b.workspaceType === 'personal') - Number(a.workspaceType === 'personal'))
        .map((w) => ({ value: w.id, label: w.workspaceType === 'personal' ? t('nav.personalSkills') : w.name })),
    [ctx.workspaces, t],
  );
  const activeTab = tabs.some((option) => option.value === tab) ? tab! : (tabs[0]?.value ?? '');

  const installTargets = useCallback((): InstallTarget[] => {
    if (ctx.scope === 'project') return ctx.selectedProject ? [{ kind: 'project', key: ctx.selectedProject, projectRoot: ctx.selectedProject }] : [];
    return selectableAgents(ctx.agents)
      .filter((agent) => ctx.selectedAgent === null || agent.toolType === ctx.selectedAgent)
      .map((agent) => ({ kind: 'agent', key: agent.instanceId, agent, root: agentSkillFolder(agent) ?? '' }));
  }, [ctx.agents, ctx.scope, ctx.selectedAgent, ctx.selectedProject]);

  const add = useCallback(
    (entry: CatalogEntry) => {
      const workspace = ctx.workspaces.find((w) => w.id === entry.skill.workspaceId);
      if (!workspace) {
        showToast(t('deviceSkills.loginToAddSkill'), 'warning');
        return;
      }
      adder.requestAdd({
        record: entry,
        workspaceId: workspace.id,
        workspaceType: workspace.workspaceType as CloudWorkspaceType,
        targets: installTargets(),
      });
    },
    [adder, ctx.workspaces, installTargets, showToast, t],
  );

  const openPreview = useCallback(
    (entry: CatalogEntry) => {
      if (!entry.latestVersion) {
        showErrorPrompt(new Error(t('skills.noVersionAvailable')), t('deviceSkills.addSkillFailed'), { flow: 'add-skill' });
        return;
      }
      setPreview(entry);
    },
    [showErrorPrompt, t],
  );

  const installedIds = useMemo(() => new Set(ctx.scopedRecords.map((r) => r.library?.cloudSkillId).filter(Boolean)), [ctx.scopedRecords]);
  const entries = ctx.catalogue.entries
    .filter((entry) => entry.skill.workspaceId === activeTab && entry.skill.lifecycleStatus === 'active')
    .sort((a, b) => (a.skill.updatedAt < b.skill.updatedAt ? 1 : a.skill.updatedAt > b.skill.updatedAt ? -1 : 0));

  return {
    open,
    // Signed out there is no space to add from: the button explains that instead.
    openDialog: () => (ctx.userId === null ? showToast(t('deviceSkills.loginToAddSkill'), 'warning') : setOpen(true)),
    close: () => setOpen(false),
    tabs,
    activeTab,
    setTab,
    entries,
    ready: ctx.catalogue.ready,
    isInstalled: (entry: CatalogEntry) => installedIds.has(entry.skill.id),
    adder,
    add,
    preview,
    openPreview,
    closePreview: () => setPreview(null),
  };
}

export type AddFromSpace = ReturnType<typeof useAddFromSpace>;
