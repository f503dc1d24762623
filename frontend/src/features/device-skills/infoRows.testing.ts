// Information rows opened from scanned skills, as the claim flow opens them, for tests.

import { rowFromScanGroup, type InfoRow } from './infoRows';
import type { SkillGroup } from './records';

export function scanGroup(name: string): SkillGroup {
  return {
    id: `scan:${name}`,
    slug: null,
    contentHash: `h-${name}`,
    directoryHash: null,
    name,
    icon: null,
    description: null,
    version: null,
    paths: [],
    observations: [],
    agentToolTypes: [],
    sources: [],
    projectRoots: [],
    createdAt: null,
    modifiedAt: null,
  };
}

export const scanRow = (name: string): InfoRow => rowFromScanGroup(scanGroup(name));
