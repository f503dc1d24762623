// Placeholder avatars of users and spaces: a colour that is the same for the same seed in every
// window, drawn behind a letter or as a plain rounded square.

export function placeholderColor(seed: string): string {
  const text = seed === '' ? 'team' : seed;
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) >>> 0;
  return `hsl(${hash % 360}deg 62% 52%)`;
}

// A user without an avatar of their own: a 96 × 96 rounded square in the colour of their id.
export function defaultUserAvatar(seed: string | null | undefined): string {
  const fill = placeholderColor(seed || 'guest');
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" viewBox="0 0 96 96"><rect width="96" height="96" rx="20" fill="${fill}"/></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

export const avatarLetter = (name: string) => (name.trim().charAt(0) || '?').toUpperCase();
