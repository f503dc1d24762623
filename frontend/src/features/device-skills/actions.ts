// Which buttons a card offers: one primary action and the items of its menu, decided from the
// record, the view and the user. The page binds each kind to its flow.

import type { SkillDeploymentRecord } from '../../bridge';
import { libraryFolder, projectHealth, recordPrimaryPath, type PageRecord } from './records';

export type ActionTone = 'primary' | 'success' | 'danger' | 'warning' | 'submit';
export type RowOperation = 'uploading' | 'updating' | 'retryable_error';

export type PrimaryKind = 'uploading' | 'updating' | 'retry' | 'submitProject' | 'upload' | 'reupload' | 'update' | 'conflict';

export interface PrimaryAction {
  kind: PrimaryKind;
  labelKey: string;
  tone: ActionTone;
  busy: boolean;
}

export type MenuKind =
  | 'openDirectory'
  | 'resolveProjectConflict'
  | 'redeployProject'
  | 'resolveLinkReplaced'
  | 'viewDetails'
  | 'share'
  | 'editDisplayInfo'
  | 'deployToAgents'
  | 'addToProject'
  | 'removeProjectDeployment'
  | 'uninstall';

export interface MenuAction {
  kind: MenuKind;
  labelKey: string;
  danger: boolean;
  separatorBefore: boolean;
  path?: string;
  deployment?: SkillDeploymentRecord;
}

export interface ActionContext {
  signedIn: boolean;
  teamViewer: boolean;
  rowOperation: RowOperation | null;
  scope: 'global' | 'project';
  selectedAgent: string | null;
  selectedProject: string | null;
}

export function primaryAction(record: PageRecord, ctx: ActionContext): PrimaryAction | null {
  if (ctx.rowOperation === 'uploading') return { kind: 'uploading', labelKey: 'deviceSkills.uploading', tone: 'primary', busy: true };
  if (ctx.rowOperation === 'updating') return { kind: 'updating', labelKey: 'deviceSkills.updating', tone: 'success', busy: true };
  if (ctx.rowOperation === 'retryable_error') return { kind: 'retry', labelKey: 'deviceSkills.retry', tone: 'danger', busy: false };
  if (ctx.scope === 'project' && record.library && projectHealth(record, ctx.selectedProject) === 'locally_modified' && !ctx.teamViewer) {
    return { kind: 'submitProject', labelKey: 'deviceSkills.submitProject', tone: 'submit', busy: false };
  }
  switch (record.actionState) {
    case 'can_upload':
      if (record.source === 'local') return { kind: 'upload', labelKey: 'deviceSkills.upload', tone: 'primary', busy: false };
      return ctx.signedIn && !ctx.teamViewer ? { kind: 'reupload', labelKey: 'deviceSkills.reupload', tone: 'submit', busy: false } : null;
    case 'can_update':
      return { kind: 'update', labelKey: 'deviceSkills.update', tone: 'success', busy: false };
    case 'conflict':
      return ctx.teamViewer
        ? { kind: 'update', labelKey: 'deviceSkills.update', tone: 'warning', busy: false }
        : { kind: 'conflict', labelKey: 'deviceSkills.conflict', tone: 'warning', busy: false };
    case 'idle':
      if (ctx.scope === 'global' && ctx.selectedAgent === null && ctx.signedIn && record.library?.listingSyncState === 'stale') {
        return { kind: 'reupload', labelKey: 'deviceSkills.reupload', tone: 'submit', busy: false };
      }
      return null;
  }
  return null;
}

function directoryFor(record: PageRecord, ctx: ActionContext): string | null {
  if (ctx.scope === 'project') return record.skill.paths.length === 1 ? recordPrimaryPath(record) : null;
  if (ctx.selectedAgent !== null) return record.skill.observations.find((o) => o.agentToolType === ctx.selectedAgent)?.path ?? null;
  return libraryFolder(record);
}

const item = (kind: MenuKind, labelKey: string, extra: Partial<MenuAction> = {}): MenuAction => ({
  kind,
  labelKey,
  danger: false,
  separatorBefore: false,
  ...extra,
});

export function menuActions(record: PageRecord, ctx: ActionContext): MenuAction[] {
  const items: MenuAction[] = [];
  const folder = directoryFor(record, ctx);
  if (folder) items.push(item('openDirectory', 'deviceSkills.openDirectory', { path: folder }));
  if (ctx.scope === 'project' && record.library) {
    const health = projectHealth(record, ctx.selectedProject);
    if (health === 'diverged') items.push(item('resolveProjectConflict', 'deviceSkills.resolveProjectConflict', { danger: true }));
    if (health === 'target_missing') items.push(item('redeployProject', 'deviceSkills.redeployProject'));
  }
  const replaced = record.library?.deployments.find((d) => d.healthStatus === 'link_replaced');
  if (replaced) items.push(item('resolveLinkReplaced', 'deviceSkills.resolveLinkReplaced', { danger: true, deployment: replaced }));
  items.push(item('viewDetails', 'deviceSkills.viewDetails'));
  if (ctx.scope === 'global' && ctx.selectedAgent === null) {
    items.push(item('share', 'deviceSkills.share'));
    if (record.library) items.push(item('editDisplayInfo', 'deviceSkills.editDisplayInfo'));
  }
  items.push(item('deployToAgents', 'deviceSkills.deployToAgents'));
  items.push(item('addToProject', 'deviceSkills.addToProject'));
  if (ctx.scope === 'project' && record.library) {
    items.push(item('removeProjectDeployment', 'deviceSkills.removeProjectDeployment', { danger: true, separatorBefore: true }));
  } else {
    items.push(item('uninstall', 'deviceSkills.uninstall', { danger: true, separatorBefore: true }));
  }
  return items;
}
