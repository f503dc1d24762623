// What the skill pages show about skills, in memory only: the library views, the last scan's
// skills and issues, and the scan bookkeeping (first-seen times, the paths and the user of the
// last scan), which is saved and loaded through the back end.

import { create } from 'zustand';
import { getSkillScanState, listLibrarySkills, saveSkillScanState, type LibrarySkillListItem, type ScanIssue, type ScannedSkill } from '../bridge';
import { visibleWorkspaceIds } from './workspaceStore';

export interface SkillsState {
  libraryViews: LibrarySkillListItem[];
  scannedSkills: ScannedSkill[];
  scanIssues: ScanIssue[];
  skillFirstSeen: Record<string, number>;
  lastScanSkillPaths: string[];
  // undefined until the first scan of this page; null when nobody was signed in.
  lastScanOwnerUserId: string | null | undefined;
  scanMetaLoad: Promise<boolean> | null;
  scanMetaSave: Promise<void>;
  setLibraryViews(views: LibrarySkillListItem[]): void;
  setScannedSkills(skills: ScannedSkill[]): void;
  setScanIssues(issues: ScanIssue[]): void;
  updateLibraryViewPath(id: string, libraryPath: string, relPath: string): void;
  refreshLibraryViews(ownerUserId: string | null): Promise<void>;
  applyScanResult(skills: readonly ScannedSkill[], ownerUserId: string | null, now?: number): Promise<void>;
  ensureScanMeta(): Promise<boolean>;
  loadScanMeta(): Promise<boolean>;
}

let viewReloads = 0;

export const useSkillsStore = create<SkillsState>()((set, get) => ({
  libraryViews: [],
  scannedSkills: [],
  scanIssues: [],
  skillFirstSeen: {},
  lastScanSkillPaths: [],
  lastScanOwnerUserId: undefined,
  scanMetaLoad: null,
  scanMetaSave: Promise.resolve(),
  setLibraryViews: (libraryViews) => set({ libraryViews }),
  setScannedSkills: (scannedSkills) => set({ scannedSkills }),
  setScanIssues: (scanIssues) => set({ scanIssues }),
  updateLibraryViewPath: (id, libraryPath, relPath) =>
    set((state) => ({ libraryViews: state.libraryViews.map((view) => (view.id === id ? { ...view, libraryPath, relPath } : view)) })),

  async refreshLibraryViews(ownerUserId) {
    const ticket = ++viewReloads;
    try {
      const views = await listLibrarySkills({ refreshStatus: true, ownerUserId, visibleWorkspaceIds: visibleWorkspaceIds(ownerUserId) });
      if (ticket === viewReloads) set({ libraryViews: views });
    } catch {
      /* the views stay as they were */
    }
  },

  applyScanResult(skills, ownerUserId, now = Date.now()) {
    const firstSeen = get().skillFirstSeen;
    const added = skills.filter((skill) => !Object.hasOwn(firstSeen, skill.path));
    if (added.length > 0) {
      const next = { ...firstSeen };
      for (const skill of added) next[skill.path] = now;
      set({ skillFirstSeen: next });
    }
    set({ lastScanSkillPaths: skills.map((skill) => skill.path), lastScanOwnerUserId: ownerUserId });
    // Each save waits for the one before, and reads the bookkeeping when it runs, so an older
    // save never lands after a newer one.
    const save = get()
      .scanMetaSave.catch(() => undefined)
      .then(() => saveSkillScanState({ firstSeen: get().skillFirstSeen, lastScanPaths: get().lastScanSkillPaths }))
      .catch(() => undefined);
    set({ scanMetaSave: save });
    return save;
  },

  ensureScanMeta() {
    const current = get().scanMetaLoad;
    if (current) return current;
    const load = get()
      .loadScanMeta()
      .then((loaded) => {
        if (!loaded && get().scanMetaLoad === load) set({ scanMetaLoad: null });
        return loaded;
      });
    set({ scanMetaLoad: load });
    return load;
  },

  async loadScanMeta() {
    try {
      const state = await getSkillScanState();
      set({ skillFirstSeen: { ...state.firstSeen }, lastScanSkillPaths: [...state.lastScanPaths] });
      return true;
    } catch {
      return false;
    }
  },
}));
