// The skill name as it goes into texts meant for pasting elsewhere (install links, trials):
// letters, digits, blanks and a few marks survive; control characters become blanks.

export function shareName(name: string): string {
  const blanked = [...name].map((ch) => {
    const code = ch.codePointAt(0)!;
    return code < 32 || (code >= 127 && code <= 159) ? ' ' : ch;
  });
  // Any white space survives (full-width and non-breaking blanks too), and each run of it becomes
  // one plain space.
  const kept = blanked.join('').replace(/[^\p{L}\p{N}\s\-_.()（）「」【】,，·]/gu, '');
  return [...kept.replace(/\s+/gu, ' ').trim()].slice(0, 40).join('');
}
