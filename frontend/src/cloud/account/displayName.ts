// How a user is named everywhere: the chosen name, else something the user will recognise from
// how they signed in. Lengths are counted in characters, not UTF-16 units, so a name of emoji or
// rare CJK characters is not cut in the middle of one.

import type { SessionUser } from '../client/records';

const MAX_NAME = 32;

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();
const cut = (text: string) => [...text].slice(0, MAX_NAME).join('');

export function userDisplayName(user: Partial<SessionUser> | null | undefined): string {
  if (!user) return '';
  const name = collapse(user.username ?? '');
  if (name !== '') return name;
  const github = (user.githubLogin ?? '').trim();
  if (github !== '') return cut(github);
  const local = (user.email ?? '').split('@')[0]?.trim() ?? '';
  if (local !== '') return cut(local);
  const phone = (user.phone ?? '').trim();
  if (phone !== '') return cut(`用户${[...phone].slice(-4).join('')}`);
  return '';
}

export function normalizeUsername(text: string): string {
  return collapse(text);
}

export function isValidUsername(text: string): boolean {
  const length = [...collapse(text)].length;
  return length >= 1 && length <= MAX_NAME;
}
