// Pure pieces of the skill card: placeholder tone and glyph, the masonry placement and the decode
// memory that keeps remounted cards from flashing their placeholder.

export function clampTone(tone: unknown): number {
  return typeof tone === 'number' && Number.isInteger(tone) && tone >= 1 && tone <= 12 ? tone : 1;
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

// Cover cards weigh twice as much as icon cards in the masonry balance, judged from the stored
// reference (a cover that fails to load still counts).
export function coverWeight(cover: string | null | undefined, displayStyle: string | null | undefined): number {
  return cover && (displayStyle === 'cover' || !displayStyle) ? 2 : 1;
}
