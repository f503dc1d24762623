// What a space page lets the user do with one of its skills. The card (its menu, trial button and
// chips) and the skill's detail both read this one set, so either place reaches the same flows and
// offers only what the user's role allows.

import type { CatalogEntry, CloudWorkspace } from '../../cloud';
import type { CardAction } from '../../ui/SkillCard';
import type { InstalledTarget } from './installedTargets';
import { canRemoveSkill, spaceAbilities } from './spaceRules';

export interface SpaceSkillActions {
  install: (entry: CatalogEntry) => void;
  removeTarget: (entry: CatalogEntry, target: InstalledTarget) => void;
  // Each is null where the page does not offer it.
  share: ((entry: CatalogEntry) => void) | null;
  trial: ((entry: CatalogEntry) => CardAction) | null;
  editInfo: ((entry: CatalogEntry) => void) | null;
  publishToTeam: ((entry: CatalogEntry) => void) | null;
  // Null for a skill the user may not remove from the space.
  removal: (entry: CatalogEntry) => (() => void) | null;
}

export interface SpaceSkillRules {
  shareAndTry: boolean;
  editInfo: boolean;
  publishToTeam: boolean;
  canRemove: (entry: CatalogEntry) => boolean;
}

// The personal space is the user's own: everything is allowed, and publishing needs a team to go to.
export function personalSkillRules(hasTeamTargets: boolean): SpaceSkillRules {
  return { shareAndTry: true, editInfo: true, publishToTeam: hasTeamTargets, canRemove: () => true };
}

// A team or creator space follows the user's role there; nothing is published from it.
export function teamSkillRules(workspace: Pick<CloudWorkspace, 'role' | 'workspaceType'>, userId: string): SpaceSkillRules {
  const abilities = spaceAbilities(workspace);
  return {
    shareAndTry: abilities.shareAndTry,
    editInfo: abilities.editInfo,
    publishToTeam: false,
    canRemove: (entry) => canRemoveSkill(workspace, entry, userId),
  };
}

export interface SpaceSkillFlows {
  install: (entry: CatalogEntry) => void;
  removeTarget: (entry: CatalogEntry, target: InstalledTarget) => void;
  share: (entry: CatalogEntry) => void;
  trial: (entry: CatalogEntry) => CardAction;
  editInfo: (entry: CatalogEntry) => void;
  publishToTeam?: (entry: CatalogEntry) => void;
  remove: (entry: CatalogEntry) => void;
}

export function spaceSkillActions(rules: SpaceSkillRules, flows: SpaceSkillFlows): SpaceSkillActions {
  return {
    install: flows.install,
    removeTarget: flows.removeTarget,
    share: rules.shareAndTry ? flows.share : null,
    trial: rules.shareAndTry ? flows.trial : null,
    editInfo: rules.editInfo ? flows.editInfo : null,
    publishToTeam: rules.publishToTeam && flows.publishToTeam ? flows.publishToTeam : null,
    removal: (entry) => (rules.canRemove(entry) ? () => flows.remove(entry) : null),
  };
}
