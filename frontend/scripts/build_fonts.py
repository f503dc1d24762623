#!/usr/bin/env python3
"""Builds the fonts under src/theme/fonts from npm packages; the results are checked in, so neither
the build nor CI needs Python. Run again after adding texts with characters the fonts lack
(missing characters still show, in the system's fallback font).

Needs fontTools and Brotli (Debian: python3-fonttools python3-brotli) and `npm ci` first:

    /usr/bin/python3 scripts/build_fonts.py

Text faces: Noto Sans SC and, for Hangul, Noto Sans KR (both SIL Open Font License 1.1), from
@fontsource/noto-sans-sc and @fontsource/noto-sans-kr, which ship each weight cut into ~100
unicode-range slices. A page would fetch dozens of slices to draw one sentence, so the slices of both
are merged into one woff2 per weight, keeping the ~2000 most frequent hanzi and the ~1400 most
frequent Hangul syllables (each package's highest-numbered slices are ordered by frequency; together
they cover nearly all everyday text), Hangul letters, kana, Latin, punctuation and every character of
our dictionaries, so that no label of any language waits for, or mixes in, another font. Rarer
characters in user content fall back to the system's Noto Sans CJK (Debian: fonts-noto-cjk), which
fonts.css names after the embedded family. The build stops if a dictionary character is in neither
package. The licence goes beside the fonts as OFL.txt, headed by the copyright notices the fonts
themselves carry, as the licence asks of every copy.

Icon face: each glyph is a Phosphor icon (MIT) placed at the code point that theme/icons.css gives
its class, so the style sheet stays the one place that assigns code points.
"""
from __future__ import annotations

import glob
import io
import json
import os
import re
import sys

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.merge import Merger
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.svgLib.path import SVGPath
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'src', 'theme', 'fonts')
NOTO = os.path.join(ROOT, 'node_modules', '@fontsource', 'noto-sans-sc')
NOTO_KR = os.path.join(ROOT, 'node_modules', '@fontsource', 'noto-sans-kr')
PHOSPHOR = os.path.join(ROOT, 'node_modules', '@phosphor-icons', 'core', 'assets')
ICON_CSS = os.path.join(ROOT, 'src', 'theme', 'icons.css')

TEXT_FACES = {300: 'Light', 400: 'Regular', 500: 'Medium', 600: 'Semibold'}

# Glyph class name (without "icon-") -> Phosphor weight/name.
ICON_SOURCES = {
    'shezhi-bold': 'bold/gear-six-bold',
    'tuandui-bold': 'bold/users-three-bold',
    'pintu-bold': 'bold/puzzle-piece-bold',
    'add-blod': 'bold/plus-bold',
    'more-horizontal-bold': 'bold/dots-three-bold',
    'shezhi-fill': 'fill/gear-six-fill',
    'tuandui-fill': 'fill/users-three-fill',
    'shebei-fill': 'fill/desktop-fill',
    'pintufill': 'fill/puzzle-piece-fill',
    'shebei-bold': 'bold/desktop-bold',
    'kanban': 'regular/kanban',
    'kanban-fill': 'fill/kanban-fill',
    'shebei-bold1': 'bold/laptop-bold',
    'shebei-fill1': 'fill/laptop-fill',
    'refresh-bold': 'bold/arrow-clockwise-bold',
    'esc-bold': 'bold/arrow-u-up-left-bold',
    'sun-bold': 'bold/sun-bold',
    'xitong-bold': 'bold/monitor-bold',
    'moon-bold': 'bold/moon-bold',
    'trash-bold': 'bold/trash-bold',
    'shengji': 'bold/arrow-circle-up-bold',
    'x-bold': 'bold/x-bold',
    'kongzhuangtai-light': 'light/tray-light',
    'kongzhuangtai-dark': 'fill/tray-fill',
    'tuanduiguanli': 'bold/users-four-bold',
    'chevron-down-bold': 'bold/caret-down-bold',
    'chevron-up-bold': 'bold/caret-up-bold',
    'chevron-left-bold': 'bold/caret-left-bold',
    'chevron-right-bold': 'bold/caret-right-bold',
    'check-bold': 'bold/check-bold',
    'shangchuan': 'bold/upload-simple-bold',
    'wenjianjia': 'bold/folder-bold',
    'wenjian': 'bold/file-bold',
    'zhishiku': 'bold/books-bold',
    'globe': 'bold/globe-bold',
    'package': 'bold/package-bold',
    'download': 'bold/download-simple-bold',
    'clock': 'bold/clock-bold',
    'lishi': 'bold/clock-counter-clockwise-bold',
    'jinengxiangqing': 'bold/article-bold',
    'shezhi': 'regular/gear-six',
    'zhedie': 'bold/sidebar-simple-bold',
    'zhankai': 'fill/sidebar-simple-fill',
    'beta': 'bold/flask-bold',
}


# Slices numbered from here up hold the ~2200 most frequent hanzi (Noto Sans SC) and the ~1400 most
# frequent Hangul syllables (Noto Sans KR).
FREQUENT_SLICES_FROM = 108
FREQUENT_KR_SLICES_FROM = 100

HANZI = range(0x3400, 0xA000)
HANGUL_SYLLABLES = range(0xAC00, 0xD7A4)
HANGUL_LETTERS = range(0x3131, 0x318F)  # compatibility jamo: what an input method shows mid-syllable

# Dictionaries are the files named after a locale (zh-CN.ts, ...), wherever a feature keeps them.
DICTIONARY_NAME = re.compile(r'^[a-z]{2,3}-[A-Z]{2}\.ts$')


def expand_ranges(ranges: list[str]) -> set[int]:
    points: set[int] = set()
    for part in ranges:
        first, _, last = part.replace('U+', '').partition('-')
        points |= set(range(int(first, 16), int(last or first, 16) + 1))
    return points


def frequent_slice_points(package: str, first: int, wanted: range) -> set[int]:
    with open(os.path.join(package, 'unicode.json'), encoding='utf-8') as source:
        slices = json.load(source)
    points: set[int] = set()
    for name, ranges in slices.items():
        number = name.strip('[]')
        if number.isdigit() and int(number) >= first:
            points |= {cp for cp in expand_ranges(ranges.split(',')) if cp in wanted}
    return points


def dictionary_codepoints() -> set[int]:
    points: set[int] = set()
    for folder, _, names in os.walk(os.path.join(ROOT, 'src')):
        for name in names:
            if DICTIONARY_NAME.match(name):
                with open(os.path.join(folder, name), encoding='utf-8') as source:
                    points |= {ord(ch) for ch in source.read() if ord(ch) >= 0x80}
    if not points:
        sys.exit('no dictionaries found under src/')
    return points


def wanted_text_codepoints() -> set[int]:
    points: set[int] = set(range(0x20, 0x7F)) | set(range(0xA0, 0x180))
    points |= set(range(0x2000, 0x2070))  # general punctuation
    points |= {0x2190, 0x2191, 0x2192, 0x2193, 0x2026, 0x2116, 0x2122, 0x00D7, 0x2713, 0x2715}
    points |= set(range(0x3000, 0x3040))  # CJK symbols and punctuation
    points |= set(range(0x3040, 0x3100))  # hiragana and katakana
    points |= set(range(0xFF00, 0xFFF0))  # full-width forms
    points |= set(HANGUL_LETTERS)
    points |= frequent_slice_points(NOTO, FREQUENT_SLICES_FROM, HANZI)
    points |= frequent_slice_points(NOTO_KR, FREQUENT_KR_SLICES_FROM, HANGUL_SYLLABLES)
    return points | dictionary_codepoints()


def text_slices(package: str, weight: int) -> list[str]:
    # The named slices (latin, cyrillic, ...) are needed for Latin and punctuation; the
    # "chinese-simplified"/"korean" files alone repeat the numbered slices in one large piece.
    with open(os.path.join(package, 'unicode.json'), encoding='utf-8') as source:
        names = [name.strip('[]') for name in json.load(source)]
    family = os.path.basename(package)
    paths = [os.path.join(package, 'files', f'{family}-{name}-{weight}-normal.woff2') for name in names]
    missing = [path for path in paths if not os.path.exists(path)]
    if missing:
        sys.exit(f'slices missing from the package: {missing}')
    return paths


def build_text_face(weight: int, points: set[int]) -> bytes:
    options = subset.Options()
    options.hinting = False
    # Vertical metrics are dropped below, so the vertical-writing features would only carry dead
    # glyphs; locl stays so that Japanese and Korean text tagged with its language gets its forms.
    options.layout_features = ['ccmp', 'liga', 'locl', 'kern', 'halt', 'palt']
    options.drop_tables += ['vhea', 'vmtx', 'gasp', 'prep', 'DSIG']
    options.name_IDs = ['*']
    options.notdef_outline = True
    pieces = []
    covered: set[int] = set()
    # Noto Sans SC first: it draws everything the two share (Latin, punctuation, kana), so the
    # Korean font only adds what the Chinese one lacks, in the same design.
    for path in text_slices(NOTO, weight) + text_slices(NOTO_KR, weight):
        font = TTFont(path)
        present = (points - covered) & set(font.getBestCmap().keys())
        if not present:
            continue
        covered |= present
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=present)
        subsetter.subset(font)
        font.flavor = None
        buffer = io.BytesIO()
        font.save(buffer)
        buffer.seek(0)
        pieces.append(buffer)
    lacking = dictionary_codepoints() - covered
    if lacking:
        sys.exit(f'dictionary characters in neither font: {"".join(sorted(map(chr, lacking)))}')
    merger = Merger()
    merged = merger.merge(pieces)
    merged.flavor = 'woff2'
    out = io.BytesIO()
    merged.save(out)
    return out.getvalue()


def icon_code_points() -> dict[str, int]:
    with open(ICON_CSS, encoding='utf-8') as css:
        text = css.read()
    found = {m.group(1): int(m.group(2), 16) for m in re.finditer(r'\.icon-([\w-]+)::before\s*\{\s*content:\s*"\\([0-9a-fA-F]+)"', text)}
    missing = set(ICON_SOURCES) ^ set(found)
    if missing:
        sys.exit(f'icon classes and sources differ: {sorted(missing)}')
    return found


def build_icon_face() -> bytes:
    points = icon_code_points()
    upm = 1024
    names = ['.notdef'] + [f'icon-{name}' for name in ICON_SOURCES]
    glyphs = {'.notdef': TTGlyphPen(None).glyph()}
    for name, source in ICON_SOURCES.items():
        svg = SVGPath(os.path.join(PHOSPHOR, source + '.svg'))
        pen = TTGlyphPen(None)
        # Phosphor draws on a 256 grid with y pointing down; fonts want y up from the baseline.
        # The glyph sits 1/8 em below the baseline so that it centres on text like a letter.
        scale = upm / 256
        svg.draw(TransformPen(Cu2QuPen(pen, max_err=1.0, reverse_direction=True), (scale, 0, 0, -scale, 0, upm * 7 / 8)))
        glyphs[f'icon-{name}'] = pen.glyph()
    builder = FontBuilder(upm, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({points[name]: f'icon-{name}' for name in ICON_SOURCES})
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (upm if name != '.notdef' else 0, 0) for name in names})
    builder.setupHorizontalHeader(ascent=upm * 7 // 8, descent=-upm // 8)
    builder.setupNameTable({'familyName': 'iconfont', 'styleName': 'Regular'})
    builder.setupOS2(sTypoAscender=upm * 7 // 8, sTypoDescender=-upm // 8, usWinAscent=upm * 7 // 8, usWinDescent=upm // 8)
    builder.setupPost()
    font = builder.font
    font['head'].created = font['head'].modified = 3_800_000_000  # fixed, for reproducible output
    font.flavor = 'woff2'
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def write_licence() -> None:
    # The packages' LICENSE files name only Google as holder, while the fonts name Adobe and a
    # reserved font name; the copy shipped beside the subsets carries the fonts' own notices.
    notices: list[str] = []
    for package in (NOTO, NOTO_KR):
        notice = str(TTFont(text_slices(package, 400)[0])['name'].getDebugName(0)).strip()
        if notice not in notices:
            notices.append(notice)
    texts = []
    for package in (NOTO, NOTO_KR):
        with open(os.path.join(package, 'LICENSE'), encoding='utf-8') as source:
            licence = source.read()
        texts.append(licence[licence.index('This Font Software is licensed under the SIL Open Font License'):])
    if texts[0] != texts[1]:
        sys.exit('the two packages carry different licence texts')
    with open(os.path.join(OUT, 'OFL.txt'), 'w', encoding='utf-8') as out:
        out.write('\n'.join(notices) + f'\n\n{texts[0]}')


def main() -> None:
    os.makedirs(OUT, exist_ok=True)
    points = wanted_text_codepoints()
    for weight, style in TEXT_FACES.items():
        data = build_text_face(weight, points)
        name = f'noto-sans-sc-{style.lower()}.woff2'
        with open(os.path.join(OUT, name), 'wb') as out:
            out.write(data)
        print(f'{name}: {len(data)} bytes')
    write_licence()
    data = build_icon_face()
    with open(os.path.join(OUT, 'iconfont.woff2'), 'wb') as out:
        out.write(data)
    print(f'iconfont.woff2: {len(data)} bytes')


if __name__ == '__main__':
    main()
