// Scanned skills, library views and deployments with every field filled, for tests.

import type { LibrarySkillListItem, ScannedSkill, SkillDeploymentRecord } from '../bridge';

export function scanned(fields: Partial<ScannedSkill> & { path: string }): ScannedSkill {
  return {
    name: 'skill',
    slug: null,
    icon: null,
    agentToolType: 'codex',
    contentHash: null,
    directoryHash: null,
    version: null,
    description: null,
    source: 'tool_installed',
    projectRoot: null,
    foreignStore: null,
    libraryLink: null,
    createdAt: null,
    modifiedAt: null,
    ...fields,
  };
}

export function deployment(fields: Partial<SkillDeploymentRecord> & { targetPath: string }): SkillDeploymentRecord {
  return {
    id: `d-${fields.targetPath}`,
    librarySkillId: 'lib',
    scope: 'agent_global',
    agentInstanceId: null,
    toolType: null,
    projectId: null,
    projectRoot: null,
    mode: 'symlink',
    deployedHash: 'h',
    healthStatus: 'ok',
    fallbackReason: null,
    lastError: null,
    lastCheckedAt: '',
    createdAt: '',
    updatedAt: '',
    ...fields,
  };
}

export function libraryView(fields: Partial<LibrarySkillListItem> & { id: string }): LibrarySkillListItem {
  return {
    slug: fields.id,
    relPath: fields.id,
    title: fields.id,
    description: null,
    version: null,
    icon: null,
    iconSource: null,
    iconTone: 0,
    coverBlobRef: null,
    displayStyle: 'icon',
    contentHash: `hash-${fields.id}`,
    manifestJson: '{}',
    displayName: null,
    displayDescription: null,
    displayVersion: null,
    tags: [],
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    attribution: null,
    attributionWorkspaceIds: [],
    actionState: 'idle',
    listingSyncState: 'not_uploaded',
    source: 'local',
    libraryPath: `/lib/${fields.id}`,
    createdAtMs: null,
    modifiedAtMs: null,
    deployments: [],
    declaredIcon: null,
    ...fields,
  };
}
