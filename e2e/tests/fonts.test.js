// Text in every language the program speaks, and the characters users bring, drawn with glyphs:
// each dictionary and a set of rare characters go into the page, and every character is drawn
// with the page's own font stack and compared with the missing-glyph box.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { freshHome, startApp, waitUntil, testBound } from './harness.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const FRONTEND_SRC = path.resolve(here, '../../frontend/src');
const SCREENSHOTS = process.env.QUILLMERE_SCREENSHOTS ?? '/tmp/quillmere-screenshots';
const WEIGHTS = [300, 400, 500, 600];

// Characters outside the embedded subset that skill names and documents do use: uncommon hanzi
// (simplified and traditional), Japanese-only kanji and half-width kana, Hangul syllables outside
// the frequent set, and lone Hangul letters.
const RARE = {
  'zh-CN': '钥钩锚瑶翊昊曦琰蔻膻龘',
  'zh-TW': '鑰鉤錨瑤龜鬱',
  'ja-JP': '畳峠榊辻躾ゐゑヰヱｱｲｳｴｵﾞ',
  'ko-KR': '똠뷁햏쀍ㅋㅎㆍ',
};

// A dictionary is a file named after its locale, wherever in the sources it lives.
function dictionaryTexts() {
  const texts = new Map();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/^[a-z]{2,3}-[A-Z]{2}\.ts$/.test(entry.name)) {
        const locale = entry.name.slice(0, -3);
        texts.set(locale, (texts.get(locale) ?? '') + readFileSync(full, 'utf8'));
      }
    }
  };
  walk(FRONTEND_SRC);
  // Everything a file holds besides its text is ASCII, which every face has anyway.
  return new Map([...texts].map(([locale, source]) => [locale, [...new Set(source.replace(/\s/g, ''))].join('')]));
}

// A font configuration without a single font: the page then has only the faces it embeds.
function withoutSystemFonts(home) {
  const file = path.join(home.root, 'fonts.conf');
  writeFileSync(file, `<?xml version="1.0"?>\n<fontconfig><cachedir>${path.join(home.root, 'cache', 'fontconfig')}</cachedir></fontconfig>\n`);
  home.env.FONTCONFIG_FILE = file;
}

async function startShowingSamples(home, samples) {
  const app = await startApp(home);
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 120000 });
  await waitUntil(
    async () =>
      driver.executeScript(
        `return document.readyState === 'complete' && !!document.querySelector('.layout') && !document.getElementById('boot-overlay')`,
      ),
    10000,
    'the main layout',
  );
  await driver.executeScript(
    `
    const samples = arguments[0];
    const panel = document.createElement('div');
    panel.id = 'glyph-samples';
    panel.style.cssText = 'position:fixed;inset:48px 24px 24px;z-index:2147483646;overflow:hidden;padding:12px 16px;' +
      'background:var(--orvane-color-bg-container, #fff);color:var(--orvane-color-text, #000);font-size:17px;line-height:1.5;' +
      'border:1px solid #ccc;border-radius:8px;word-break:break-all';
    for (const { lang, text } of samples) {
      const line = document.createElement('p');
      line.lang = lang;
      line.style.margin = '0 0 6px';
      line.textContent = lang + ': ' + text;
      panel.append(line);
    }
    document.body.append(panel);
  `,
    samples,
  );
  return app;
}

// For each sample and weight, the characters drawn as the box that stands for a missing glyph. The
// page is put in the sample's language, as the program does for its locale, and the canvas draws
// with the stack the page then computes, after the faces have loaded.
async function boxedCharacters(driver, samples) {
  const result = await driver.executeAsyncScript(
    `
    const [samples, weights, done] = arguments;
    (async () => {
      const pageLanguage = document.documentElement.lang;
      const canvas = document.createElement('canvas');
      canvas.width = 120;
      canvas.height = 80;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      const draw = (ch) => {
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.fillText(ch, 20, 56);
        return { width: ctx.measureText(ch).width, pixels: ctx.getImageData(0, 0, canvas.width, canvas.height).data };
      };
      const same = (a, b) => a.width === b.width && a.pixels.every((v, i) => v === b.pixels[i]);
      const inked = (g) => g.pixels.some((v, i) => i % 4 === 3 && v !== 0);
      const out = [];
      for (const { lang, text } of samples) {
        document.documentElement.lang = lang;
        const stack = getComputedStyle(document.body).fontFamily;
        for (const weight of weights) {
          const font = weight + ' 48px ' + stack;
          await document.fonts.load(font, text);
          ctx.font = font;
          // Code points no font assigns: what the page draws for a character it has no glyph for.
          const boxes = ['\\u0378', '\\u{10FFFD}'].map(draw);
          const boxed = [...text].filter((ch) => {
            const glyph = draw(ch);
            return !inked(glyph) || boxes.some((box) => same(glyph, box));
          });
          out.push({ lang, weight, stack, boxed: boxed.join(''), boxInked: boxes.every(inked) && same(boxes[0], boxes[1]) });
        }
      }
      document.documentElement.lang = pageLanguage;
      return out;
    })().then(done, (e) => done({ error: String(e) }));
  `,
    samples,
    WEIGHTS,
  );
  assert.ok(Array.isArray(result), `the glyph check ran: ${JSON.stringify(result)}`);
  for (const r of result) assert.ok(r.boxInked, `the missing-glyph box is drawn, and the same for two missing code points (${r.lang} ${r.weight})`);
  return result;
}

test('every dictionary is drawn by the embedded faces alone, without any system font', { timeout: testBound(120000) }, async () => {
  const texts = dictionaryTexts();
  assert.deepEqual([...texts.keys()].sort(), ['en-US', 'ja-JP', 'ko-KR', 'zh-CN']);
  // The last line holds one more code point that no font assigns: the check must find it boxed.
  const samples = [...[...texts].map(([lang, text]) => ({ lang, text })), { lang: 'en-US', text: 'x\u0380' }];
  const home = freshHome();
  withoutSystemFonts(home);
  const app = await startShowingSamples(home, samples);
  try {
    const result = await boxedCharacters(app.driver, samples);
    const [probe, dictionaries] = [result.slice(-WEIGHTS.length), result.slice(0, -WEIGHTS.length)];
    assert.deepEqual(
      probe.map((r) => r.boxed),
      WEIGHTS.map(() => '\u0380'),
      'a missing glyph is seen as one',
    );
    const boxed = dictionaries.filter((r) => r.boxed !== '').map((r) => `${r.lang} ${r.weight}: ${r.boxed}`);
    assert.deepEqual(boxed, []);
    assert.match(result[0].stack, /^"Noto Sans SC",/, 'the embedded family comes first');
  } finally {
    await app.close();
    home.cleanup();
  }
});

test('rare characters, Hangul and kana are drawn with the system CJK fonts behind the embedded faces', { timeout: testBound(180000) }, async () => {
  const texts = dictionaryTexts();
  const shown = [
    ...Object.entries(RARE).map(([lang, text]) => ({ lang, text })),
    { lang: 'ko-KR', text: '스킬 이름: 열쇠 고리 닻 — 똠양꿍 뷁' },
    { lang: 'ja-JP', text: 'ひらがな カタカナ ﾊﾝｶｸ 畳の上で峠を越える' },
    { lang: 'zh-CN', text: '钥匙钩子与锚 瑶池' },
    ...[...texts].map(([lang, text]) => ({ lang, text })),
  ];
  // Skill names and documents come in any language, whatever the page's own.
  const everything = [
    ...new Set(
      shown
        .map((s) => s.text)
        .join('')
        .replace(/\s/g, ''),
    ),
  ].join('');
  const samples = ['zh-CN', 'zh-TW', 'ja-JP', 'ko-KR', 'en-US'].map((lang) => ({ lang, text: everything }));
  const home = freshHome();
  const app = await startShowingSamples(home, shown);
  try {
    const result = await boxedCharacters(app.driver, samples);
    const boxed = result.filter((r) => r.boxed !== '').map((r) => `${r.lang} ${r.weight}: ${r.boxed}`);
    assert.deepEqual(boxed, []);
    const stacks = Object.fromEntries(result.map((r) => [r.lang, r.stack]));
    assert.match(stacks['zh-CN'], /^"Noto Sans SC", "Noto Sans CJK SC",/);
    assert.match(stacks['zh-TW'], /^"Noto Sans SC", "Noto Sans CJK TC",/);
    assert.match(stacks['ja-JP'], /^"Noto Sans SC", "Noto Sans CJK JP",/);
    assert.match(stacks['ko-KR'], /^"Noto Sans SC", "Noto Sans CJK KR",/);
    mkdirSync(SCREENSHOTS, { recursive: true });
    writeFileSync(path.join(SCREENSHOTS, 'fonts-samples.png'), Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  } finally {
    await app.close();
    home.cleanup();
  }
});

// Native windows (the start-up failure dialog, the tray menu) draw through fontconfig alone.
test('fontconfig has Chinese, Japanese and Korean fonts, among them every family the page names', () => {
  const families = (pattern) => {
    const run = spawnSync('fc-list', [pattern, 'family'], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return new Set(
      run.stdout
        .split('\n')
        .flatMap((line) => line.split(','))
        .map((f) => f.trim())
        .filter(Boolean),
    );
  };
  for (const lang of ['zh-cn', 'zh-tw', 'ja', 'ko']) assert.ok(families(`:lang=${lang}`).size > 0, `a font for ${lang}`);
  const css = readFileSync(path.join(FRONTEND_SRC, 'theme', 'fonts.css'), 'utf8');
  const named = new Set([...css.matchAll(/"(Noto Sans CJK [A-Z]+)"/g)].map((m) => m[1]));
  assert.ok(named.size >= 4, `the page names the system families: ${[...named]}`);
  const all = families(':');
  assert.deepEqual(
    [...named].filter((family) => !all.has(family)),
    [],
  );
});
