// The operating system the page runs on, from the browser's platform string. Decides class names,
// the titlebar variant and path rules.

export type PlatformWord = 'macos' | 'windows' | 'linux' | 'unknown';

export function platformWord(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): PlatformWord {
  if (platform.includes('Mac')) return 'macos';
  if (platform.includes('Win')) return 'windows';
  if (platform.includes('Linux')) return 'linux';
  return 'unknown';
}
