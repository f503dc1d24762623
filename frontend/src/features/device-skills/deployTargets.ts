// Where a skill can be installed or copied to, and whether an install would clash with another
// library skill of the same folder name.

import type { AgentInstance, LibrarySkillListItem } from '../../bridge';
import { agentDisplayName } from './cardModel';
import { projectDisplayName, type PageRecord } from './records';

const collator = new Intl.Collator('zh-CN');

export function agentSkillFolder(agent: AgentInstance): string | null {
  return agent.skillDirs[0] ?? (agent.configDir ? `${agent.configDir}/skills` : null);
}

export function selectableAgents(agents: readonly AgentInstance[]): AgentInstance[] {
  return agents
    .filter((agent) => agent.configDir !== null || agent.skillDirs.length > 0)
    .sort((a, b) => collator.compare(agentDisplayName(a.toolType), agentDisplayName(b.toolType)));
}

export function targetProjects(sources: readonly string[], records: readonly PageRecord[]): string[] {
  const roots = new Set<string>(sources);
  for (const record of records) {
    record.skill.projectRoots.forEach((root) => roots.add(root));
    record.library?.deployments.forEach((d) => {
      if (d.scope === 'project' && d.projectRoot) roots.add(d.projectRoot);
    });
  }
  return [...roots].sort((a, b) => collator.compare(projectDisplayName(a), projectDisplayName(b)));
}

const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? '';
const normalized = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '');

// Another library skill already deployed under the same folder name in one of the chosen targets.
export function hasNameClash(
  record: PageRecord,
  views: readonly LibrarySkillListItem[],
  agentIds: readonly string[],
  projectRoots: readonly string[],
): boolean {
  const folder = lastSegment(record.library?.relPath ?? '');
  if (!folder) return false;
  const others = views.filter((view) => view.id !== record.library?.librarySkillId);
  const agentClash = others.some((view) =>
    view.deployments.some(
      (d) => d.scope === 'agent_global' && d.agentInstanceId !== null && agentIds.includes(d.agentInstanceId) && lastSegment(d.targetPath) === folder,
    ),
  );
  if (agentClash) return true;
  const projectTargets = new Set(projectRoots.map((root) => `${normalized(root)}/.agents/skills/${folder}`));
  return others.some((view) => view.deployments.some((d) => d.scope === 'project' && projectTargets.has(normalized(d.targetPath))));
}
