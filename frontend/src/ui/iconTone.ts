// The placeholder tone (1 to 12) of a skill without a stored one: FNV-1a over UTF-16 code units,
// so the same text gets the same colour in every window and on every upload.

export function defaultTone(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash % 12) + 1;
}

// A stored tone above 0 wins; otherwise the default tone of the first non-empty text given.
export function storedOrDefaultTone(stored: unknown, ...texts: Array<string | null | undefined>): number {
  if (typeof stored === 'number' && stored > 0) return stored;
  return defaultTone(texts.find((text) => !!text) ?? '');
}
