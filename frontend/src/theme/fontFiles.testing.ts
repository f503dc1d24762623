// The embedded text faces and a reader for them, shared by the tests that check what the faces draw.
import { create as openFont } from 'fontkit';
import textLight from './fonts/noto-sans-sc-light.woff2?inline';
import textMedium from './fonts/noto-sans-sc-medium.woff2?inline';
import textRegular from './fonts/noto-sans-sc-regular.woff2?inline';
import textSemibold from './fonts/noto-sans-sc-semibold.woff2?inline';

export const TEXT_FACE_FILES: Record<string, string> = {
  'noto-sans-sc-light.woff2': textLight,
  'noto-sans-sc-regular.woff2': textRegular,
  'noto-sans-sc-medium.woff2': textMedium,
  'noto-sans-sc-semibold.woff2': textSemibold,
};

export function fontFromDataUrl(dataUrl: string) {
  const bytes = Uint8Array.from(atob(dataUrl.split(',')[1]!), (c) => c.charCodeAt(0));
  return openFont(bytes as never) as unknown as {
    familyName: string;
    characterSet: number[];
    hasGlyphForCodePoint(cp: number): boolean;
    glyphForCodePoint(cp: number): { id: number; path: { commands: unknown[] } };
  };
}
