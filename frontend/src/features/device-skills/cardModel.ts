// Pure pieces of the skill card: placeholder tone and glyph, the masonry placement, agent names
// and the decode memory that keeps remounted cards from flashing their placeholder.

import { defaultTone } from '../../ui/iconTone';
import type { PageRecord } from './records';

export { defaultTone };

export function clampTone(tone: unknown): number {
  return typeof tone === 'number' && Number.isInteger(tone) && tone >= 1 && tone <= 12 ? tone : 1;
}

export function recordTone(record: PageRecord): number {
  const stored = record.library?.iconTone;
  if (typeof stored === 'number' && stored > 0) return stored;
  return defaultTone(record.skill.contentHash || record.skill.slug || record.skill.id);
}

const segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

export function glyphOf(name: string, locale?: string): string {
  const trimmed = name.trim();
  if (trimmed === '') return '?';
  const first = segmenter
    ? (segmenter.segment(trimmed)[Symbol.iterator]().next().value?.segment ?? '')
    : String.fromCodePoint(trimmed.codePointAt(0) ?? 63);
  return first.toLocaleUpperCase(locale);
}

export const COLUMN_WIDTH = 260;
export const COLUMN_GAP = 8;

export function columnCount(width: number, cards: number): number {
  const fit = Math.max(1, Math.floor((width + COLUMN_GAP) / (COLUMN_WIDTH + COLUMN_GAP)));
  return Math.max(1, Math.min(fit, cards));
}

// Each card goes to the lightest column, the leftmost on a tie.
export function placeInColumns(weights: readonly number[], columns: number): number[][] {
  const out: number[][] = Array.from({ length: Math.max(1, columns) }, () => []);
  const sums = out.map(() => 0);
  weights.forEach((weight, index) => {
    let target = 0;
    for (let c = 1; c < sums.length; c += 1) if ((sums[c] ?? 0) < (sums[target] ?? 0)) target = c;
    out[target]?.push(index);
    sums[target] = (sums[target] ?? 0) + weight;
  });
  return out;
}

export function recordWeight(record: PageRecord): number {
  const library = record.library;
  return library?.coverBlobRef && (library.displayStyle === 'cover' || !library.displayStyle) ? 2 : 1;
}

// Card keys: the folder name, else slug, else id; records that share one fall back to their ids.
export function recordKeys(records: readonly PageRecord[]): string[] {
  const keyOf = (record: PageRecord) => {
    const rel = record.library?.relPath;
    const last = rel ? rel.split(/[\\/]/).filter(Boolean).pop() : undefined;
    return last || record.skill.slug || record.skill.id;
  };
  const keys = records.map(keyOf);
  const counts = new Map<string, number>();
  for (const key of keys) counts.set(key, (counts.get(key) ?? 0) + 1);
  return keys.map((key, index) => ((counts.get(key) ?? 0) > 1 ? (records[index]?.skill.id ?? key) : key));
}

const AGENT_NAMES: Record<string, string> = {
  'claude-code': 'Claude Code',
  codex: 'Codex',
  'gemini-cli': 'Gemini CLI',
  cursor: 'Cursor',
  cline: 'Cline',
  'kilo-code': 'Kilo Code',
  'qwen-code': 'Qwen Code',
  'roo-code': 'Roo Code',
  opencode: 'OpenCode',
  trae: 'Trae',
  windsurf: 'Windsurf',
  grok: 'Grok',
  kimi: 'Kimi',
  qoder: 'Qoder',
  codebuddy: 'CodeBuddy',
  augment: 'Augment',
  antigravity: 'Antigravity',
  openclaw: 'OpenClaw',
  warp: 'Warp',
  hermes: 'Hermes',
  pi: 'Pi',
  workbuddy: 'WorkBuddy',
  zcode: 'ZCode',
  'deepseek-harness': 'DeepSeek Harness',
};

export function agentDisplayName(toolType: string): string {
  return (Object.hasOwn(AGENT_NAMES, toolType) ? AGENT_NAMES[toolType] : undefined) ?? toolType;
}

const DECODE_LIMIT = 512;
const decoded = new Set<string>();

export function rememberDecoded(url: string): void {
  if (decoded.has(url)) return;
  if (decoded.size >= DECODE_LIMIT) decoded.clear();
  decoded.add(url);
}

export function wasDecoded(url: string): boolean {
  return decoded.has(url);
}
