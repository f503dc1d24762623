// The deployment flows of the device skills page: install into agents and projects, remove a
// project's deployment, uninstall, replaced links, project push, pull and divergence, copying a
// scanned skill, and deleting scanned folders the library does not manage.

import { useState } from 'react';
import {
  addLibrarySkillDeployment,
  copySkillToAgents,
  pullProjectDeployment,
  pushProjectDeployment,
  removeDeployment,
  removeFromLibrary,
  resolveLibraryLinkReplaced,
  resolveProjectDivergence,
  uninstallSkills,
  type AgentInstance,
  type LibrarySkillListItem,
  type LinkReplacedAction,
  type SkillDeploymentRecord,
} from '../../bridge';
import { useErrorPrompt } from '../../cloud';
import { useTranslation } from '../../i18n';
import { useToast } from '../../ui';
import { agentDisplayName } from './cardModel';
import { hasNameClash, selectableAgents, targetProjects } from './deployTargets';
import { projectDeployment, projectDisplayName, recordPrimaryPath, type PageRecord } from './records';
import type { TargetOption } from '../../ui/TargetDialog';

export type Focus = 'agent' | 'project' | null;

export interface FlowContext {
  records: readonly PageRecord[];
  views: readonly LibrarySkillListItem[];
  agents: readonly AgentInstance[];
  projectSources: readonly string[];
  userId: string | null;
  selectedAgent: string | null;
  selectedProject: string | null;
  refreshRecords: () => Promise<void>;
  rescan: () => Promise<void>;
}

type InstallRequest = { record: PageRecord; focus: Focus; copy: boolean; path?: string };
type Removal = { record: PageRecord; deployment: SkillDeploymentRecord };
type LinkReplacedChoice = { record: PageRecord; deployment: SkillDeploymentRecord; action: LinkReplacedAction };

export interface DeploymentFlows {
  // What the page's cards and menus start.
  openInstall(record: PageRecord, focus: Focus): void;
  removeProject(record: PageRecord): void;
  uninstall(record: PageRecord): void;
  resolveLinkReplaced(record: PageRecord, deployment: SkillDeploymentRecord): void;
  push(record: PageRecord): Promise<void>;
  pull(record: PageRecord): Promise<boolean>;
  resolveDivergence(record: PageRecord): void;

  // What the flows' dialogs show, and their answers.
  install: InstallRequest | null;
  installOptions: TargetOption[];
  selected: string[];
  installBusy: boolean;
  clash: { agents: string[]; projects: string[] } | null;
  removal: Removal | null;
  libraryRemoval: PageRecord | null;
  scanRemoval: { record: PageRecord; agent: string | null } | null;
  linkReplaced: LinkReplacedChoice | null;
  divergence: PageRecord | null;
  busy: boolean;
  toggleTarget(key: string, on: boolean): void;
  closeInstall(): void;
  confirmInstall(): void;
  closeClash(): void;
  replaceOnClash(): void;
  closeRemoval(): void;
  confirmRemoval(): void;
  closeLibraryRemoval(): void;
  confirmLibraryRemoval(): void;
  closeScanRemoval(): void;
  confirmScanRemoval(): void;
  chooseLinkAction(action: LinkReplacedAction): void;
  closeLinkReplaced(): void;
  confirmLinkReplaced(): void;
  closeDivergence(): void;
  confirmDivergence(action: LinkReplacedAction): void;
}

function holdsEveryDeployment(record: PageRecord, agent: string): boolean {
  const deployments = record.library?.deployments ?? [];
  return deployments.length > 0 && deployments.every((d) => d.toolType === agent);
}

export function useDeploymentFlows(ctx: FlowContext): DeploymentFlows {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();

  const [install, setInstall] = useState<InstallRequest | null>(null);
  const [selected, setSelected] = useState<string[]>([]);
  const [installBusy, setInstallBusy] = useState(false);
  const [clash, setClash] = useState<{ agents: string[]; projects: string[] } | null>(null);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [libraryRemoval, setLibraryRemoval] = useState<PageRecord | null>(null);
  const [scanRemoval, setScanRemoval] = useState<{ record: PageRecord; agent: string | null } | null>(null);
  const [linkReplaced, setLinkReplaced] = useState<LinkReplacedChoice | null>(null);
  const [divergence, setDivergence] = useState<PageRecord | null>(null);
  const [busy, setBusy] = useState(false);
  const [projectBusy, setProjectBusy] = useState(false);

  const report = (error: unknown, key: string, flow = 'device-library-outcome') => showErrorPrompt(error, t(key as never), { flow });
  const afterChange = async (rescan: boolean) => {
    await ctx.refreshRecords();
    if (rescan) await ctx.rescan().catch(() => undefined);
  };

  const agentTargets = selectableAgents(ctx.agents);
  const projects = targetProjects(ctx.projectSources, ctx.records);

  function installOptions(): TargetOption[] {
    if (!install) return [];
    const { record, focus, copy } = install;
    const deployments = record.library?.deployments ?? [];
    const out: TargetOption[] = [];
    if (focus !== 'project') {
      for (const agent of agentTargets) {
        const deployed = !copy && deployments.some((d) => d.scope === 'agent_global' && d.agentInstanceId === agent.instanceId);
        out.push({
          key: agent.instanceId,
          kind: 'agent',
          toolType: agent.toolType,
          label: agentDisplayName(agent.toolType),
          disabled: deployed,
          disabledReason: deployed ? t('deviceSkills.addDeploymentAlreadyDeployed') : undefined,
          groupLabel: t('nav.agents'),
        });
      }
    }
    if (focus !== 'agent') {
      for (const root of projects) {
        const deployed = !copy && deployments.some((d) => d.scope === 'project' && d.projectRoot === root);
        out.push({
          key: root,
          kind: 'project',
          label: projectDisplayName(root),
          sublabel: root,
          disabled: deployed,
          disabledReason: deployed ? t('deviceSkills.addDeploymentAlreadyDeployed') : undefined,
          groupLabel: t('deviceSkills.addSkillTargetGroupProjects'),
        });
      }
    }
    return out;
  }
  const options = installOptions();

  function closeInstall() {
    if (installBusy) return;
    setInstall(null);
    setSelected([]);
    setClash(null);
  }

  async function runInstall(agents: string[], projectRoots: string[], replaceConflicts: boolean) {
    const record = install?.record;
    const library = record?.library;
    if (!record || !library) return;
    setInstallBusy(true);
    try {
      const results = await addLibrarySkillDeployment({
        librarySkillId: library.librarySkillId,
        targetInstanceIds: agents,
        targetProjectRoots: projectRoots,
        replaceConflicts,
        ownerUserId: ctx.userId,
      });
      await ctx.refreshRecords();
      void ctx.rescan().catch(() => undefined);
      setInstall(null);
      setSelected([]);
      setClash(null);
      const success = results.filter((result) => result.success).length;
      const failed = results.length - success;
      const name = record.skill.name;
      if (success > 0 && failed === 0) showToast(t('deviceSkills.deployAdded', { name, success }), 'success');
      else if (success > 0) showToast(t('deviceSkills.deployAddedPartial', { name, success, failed }), 'warning');
      if (failed > 0) {
        const first = results.find((result) => !result.success);
        report(first?.error ?? '', 'deviceSkills.deployAddPartialFailed');
      }
    } catch (error) {
      report(error, 'deviceSkills.deployAddFailed');
    } finally {
      setInstallBusy(false);
    }
  }

  async function runCopy() {
    if (!install?.path) return;
    const agentIds = new Set(agentTargets.map((agent) => agent.instanceId));
    const agents = selected.filter((key) => agentIds.has(key));
    const roots = selected.filter((key) => !agentIds.has(key));
    setInstallBusy(true);
    try {
      const result = await copySkillToAgents({ sourcePath: install.path, agentInstanceIds: agents, projectRoots: roots });
      if (result.errors.length > 0) {
        showToast(t('deviceSkills.copySkillPartial', { ok: result.copied.length, fail: result.errors.length }), 'warning');
      } else {
        showToast(t('deviceSkills.copySkillSuccess', { name: install.record.skill.name, count: result.copied.length }), 'success');
      }
      setInstall(null);
      setSelected([]);
      await ctx.rescan().catch(() => undefined);
      await ctx.refreshRecords();
    } catch (error) {
      report(error, 'deviceSkills.copySkillFailed', 'device-copy-skill');
    } finally {
      setInstallBusy(false);
    }
  }

  function confirmInstall() {
    if (!install) return;
    if (install.copy) {
      void runCopy();
      return;
    }
    const agentIds = new Set(agentTargets.map((agent) => agent.instanceId));
    const projectSet = new Set(projects);
    const agents = selected.filter((key) => agentIds.has(key));
    const roots = selected.filter((key) => projectSet.has(key));
    if (hasNameClash(install.record, ctx.views, agents, roots)) {
      setClash({ agents, projects: roots });
      return;
    }
    void runInstall(agents, roots, false);
  }

  function openInstall(record: PageRecord, focus: Focus) {
    setSelected([]);
    setClash(null);
    if (record.library) {
      setInstall({ record, focus, copy: false });
      return;
    }
    const path = recordPrimaryPath(record);
    if (!path) {
      report(new Error(''), 'deviceSkills.linkProjectFailed', 'device-link-project');
      return;
    }
    setInstall({ record, focus, copy: true, path });
  }

  function removeProject(record: PageRecord) {
    const deployment = projectDeployment(record, ctx.selectedProject);
    if (!deployment) {
      showToast(t('deviceSkills.removeProjectDeploymentNoTarget'), 'warning');
      return;
    }
    setRemoval({ record, deployment });
  }

  async function confirmRemoveProject() {
    if (!removal) return;
    setBusy(true);
    try {
      await removeDeployment({ librarySkillId: removal.deployment.librarySkillId, deploymentId: removal.deployment.id });
      await afterChange(true);
      showToast(t('deviceSkills.deployRemoved', { name: removal.record.skill.name }), 'success');
      setRemoval(null);
    } catch (error) {
      report(error, 'deviceSkills.deployRemoveFailed');
    } finally {
      setBusy(false);
    }
  }

  async function uninstallFromAgent(record: PageRecord, agent: string) {
    const library = record.library;
    if (!library) return;
    const mine = library.deployments.filter((d) => d.toolType === agent);
    try {
      for (const deployment of mine) await removeDeployment({ librarySkillId: library.librarySkillId, deploymentId: deployment.id });
      showToast(t('deviceSkills.deployRemoved', { name: record.skill.name }), 'success');
      await ctx.rescan().catch(() => undefined);
      await ctx.refreshRecords();
    } catch (error) {
      report(error, 'deviceSkills.uninstallSkillFailed');
    }
  }

  function uninstall(record: PageRecord) {
    if (!record.library) {
      setScanRemoval({ record, agent: ctx.selectedAgent });
    } else if (ctx.selectedAgent === null || holdsEveryDeployment(record, ctx.selectedAgent)) {
      // Removing the last deployment from the agent view deletes the library folder too: that
      // goes through the same question as the library view's uninstall.
      setLibraryRemoval(record);
    } else {
      void uninstallFromAgent(record, ctx.selectedAgent);
    }
  }

  async function confirmLibraryRemoval() {
    const record = libraryRemoval;
    if (!record?.library) return;
    setBusy(true);
    try {
      await removeFromLibrary({ librarySkillId: record.library.librarySkillId });
      await ctx.rescan().catch(() => undefined);
      await ctx.refreshRecords();
      setLibraryRemoval(null);
      showToast(t('deviceSkills.removedFromLibrary', { name: record.skill.name }), 'success');
    } catch (error) {
      report(error, 'deviceSkills.removeFromLibraryFailed');
    } finally {
      setBusy(false);
    }
  }

  async function confirmScanRemoval() {
    if (!scanRemoval) return;
    const { record, agent } = scanRemoval;
    const paths = agent === null ? record.skill.paths : record.skill.observations.filter((o) => o.agentToolType === agent).map((o) => o.path);
    setBusy(true);
    try {
      const removed = await uninstallSkills({ paths, customRoots: [] });
      if (removed.length > 0) await ctx.rescan().catch(() => undefined);
      setScanRemoval(null);
      if (removed.length > 0) showToast(t('deviceSkills.uninstallSuccess', { name: record.skill.name }), 'success');
    } catch (error) {
      showErrorPrompt(error, t('deviceSkills.uninstallFailed', { name: record.skill.name }), { flow: 'device-uninstall' });
    } finally {
      setBusy(false);
    }
  }

  async function confirmLinkReplaced() {
    if (!linkReplaced) return;
    const { record, deployment, action } = linkReplaced;
    setBusy(true);
    try {
      const answer = await resolveLibraryLinkReplaced({ librarySkillId: deployment.librarySkillId, deploymentId: deployment.id, action });
      await afterChange(true);
      setLinkReplaced(null);
      const name = record.skill.name;
      const key =
        answer.action === 'keep_target'
          ? 'deviceSkills.linkReplacedKeptTarget'
          : answer.action === 'keep_both'
            ? 'deviceSkills.linkReplacedKeptBoth'
            : 'deviceSkills.linkReplacedUsedLibrary';
      showToast(t(key, { name }), 'success');
    } catch (error) {
      report(error, 'deviceSkills.linkReplacedResolveFailed');
    } finally {
      setBusy(false);
    }
  }

  async function push(record: PageRecord) {
    const deployment = projectDeployment(record, ctx.selectedProject);
    if (!deployment || !ctx.selectedProject || projectBusy) return;
    setProjectBusy(true);
    try {
      await pushProjectDeployment({ librarySkillId: deployment.librarySkillId, projectRoot: ctx.selectedProject });
      await afterChange(true);
      showToast(t('deviceSkills.projectPushed', { name: record.skill.name }), 'success');
    } catch (error) {
      report(error, 'deviceSkills.projectPushFailed');
    } finally {
      setProjectBusy(false);
    }
  }

  async function pull(record: PageRecord): Promise<boolean> {
    const deployment = projectDeployment(record, ctx.selectedProject);
    if (!deployment || !ctx.selectedProject || projectBusy) return false;
    setProjectBusy(true);
    try {
      await pullProjectDeployment({ librarySkillId: deployment.librarySkillId, projectRoot: ctx.selectedProject });
      await afterChange(true);
      showToast(t('deviceSkills.projectPulled', { name: record.skill.name }), 'success');
      return true;
    } catch (error) {
      report(error, 'deviceSkills.projectPullFailed');
      return false;
    } finally {
      setProjectBusy(false);
    }
  }

  async function confirmDivergence(action: LinkReplacedAction) {
    const record = divergence;
    const deployment = record ? projectDeployment(record, ctx.selectedProject) : null;
    if (!record || !deployment || !ctx.selectedProject) return;
    setBusy(true);
    try {
      const answer = await resolveProjectDivergence({ librarySkillId: deployment.librarySkillId, projectRoot: ctx.selectedProject, action });
      await afterChange(true);
      setDivergence(null);
      if (action === 'keep_both' && answer.preservedPath) showToast(t('deviceSkills.projectKeptBothAt', { path: answer.preservedPath }), 'success');
      else showToast(t('deviceSkills.projectResolved', { name: record.skill.name }), 'success');
    } catch (error) {
      report(error, 'deviceSkills.projectConflictResolveFailed');
    } finally {
      setBusy(false);
    }
  }

  // A dialog whose change is running stays open until the change is done.
  const unlessBusy = (close: () => void) => () => {
    if (!busy) close();
  };

  return {
    openInstall,
    removeProject,
    uninstall,
    // Keeping both deletes nothing, so it is what a hurried confirm does.
    resolveLinkReplaced: (record, deployment) => setLinkReplaced({ record, deployment, action: 'keep_both' }),
    push,
    pull,
    resolveDivergence: (record) => setDivergence(record),

    install,
    installOptions: options,
    selected,
    installBusy,
    clash,
    removal,
    libraryRemoval,
    scanRemoval,
    linkReplaced,
    divergence,
    busy,
    toggleTarget(key, on) {
      if (!options.some((option) => option.key === key && !option.disabled)) return;
      setSelected((current) => (on ? [...current.filter((k) => k !== key), key] : current.filter((k) => k !== key)));
    },
    closeInstall,
    confirmInstall,
    closeClash: () => setClash(null),
    replaceOnClash: () => clash && void runInstall(clash.agents, clash.projects, true),
    closeRemoval: unlessBusy(() => setRemoval(null)),
    confirmRemoval: () => void confirmRemoveProject(),
    closeLibraryRemoval: unlessBusy(() => setLibraryRemoval(null)),
    confirmLibraryRemoval: () => void confirmLibraryRemoval(),
    closeScanRemoval: unlessBusy(() => setScanRemoval(null)),
    confirmScanRemoval: () => void confirmScanRemoval(),
    chooseLinkAction: (action) => setLinkReplaced((current) => (current ? { ...current, action } : current)),
    closeLinkReplaced: unlessBusy(() => setLinkReplaced(null)),
    confirmLinkReplaced: () => void confirmLinkReplaced(),
    closeDivergence: unlessBusy(() => setDivergence(null)),
    confirmDivergence: (action) => void confirmDivergence(action),
  };
}
