// The one scan of agent and project folders that runs at a time in this window. Callers either
// join the running scan or queue a scan of their own behind it; a finished scan lands in the
// detected-agents store and the skills store.

import { scanAgents, signedInUserId, type ScanResult } from '../bridge';
import { useSettingsStore } from './settingsStore';
import { sameScanList } from './scanGroups';
import { useSkillsStore } from './skillsStore';
import { useDetectedAgentsStore } from './smallStores';

export interface ScanOptions {
  silent?: boolean;
  afterCurrent?: boolean;
  // Called when this caller's own scan starts (after any wait), for progress display.
  onStart?: () => void;
}

let running: Promise<ScanResult> | null = null;

export function isScanRunning(): boolean {
  return running !== null;
}

async function scanOnce(): Promise<ScanResult> {
  const skills = useSkillsStore.getState();
  void skills.ensureScanMeta();
  const sources = useSettingsStore.getState().scanSources.filter((source) => source.kind === 'project');
  const result = await scanAgents({ sources });
  useDetectedAgentsStore.getState().setDetectedAgents(result.agents);
  // An unchanged scan keeps the old list object, so pages keyed on it do not rebuild.
  if (!sameScanList(useSkillsStore.getState().scannedSkills, result.skills)) {
    useSkillsStore.getState().setScannedSkills(result.skills);
  }
  useSkillsStore.getState().setScanIssues(result.issues);
  await useSkillsStore.getState().ensureScanMeta();
  const owner = signedInUserId();
  void useSkillsStore.getState().applyScanResult(result.skills, owner);
  await useSkillsStore.getState().refreshLibraryViews(owner);
  return result;
}

export async function runScan(options: ScanOptions = {}): Promise<ScanResult> {
  if (running && !options.afterCurrent) return running;
  // Every queued caller waits until nothing runs, so two scans never overlap.
  while (running) await running.catch(() => undefined);
  options.onStart?.();
  const scan = scanOnce();
  running = scan;
  try {
    return await scan;
  } finally {
    if (running === scan) running = null;
  }
}
