// Where each cloud skill of the skills store's library is deployed on this device, grouped by
// target (one agent, or one project), for the chips of the cloud cards and the removal flows.

import type { LibrarySkillListItem } from '../../bridge';
import type { InstalledTarget } from '../../cloud/install';
import { agentDisplayName } from '../../i18n/agentNames';
import { compareNames } from '../../i18n/collation';
import { pathDisplayName } from '../../stores';

export type { InstalledTarget };

export interface CloudSkillDeployments {
  librarySkillId: string;
  targets: InstalledTarget[];
}

export function deploymentsByCloudSkillId(views: readonly LibrarySkillListItem[], ownerUserId: string | null): Map<string, CloudSkillDeployments> {
  const map = new Map<string, CloudSkillDeployments>();
  for (const view of views) {
    const attribution = view.attribution;
    if (!attribution || (ownerUserId && attribution.ownerUserId !== ownerUserId)) continue;
    const byKey = new Map<string, InstalledTarget>();
    for (const d of view.deployments) {
      const project = d.scope === 'project' && d.projectRoot;
      if (!project && !d.toolType) continue;
      const key = project ? `project:${d.projectRoot}` : `agent:${d.toolType}`;
      let target = byKey.get(key);
      if (!target) {
        target = project
          ? { key, kind: 'project', toolType: null, name: pathDisplayName(d.projectRoot ?? ''), deploymentIds: [] }
          : { key, kind: 'agent', toolType: d.toolType, name: agentDisplayName(d.toolType ?? ''), deploymentIds: [] };
        byKey.set(key, target);
      }
      target.deploymentIds.push(d.id);
    }
    const targets = [...byKey.values()].sort((a, b) => compareNames(a.name, b.name));
    map.set(attribution.cloudSkillId, { librarySkillId: view.id, targets });
  }
  return map;
}
