// Links library skills back to the cloud skills they came from after a reinstall, on a second
// device or after a folder was copied into the library by hand. Copies equal to a cloud version are
// linked without asking; the others are offered to the user, who picks which to link.

import type { CloudClaimCandidate, CloudClaimConfirmation, CloudClaimResult, CloudReclaimWorkspace, CloudVersionRef } from '../../bridge';
import { defaultTone } from '../../ui/iconTone';
import type { WorkspaceRecord } from '../../stores';
import type { CloudVersion } from '../client/records';
import type { SyncIndexItem } from './syncIndex';

export interface ReclaimState {
  candidates: CloudClaimCandidate[];
  conflictCount: number;
  errorCount: number;
  workspaceLabels: Record<string, string>;
  busy: boolean;
}

export interface ReclaimInput {
  ownerUserId: string | null;
  workspaces: readonly WorkspaceRecord[];
  items: readonly SyncIndexItem[];
  ready: boolean;
}

export interface ReclaimDeps {
  reconcile: (ownerUserId: string, workspaces: CloudReclaimWorkspace[]) => Promise<CloudClaimResult>;
  confirm: (ownerUserId: string, decisions: CloudClaimConfirmation[]) => Promise<CloudClaimResult>;
  listVersions: (workspaceId: string, skillId: string) => Promise<CloudVersion[]>;
  onRecovered: (ownerUserId: string) => void;
  claimedToast: (count: number) => void;
  summaryToast: (conflicts: number, errors: number) => void;
  failure: (error: unknown, flow: 'cloud-reclaim-scan' | 'cloud-reclaim-confirm') => void;
  publish: (state: ReclaimState) => void;
}

const NUL = '\u0000';

export const EMPTY_RECLAIM: ReclaimState = { candidates: [], conflictCount: 0, errorCount: 0, workspaceLabels: {}, busy: false };

const versionText = (versionNo: number | null | undefined) => (versionNo === null || versionNo === undefined ? null : String(versionNo));

export function reclaimWorkspaces(workspaces: readonly WorkspaceRecord[], items: readonly SyncIndexItem[]): CloudReclaimWorkspace[] {
  return workspaces.map((workspace) => ({
    workspaceId: workspace.id,
    workspaceType: workspace.workspaceType,
    skills: items
      .filter((item) => item.workspaceId === workspace.id && item.latestVersionId)
      .map((item) => {
        const latestHash = item.latestContentHash ?? '';
        return {
          cloudSkillId: item.skillId,
          slug: item.slug,
          latestVersionId: item.latestVersionId!,
          latestVersionNo: versionText(item.latestVersionNo),
          latestHash,
          listing: {
            name: item.name,
            description: item.description,
            icon: item.icon,
            cover: item.cover ?? null,
            displayStyle: item.displayStyle ?? (item.cover ? 'cover' : 'icon'),
            iconTone: defaultTone(latestHash || item.slug || item.skillId),
            version: versionText(item.latestVersionNo),
            tags: item.tags,
          },
        };
      }),
  }));
}

export function reclaimScanKey(ownerUserId: string, workspaces: readonly WorkspaceRecord[], items: readonly SyncIndexItem[]): string {
  const workspaceIds = workspaces.map((workspace) => workspace.id).sort();
  const skillIds = items.map((item) => item.skillId).sort();
  return [ownerUserId, workspaceIds.join(','), skillIds.join(',')].join(NUL);
}

// A dismissed candidate comes back only when its local or its cloud content changes.
export const candidateKey = (candidate: CloudClaimCandidate) =>
  [candidate.relPath, candidate.cloudSkillId, candidate.localHash, candidate.cloudLatestHash].join(NUL);

interface Base {
  versionId: string;
  versionNo: string | null;
  contentHash: string;
}

export function claimDecision(candidate: CloudClaimCandidate, base: Base, versions: CloudVersionRef[]): CloudClaimConfirmation {
  return {
    relPath: candidate.relPath,
    workspaceId: candidate.workspaceId,
    workspaceType: candidate.workspaceType,
    cloudSkillId: candidate.cloudSkillId,
    cloudSlug: candidate.cloudSlug,
    localHash: candidate.localHash,
    latestVersionId: candidate.cloudLatestVersionId,
    latestVersionNo: candidate.cloudLatestVersionNo,
    latestHash: candidate.cloudLatestHash,
    baseVersionId: base.versionId,
    baseVersionNo: base.versionNo,
    baseHash: base.contentHash,
    versions,
    listing: candidate.listing ? { ...candidate.listing, ...(base.versionNo !== null ? { version: base.versionNo } : {}) } : null,
    action: 'associate',
  };
}

// The decision for a candidate whose local content equals one of the cloud skill's versions:
// that version becomes the base. None when no version matches.
export function olderVersionDecision(candidate: CloudClaimCandidate, versions: readonly CloudVersion[]): CloudClaimConfirmation | null {
  const match = versions.find((version) => version.contentHash === candidate.localHash);
  if (!match) return null;
  const refs = versions.map((version) => ({ versionId: version.id, versionNo: versionText(version.versionNo), contentHash: version.contentHash }));
  return claimDecision(candidate, { versionId: match.id, versionNo: versionText(match.versionNo), contentHash: match.contentHash }, refs);
}

export const latestVersionDecision = (candidate: CloudClaimCandidate) =>
  claimDecision(
    candidate,
    { versionId: candidate.cloudLatestVersionId, versionNo: candidate.cloudLatestVersionNo, contentHash: candidate.cloudLatestHash },
    [],
  );

function labelsOf(workspaces: readonly WorkspaceRecord[]): Record<string, string> {
  return Object.fromEntries(workspaces.map((workspace) => [workspace.id, workspace.name]));
}

export class CloudReclaim {
  private input: ReclaimInput = { ownerUserId: null, workspaces: [], items: [], ready: false };
  private state: ReclaimState = EMPTY_RECLAIM;
  private scannedKey: string | null = null;
  private scanNumber = 0;
  private confirmNumber = 0;
  private candidateOwner: string | null = null;
  private dismissed = new Set<string>();
  private lastSummary: string | null = null;

  constructor(private deps: ReclaimDeps) {}

  // The host replaces how it tells the user (a new translation, a new toast host) without a new scan.
  setNotices(notices: Pick<ReclaimDeps, 'onRecovered' | 'claimedToast' | 'summaryToast' | 'failure'>): void {
    this.deps = { ...this.deps, ...notices };
  }

  current(): ReclaimState {
    return this.state;
  }

  private set(patch: Partial<ReclaimState>) {
    this.state = { ...this.state, ...patch };
    this.deps.publish(this.state);
  }

  update(input: ReclaimInput): void {
    if (input.ownerUserId !== this.input.ownerUserId) this.reset();
    this.input = input;
    const labels = labelsOf(input.workspaces);
    if (JSON.stringify(labels) !== JSON.stringify(this.state.workspaceLabels)) this.set({ workspaceLabels: labels });
    this.maybeScan();
  }

  // Stops every pending answer from writing; used when the user changes and when the host goes away.
  reset(): void {
    this.scanNumber += 1;
    this.confirmNumber += 1;
    this.scannedKey = null;
    this.candidateOwner = null;
    this.dismissed = new Set();
    this.lastSummary = null;
    this.state = { ...EMPTY_RECLAIM, workspaceLabels: this.state.workspaceLabels };
    this.deps.publish(this.state);
  }

  syncNow(): void {
    this.scannedKey = null;
    this.maybeScan();
  }

  private maybeScan(): void {
    const { ownerUserId, workspaces, items, ready } = this.input;
    if (!ownerUserId || !ready || workspaces.length === 0) return;
    const key = reclaimScanKey(ownerUserId, workspaces, items);
    if (key === this.scannedKey) return;
    this.scannedKey = key;
    void this.scan(ownerUserId, key, reclaimWorkspaces(workspaces, items));
  }

  private async scan(owner: string, key: string, workspaces: CloudReclaimWorkspace[]): Promise<void> {
    const mine = ++this.scanNumber;
    const stale = () => mine !== this.scanNumber || this.input.ownerUserId !== owner;
    let answer: CloudClaimResult;
    try {
      answer = await this.deps.reconcile(owner, workspaces);
    } catch (error) {
      if (stale()) return;
      if (this.scannedKey === key) this.scannedKey = null;
      this.deps.failure(error, 'cloud-reclaim-scan');
      return;
    }
    if (stale()) return;

    const decisions = (
      await Promise.all(
        answer.needsConfirmation.map(async (candidate) => {
          try {
            return olderVersionDecision(candidate, await this.deps.listVersions(candidate.workspaceId, candidate.cloudSkillId));
          } catch {
            return null;
          }
        }),
      )
    ).filter((decision): decision is CloudClaimConfirmation => decision !== null);
    if (stale()) return;

    let claimedHere: string[] = [];
    let createdHere = 0;
    if (decisions.length > 0) {
      try {
        const confirmed = await this.deps.confirm(owner, decisions);
        claimedHere = confirmed.claimed.map((match) => match.relPath);
        createdHere = confirmed.createdRecords;
      } catch {
        /* left for the dialog */
      }
      if (stale()) return;
    }

    const claimedPaths = new Set(claimedHere);
    const remaining = answer.needsConfirmation.filter((candidate) => !claimedPaths.has(candidate.relPath));
    const shown = remaining.filter((candidate) => !this.dismissed.has(candidateKey(candidate)));
    const conflictCount = answer.conflicts.length;
    const errorCount = answer.errors.length;
    this.candidateOwner = owner;
    this.set({ candidates: shown, conflictCount, errorCount });

    const claimed = answer.claimed.length + claimedHere.length;
    if (claimed > 0 || answer.createdRecords + createdHere > 0) this.deps.onRecovered(owner);
    if (claimed > 0) this.deps.claimedToast(claimed);

    if (shown.length === 0) {
      if (conflictCount === 0 && errorCount === 0) {
        this.lastSummary = null;
      } else {
        const summary = `${conflictCount}:${errorCount}`;
        if (summary !== this.lastSummary) {
          this.lastSummary = summary;
          this.deps.summaryToast(conflictCount, errorCount);
        }
      }
    }
  }

  dismiss(): void {
    for (const candidate of this.state.candidates) this.dismissed.add(candidateKey(candidate));
    this.set({ candidates: [] });
  }

  async confirmSelected(relPaths: ReadonlySet<string>): Promise<void> {
    const owner = this.input.ownerUserId;
    if (!owner || owner !== this.candidateOwner || this.state.busy) return;
    const selected = this.state.candidates.filter((candidate) => relPaths.has(candidate.relPath));
    for (const candidate of this.state.candidates) if (!relPaths.has(candidate.relPath)) this.dismissed.add(candidateKey(candidate));
    if (selected.length === 0) {
      this.set({ candidates: [] });
      return;
    }
    const mine = ++this.confirmNumber;
    const newest = () => mine === this.confirmNumber && this.input.ownerUserId === owner;
    this.set({ busy: true });
    try {
      const answer = await this.deps.confirm(owner, selected.map(latestVersionDecision));
      if (!newest()) return;
      if (answer.claimed.length > 0) {
        this.deps.claimedToast(answer.claimed.length);
        this.deps.onRecovered(owner);
      }
      const failed = new Set(answer.errors.flatMap((error) => (error.relPath ? [error.relPath] : [])));
      this.set({ candidates: selected.filter((candidate) => failed.has(candidate.relPath)) });
      if (answer.claimed.length === 0 && answer.errors.length > 0) this.deps.failure(new Error(answer.errors[0]!.message), 'cloud-reclaim-confirm');
    } catch (error) {
      if (!newest()) return;
      this.set({ candidates: selected });
      this.deps.failure(error, 'cloud-reclaim-confirm');
    } finally {
      if (newest()) this.set({ busy: false });
    }
  }
}
