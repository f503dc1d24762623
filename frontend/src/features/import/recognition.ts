// Turning screenshots into import sources. The text is read on the device first, and only the
// lines that look like links or install commands are handed to the link parser, so a screenshot
// usually never leaves the machine; the cloud recogniser is asked only when that finds nothing.

import { ocrExtractText, resolveImportSources, type ImportSourceRef, type OcrResult, type ResolveImportOutput } from '../../bridge';
import type { RecognizedCandidate } from '../../cloud/client/endpoints';
import { importSourceKey } from './model';

const HINTS = ['http', 'github.com', 'veltrama', 'npx ', 'uvx ', 'pnpm dlx', 'pip install', 'brew install', 'git clone'];

// Paths of GitHub's own site that read like an owner in a link but never are one.
const RESERVED_OWNERS = new Set([
  'topics',
  'explore',
  'trending',
  'collections',
  'events',
  'marketplace',
  'features',
  'pricing',
  'sponsors',
  'orgs',
  'security',
  'settings',
  'notifications',
  'search',
  'docs',
  'community',
  'about',
  'contact',
  'terms',
  'privacy',
  'blog',
  'customers',
  'enterprise',
]);

export const MAX_LOCAL_SOURCES = 12;
const EVIDENCE_LIMIT = 200;

const hasHint = (line: string) => {
  const text = line.toLowerCase();
  return HINTS.some((hint) => text.includes(hint));
};

// Recognition often breaks a link after a dot ("github. com/owner/repo"); the joined variant is
// tried as a further candidate.
export function candidateLines(results: readonly OcrResult[]): string[] {
  const out: string[] = [];
  for (const result of results) {
    for (const raw of result.lines) {
      const line = raw.trim();
      if (line.length < 4) continue;
      if (hasHint(line)) out.push(line);
      const joined = line.replace(/\.\s+/g, '.');
      if (joined !== line && hasHint(joined)) out.push(joined);
    }
  }
  return out;
}

export const evidenceText = (line: string) => (line.length > EVIDENCE_LIMIT ? `${line.slice(0, EVIDENCE_LIMIT)}…` : line);

export const isReservedSource = (source: ImportSourceRef) => source.kind === 'github' && RESERVED_OWNERS.has(source.owner.toLowerCase());

export interface LocalRecognition {
  sources: ImportSourceRef[];
  evidence: Map<string, string>;
  seen: Set<string>;
  productiveLines: number;
}

export async function recognizeImagesLocally(images: readonly Blob[]): Promise<LocalRecognition | null> {
  const settled = await Promise.all(
    images.map(async (image) => {
      try {
        return await ocrExtractText(new Uint8Array(await image.arrayBuffer()));
      } catch {
        return null;
      }
    }),
  );
  const results = settled.filter((r): r is OcrResult => r !== null);
  if (results.length === 0) return null;

  const outcome: LocalRecognition = { sources: [], evidence: new Map(), seen: new Set(), productiveLines: 0 };
  const take = async (text: string, evidence: string | null) => {
    let answer: ResolveImportOutput;
    try {
      answer = await resolveImportSources({ input: { text } });
    } catch {
      return;
    }
    if (answer.sources.length > 0 && evidence !== null) outcome.productiveLines += 1;
    for (const source of answer.sources) {
      if (outcome.sources.length >= MAX_LOCAL_SOURCES) return;
      if (isReservedSource(source)) continue;
      const key = importSourceKey(source);
      if (outcome.seen.has(key)) continue;
      outcome.seen.add(key);
      outcome.sources.push(source);
      if (evidence !== null) outcome.evidence.set(key, evidence);
    }
  };

  for (const line of candidateLines(results)) {
    if (outcome.sources.length >= MAX_LOCAL_SOURCES) break;
    await take(line, evidenceText(line));
  }
  if (outcome.productiveLines === 0) {
    const whole = results.flatMap((r) => r.lines).join('\n');
    if (whole.trim() !== '') await take(whole, null);
  }
  return outcome;
}

export async function resolveCandidateSources(candidate: Pick<RecognizedCandidate, 'sourceUrl' | 'installCommand'>): Promise<ResolveImportOutput> {
  const texts: string[] = [];
  for (const text of [candidate.sourceUrl, candidate.installCommand]) {
    const trimmed = (text ?? '').trim();
    if (trimmed !== '' && !texts.includes(trimmed)) texts.push(trimmed);
  }
  for (const text of texts) {
    try {
      const answer = await resolveImportSources({ input: { text } });
      if (answer.sources.length > 0) return answer;
    } catch {
      /* a failing resolution counts as none */
    }
  }
  return { sources: [], warnings: [] };
}
