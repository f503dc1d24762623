// The skill name as it goes into texts meant for pasting elsewhere (install links, trials):
// letters, digits, blanks and a few marks survive; control characters become blanks.

export function shareName(name: string): string {
  const blanked = [...name].map((ch) => {
    const code = ch.codePointAt(0)!;
    return code < 32 || (code >= 127 && code <= 159) ? ' ' : ch;
  });
  const kept = blanked.join('').replace(/[^\p{L}\p{N} \-_.()（）「」【】,，·]/gu, '');
  return [...kept.replace(/ +/g, ' ').trim()].slice(0, 40).join('');
}
