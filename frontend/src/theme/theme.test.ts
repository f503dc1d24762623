import { create as openFont } from 'fontkit';
import { describe, expect, it } from 'vitest';
import iconFontDataUrl from './fonts/iconfont.woff2?inline';
import textLight from './fonts/noto-sans-sc-light.woff2?inline';
import textMedium from './fonts/noto-sans-sc-medium.woff2?inline';
import textRegular from './fonts/noto-sans-sc-regular.woff2?inline';
import textSemibold from './fonts/noto-sans-sc-semibold.woff2?inline';
import fontsCss from './fonts.css?raw';
import iconsCss from './icons.css?raw';
import tokensCss from './tokens.css?raw';
import { DICTIONARIES } from '../i18n/dictionaries';

// Declarations of each rule block, keyed by the block's selector text.
function blocks(css: string): Map<string, Map<string, string>> {
  const out = new Map<string, Map<string, string>>();
  const source = css.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const match of source.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const declarations = new Map<string, string>();
    for (const [, name, value] of match[2]!.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) declarations.set(name!, value!.trim());
    out.set(match[1]!.replace(/\s+/g, ' ').trim(), declarations);
  }
  return out;
}

const sheet = blocks(tokensCss);
const shared = sheet.get(':root')!;
const themes = { light: sheet.get(':root, .orvane-light')!, dark: sheet.get('.orvane-dark')! };

function resolve(theme: 'light' | 'dark', name: string, depth = 0): string {
  const value = themes[theme].get(name) ?? shared.get(name);
  if (value === undefined) throw new Error(`${name} is not defined for ${theme}`);
  if (depth > 10) throw new Error(`${name} refers to itself`);
  return value.replace(/var\((--[\w-]+)\)/g, (_, inner: string) => resolve(theme, inner, depth + 1));
}

describe('design tokens', () => {
  it('define every colour for both themes, and every reference resolves', () => {
    const light = [...themes.light.keys()].sort();
    expect([...themes.dark.keys()].sort()).toEqual(light);
    expect(light.length).toBeGreaterThan(100);
    for (const theme of ['light', 'dark'] as const) {
      for (const name of light) expect(resolve(theme, name)).toMatch(/^#[0-9a-f]{6}([0-9a-f]{2})?$/);
    }
  });

  it.each([
    ['light', '--orvane-color-primary-hover', '#5faeff'],
    ['light', '--orvane-color-primary-active', '#0f6fe6'],
    ['dark', '--orvane-color-primary-hover', '#7cbcff'],
    ['dark', '--orvane-color-primary-active', '#0f6fe6'],
    ['dark', '--orvane-color-button-black', '#3698ff'],
    ['dark', '--orvane-color-fill-secondary', '#454545'],
    ['light', '--orvane-color-warning-text-active', '#b54708'],
    ['dark', '--orvane-color-bg-elevated', '#282828'],
  ] as const)('%s %s is %s', (theme, name, value) => {
    expect(resolve(theme, name)).toBe(value);
  });

  it('write scales from the number in the name', () => {
    expect(shared.get('--orvane-font-size11')).toBe('.688rem');
    expect(shared.get('--orvane-font-size13')).toBe('.813rem');
    expect(shared.get('--orvane-line-height22')).toBe('1.375rem');
    expect(shared.get('--orvane-spacing-size12')).toBe('12px');
  });
});

function fontFromDataUrl(dataUrl: string) {
  const bytes = Uint8Array.from(atob(dataUrl.split(',')[1]!), (c) => c.charCodeAt(0));
  return openFont(bytes as never) as unknown as {
    familyName: string;
    hasGlyphForCodePoint(cp: number): boolean;
    glyphForCodePoint(cp: number): { id: number; path: { commands: unknown[] } };
  };
}

describe('text faces', () => {
  const faces = [...fontsCss.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => ({
    family: /font-family:\s*"([^"]+)"/.exec(m[1]!)?.[1],
    weight: /font-weight:\s*(\d+)/.exec(m[1]!)?.[1],
    file: /url\("\.\/fonts\/([^"]+)"\)/.exec(m[1]!)?.[1],
  }));
  const files: Record<string, string> = {
    'noto-sans-sc-light.woff2': textLight,
    'noto-sans-sc-regular.woff2': textRegular,
    'noto-sans-sc-medium.woff2': textMedium,
    'noto-sans-sc-semibold.woff2': textSemibold,
  };

  it('declare the family the token names, once per weight, each from its own file', () => {
    expect(shared.get('--orvane-font-family')).toBe('"Noto Sans SC"');
    expect(faces.map((f) => [f.family, f.weight, f.file])).toEqual([
      ['Noto Sans SC', '300', 'noto-sans-sc-light.woff2'],
      ['Noto Sans SC', '400', 'noto-sans-sc-regular.woff2'],
      ['Noto Sans SC', '500', 'noto-sans-sc-medium.woff2'],
      ['Noto Sans SC', '600', 'noto-sans-sc-semibold.woff2'],
    ]);
  });

  // Every label of every language, Hangul included, must be in every weight: a character the face
  // lacks would wait for, and then mix in, the system's font.
  const used = new Set<number>();
  for (const dictionary of Object.values(DICTIONARIES)) {
    for (const text of Object.values(dictionary)) {
      for (const ch of text) used.add(ch.codePointAt(0)!);
    }
  }

  it.each(Object.keys(files))('%s draws every character of the dictionaries', (file) => {
    expect(used.size).toBeGreaterThan(300);
    const font = fontFromDataUrl(files[file]!);
    const missing = [...used].filter((cp) => !font.hasGlyphForCodePoint(cp)).map((cp) => String.fromCodePoint(cp));
    expect(missing).toEqual([]);
  });
});

describe('icon font', () => {
  const classes = [...iconsCss.matchAll(/\.icon-([\w-]+)::before\s*\{\s*content:\s*"\\([0-9a-f]+)"/g)].map((m) => ({
    name: m[1]!,
    codePoint: Number.parseInt(m[2]!, 16),
  }));

  it('gives its 44 glyph classes distinct private-use code points', () => {
    expect(classes).toHaveLength(44);
    expect(new Set(classes.map((c) => c.codePoint)).size).toBe(44);
    expect(classes.every((c) => c.codePoint >= 0xe000 && c.codePoint <= 0xf8ff)).toBe(true);
  });

  it('has a drawn glyph at every code point the style sheet uses', () => {
    const font = fontFromDataUrl(iconFontDataUrl);
    expect(font.familyName).toBe('iconfont');
    const missing = classes.filter((c) => {
      const glyph = font.glyphForCodePoint(c.codePoint);
      return glyph.id === 0 || glyph.path.commands.length === 0;
    });
    expect(missing.map((c) => c.name)).toEqual([]);
  });
});
