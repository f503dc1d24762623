// A scanned skill with every field filled, for tests.

import type { ScannedSkill } from '../bridge';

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
