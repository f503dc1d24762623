// Invite codes are six characters of an alphabet without the letters people misread; what a user
// types or pastes is folded into it.

export const INVITE_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
export const INVITE_LENGTH = 6;

export function normalizeInviteText(text: string): string {
  let out = '';
  for (const raw of text) {
    if (/\s/.test(raw) || raw === '-' || raw === '_') continue;
    let char = raw.toUpperCase();
    if (char === 'O') char = '0';
    else if (char === 'I' || char === 'L') char = '1';
    if (!INVITE_ALPHABET.includes(char)) continue;
    out += char;
    if (out.length === INVITE_LENGTH) break;
  }
  return out;
}
