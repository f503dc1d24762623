import { describe, expect, it } from 'vitest';
import iconFontDataUrl from './fonts/iconfont.woff2?inline';
import { TEXT_FACE_FILES, fontFromDataUrl } from './fontFiles.testing';
import indexHtml from '../../index.html?raw';
import firstFontsCss from './fonts.css?raw';
import laterFontsCss from './fonts-later.css?raw';
import iconsCss from './icons.css?raw';
import { FRAME_COLOURS } from './resolveTheme';
import tokensCss from './tokens.css?raw';

// The regular face comes with the first screen, the other weights after it: together they are the faces.
const fontsCss = firstFontsCss + laterFontsCss;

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
// Tokens that do not change with the theme; the font fallback list lives beside the faces it follows.
const shared = new Map([...sheet.get(':root')!, ...(blocks(fontsCss).get(':root') ?? [])]);
const themes = { light: sheet.get(':root, .orvane-light')!, dark: sheet.get('.orvane-dark')! };

function resolve(theme: 'light' | 'dark', name: string, depth = 0): string {
  const value = themes[theme].get(name) ?? shared.get(name);
  if (value === undefined) throw new Error(`${name} is not defined for ${theme}`);
  if (depth > 10) throw new Error(`${name} refers to itself`);
  return value.replace(/var\((--[\w-]+)\)/g, (_, inner: string) => resolve(theme, inner, depth + 1));
}

const THEMES = ['light', 'dark'] as const;

// Relative luminance of an opaque "#rrggbb" colour, for comparing which of two is lighter.
function luminance(hex: string): number {
  const channel = (offset: number) => {
    const value = Number.parseInt(hex.slice(offset, offset + 2), 16) / 255;
    return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

// Every style sheet of the app as text, for the references they make to the tokens.
const styleSheets = import.meta.glob<string>('../**/*.css', { query: '?raw', import: 'default', eager: true });

describe('design tokens', () => {
  it('define every colour for both themes, and every reference resolves', () => {
    const light = [...themes.light.keys()].sort();
    expect([...themes.dark.keys()].sort()).toEqual(light);
    expect(light).toContain('--orvane-color-primary-base');
    for (const theme of THEMES) {
      for (const name of light) expect(resolve(theme, name)).toMatch(/^#[0-9a-f]{6}([0-9a-f]{2})?$/);
    }
  });

  it('define every token a style sheet uses, in both themes', () => {
    const used = new Set<string>();
    for (const source of Object.values(styleSheets)) {
      for (const [, name] of source.matchAll(/var\((--orvane-[\w-]+)/g)) used.add(name!);
    }
    expect(used).toContain('--orvane-color-bg-layout');
    const unresolved = THEMES.flatMap((theme) =>
      [...used]
        .filter((name) => {
          try {
            resolve(theme, name);
            return false;
          } catch {
            return true;
          }
        })
        .map((name) => `${theme} ${name}`),
    );
    expect(unresolved).toEqual([]);
  });

  // Pointing at a lighter step on hover and a darker one when pressed holds in both themes, though
  // the palettes run in opposite directions.
  it.each(THEMES)('%s: each status colour lightens on hover and darkens when pressed', (theme) => {
    for (const family of ['primary', 'info', 'success', 'warning', 'error']) {
      const base = luminance(resolve(theme, `--orvane-color-${family}-base`));
      expect(luminance(resolve(theme, `--orvane-color-${family}-hover`)), `${family} hover`).toBeGreaterThan(base);
      expect(luminance(resolve(theme, `--orvane-color-${family}-active`)), `${family} active`).toBeLessThan(base);
    }
  });

  it.each(THEMES)('%s: every hover and pressed state differs from its resting colour', (theme) => {
    const same = [...themes[theme].keys()]
      .filter((name) => /-(hover|active)$/.test(name))
      .map((name) => [name, name.replace(/-(hover|active)$/, '')] as const)
      .map(([name, rest]) => [name, themes[theme].has(rest) ? rest : `${rest}-base`] as const)
      .filter(([name, rest]) => themes[theme].has(rest) && resolve(theme, name) === resolve(theme, rest));
    expect(same.map(([name]) => name)).toEqual([]);
  });

  it.each(THEMES)('%s: surfaces are lighter than the layout behind them, and fills fade step by step', (theme) => {
    const layout = luminance(resolve(theme, '--orvane-color-bg-layout'));
    expect(luminance(resolve(theme, '--orvane-color-bg-container'))).toBeGreaterThan(layout);
    expect(luminance(resolve(theme, '--orvane-color-bg-elevated'))).toBeGreaterThan(layout);

    const surface = luminance(resolve(theme, '--orvane-color-bg-container'));
    const contrast = ['', '-secondary', '-tertiary', '-quaternary'].map((step) =>
      Math.abs(luminance(resolve(theme, `--orvane-color-fill${step}`)) - surface),
    );
    expect(contrast).toEqual([...contrast].sort((a, b) => b - a));
  });

  it("makes the dark theme's black button the primary blue", () => {
    expect(resolve('dark', '--orvane-color-button-black')).toBe(resolve('dark', '--orvane-color-primary-base'));
  });

  it('write scales from the number in the name', () => {
    const scales: Array<[prefix: string, unit: string, perStep: number]> = [
      ['--orvane-font-size', 'rem', 1 / 16],
      ['--orvane-line-height', 'rem', 1 / 16],
      ['--orvane-spacing-size', 'px', 1],
      ['--orvane-icon-size', 'px', 1],
      ['--orvane-control-height', 'px', 1],
      ['--orvane-border-radius', 'px', 1],
      ['--orvane-line-width', 'px', 1],
    ];
    for (const [prefix, unit, perStep] of scales) {
      const steps = [...shared].filter(([name]) => new RegExp(`^${prefix}\\d+$`).test(name));
      expect(steps.length, prefix).toBeGreaterThan(0);
      for (const [name, value] of steps) {
        const expected = Number(name.slice(prefix.length)) * perStep;
        // Written to three decimals at most: 11 / 16 rem is ".688rem".
        expect(value.endsWith(unit), `${name}: ${value}`).toBe(true);
        expect(Number.parseFloat(value), name).toBe(Math.round(expected * 1000) / 1000);
      }
    }
  });

  // The page's inline script paints the first frame before any style sheet loads; the theme code
  // repaints it on a switch of theme, so both must name the same colours.
  it('paint the first frame in the colours the inline boot script uses', () => {
    const script = /var colour = dark \? '(#[0-9a-f]{6})' : '(#[0-9a-f]{6})'/.exec(indexHtml);
    expect(script?.slice(1)).toEqual([FRAME_COLOURS.dark, FRAME_COLOURS.light]);
    const staticBackgrounds = [...indexHtml.matchAll(/background: (#[0-9a-f]{6})/g)].map((m) => m[1]);
    expect(staticBackgrounds.length).toBeGreaterThan(0);
    expect(new Set(staticBackgrounds)).toEqual(new Set([FRAME_COLOURS.light]));
  });
});

describe('text faces', () => {
  const faces = [...fontsCss.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => ({
    family: /font-family:\s*"([^"]+)"/.exec(m[1]!)?.[1],
    weight: /font-weight:\s*(\d+)/.exec(m[1]!)?.[1],
    file: /url\("\.\/fonts\/([^"]+)"\)/.exec(m[1]!)?.[1],
  }));
  const files = TEXT_FACE_FILES;

  it('declare the family the token names, once per weight the tokens use, each from its own file', () => {
    const family = shared.get('--orvane-font-family')?.replace(/^(["'])(.*)\1$/, '$2');
    const weights = [...shared].filter(([name]) => /^--orvane-font-weight\d+$/.test(name)).map(([, value]) => value);
    expect(weights.length).toBeGreaterThan(0);

    expect(faces.map((f) => f.family)).toEqual(faces.map(() => family));
    expect(faces.map((f) => f.weight).sort()).toEqual([...new Set(weights)].sort());
    expect(faces.map((f) => f.file).sort()).toEqual(Object.keys(files).sort());
  });

  it('bring the regular weight with the first screen and every other weight after it', () => {
    const weightsIn = (css: string) => [...css.matchAll(/@font-face\s*\{[^}]*font-weight:\s*(\d+)/g)].map((m) => m[1]);
    expect(weightsIn(firstFontsCss)).toEqual(['400']);
    expect(weightsIn(laterFontsCss)).not.toContain('400');
  });
});

describe('icon font', () => {
  const classes = [...iconsCss.matchAll(/\.icon-([\w-]+)::before\s*\{\s*content:\s*"\\([0-9a-f]+)"/g)].map((m) => ({
    name: m[1]!,
    codePoint: Number.parseInt(m[2]!, 16),
  }));
  const privateUse = (codePoint: number) => codePoint >= 0xe000 && codePoint <= 0xf8ff;

  it('gives each glyph of the font one class, at a private-use code point of its own', () => {
    const codePoints = classes.map((c) => c.codePoint);
    expect(codePoints.length).toBeGreaterThan(0);
    expect(codePoints.filter((codePoint) => !privateUse(codePoint))).toEqual([]);
    expect(new Set(codePoints).size).toBe(codePoints.length);

    const inFont = fontFromDataUrl(iconFontDataUrl).characterSet.filter(privateUse);
    expect([...new Set(inFont)].sort((a, b) => a - b)).toEqual([...codePoints].sort((a, b) => a - b));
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
