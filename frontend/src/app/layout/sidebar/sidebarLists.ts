// The sidebar's local lists: how many skills each agent and each project holds, and the order the
// user gave them by dragging.

import type { LibrarySkillListItem } from '../../../bridge';
import { isProjectOnly, type ScanGroup } from '../../../stores';

export interface ListEntry {
  value: string;
  label: string;
  count: number;
}

export const GLOBAL_ENTRY = '__all__';

const collator = new Intl.Collator('zh-CN');

function deployedPaths(views: readonly LibrarySkillListItem[]): Set<string> {
  return new Set(views.flatMap((view) => view.deployments.map((d) => d.targetPath)));
}

export function agentCounts(views: readonly LibrarySkillListItem[], groups: readonly ScanGroup[], detected: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  const add = (type: string) => counts.set(type, (counts.get(type) ?? 0) + 1);
  for (const view of views) for (const d of view.deployments) if (d.toolType) add(d.toolType);
  const deployed = deployedPaths(views);
  for (const group of groups) {
    if (isProjectOnly(group)) continue;
    for (const observation of group.observations) {
      if (observation.agentToolType && !deployed.has(observation.path)) add(observation.agentToolType);
    }
  }
  for (const type of detected) if (!counts.has(type)) counts.set(type, 0);
  return counts;
}

export function globalCount(views: readonly LibrarySkillListItem[]): number {
  return views.filter((view) => !view.relPath.startsWith('.spaces/')).length;
}

export function projectCounts(views: readonly LibrarySkillListItem[], groups: readonly ScanGroup[], sources: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  const add = (root: string) => counts.set(root, (counts.get(root) ?? 0) + 1);
  for (const view of views) {
    const roots = new Set(view.deployments.filter((d) => d.scope === 'project' && d.projectRoot).map((d) => d.projectRoot as string));
    roots.forEach(add);
  }
  const deployed = deployedPaths(views);
  for (const group of groups) {
    if (group.projectRoots.length === 0 || group.observations.some((o) => deployed.has(o.path))) continue;
    group.projectRoots.forEach(add);
  }
  for (const root of sources) if (!counts.has(root)) counts.set(root, 0);
  return counts;
}

export function sortedEntries(counts: Map<string, number>, labelOf: (value: string) => string): ListEntry[] {
  return [...counts.entries()].map(([value, count]) => ({ value, label: labelOf(value), count })).sort((a, b) => collator.compare(a.label, b.label));
}

// Entries the saved order does not know come first, in sorted order; then the saved ones that
// still exist, in saved order.
export function applySavedOrder<T extends { value: string }>(entries: readonly T[], saved: readonly string[]): T[] {
  if (saved.length === 0) return [...entries];
  const byValue = new Map(entries.map((entry) => [entry.value, entry]));
  const known = new Set(saved);
  const fresh = entries.filter((entry) => !known.has(entry.value));
  const kept = saved.filter((value) => byValue.has(value)).map((value) => byValue.get(value) as T);
  return [...fresh, ...kept];
}

// Spaces differ: new ones go after the saved ones.
export function applySavedSpaceOrder<T extends { value: string }>(entries: readonly T[], saved: readonly string[]): T[] {
  const byValue = new Map(entries.map((entry) => [entry.value, entry]));
  const known = new Set(saved);
  const kept = saved.filter((value) => byValue.has(value)).map((value) => byValue.get(value) as T);
  return [...kept, ...entries.filter((entry) => !known.has(entry.value))];
}

export function visibleEntries(entries: readonly ListEntry[], collapsed: boolean): ListEntry[] {
  return collapsed ? entries.filter((entry) => entry.count > 0) : [...entries];
}

// The visible entries, in their new order, take the places visible entries held in the full
// order, so hidden entries keep theirs.
export function mergeVisibleOrder(full: readonly string[], visibleBefore: readonly string[], visibleAfter: readonly string[]): string[] {
  const visible = new Set(visibleBefore);
  let next = 0;
  return full.map((value) => (visible.has(value) ? (visibleAfter[next++] ?? value) : value));
}

export function moveEntry(order: readonly string[], from: number, to: number): string[] {
  const next = [...order];
  const [moved] = next.splice(from, 1);
  if (moved !== undefined) next.splice(to, 0, moved);
  return next;
}
