// A small Markdown reader for SKILL.md bodies: the CommonMark blocks and inlines that skill
// documents use, without extensions. It produces a tree that is rendered as React elements, so
// raw HTML in the text can only ever show as text, and link and image addresses pass a scheme
// allow-list.

export type Inline =
  | { type: 'text'; text: string }
  | { type: 'code'; text: string }
  | { type: 'em' | 'strong'; children: Inline[] }
  | { type: 'link'; href: string; children: Inline[] }
  | { type: 'image'; src: string; alt: string }
  | { type: 'break' };

export type Block =
  | { type: 'heading'; level: number; children: Inline[] }
  | { type: 'paragraph'; children: Inline[] }
  | { type: 'code'; language: string | null; text: string }
  | { type: 'quote'; children: Block[] }
  | { type: 'list'; ordered: boolean; start: number; items: Block[][] }
  | { type: 'rule' };

const ALLOWED_SCHEMES = ['http', 'https', 'irc', 'ircs', 'mailto', 'xmpp'];

// Relative addresses and the allowed schemes stay; anything else becomes empty.
export function safeUrl(raw: string): string {
  const url = raw.trim();
  const scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(url);
  if (!scheme) return url;
  return ALLOWED_SCHEMES.includes((scheme[1] ?? '').toLowerCase()) ? url : '';
}

// Front matter between two "---" lines is split off; without a closing line the whole text is body.
export function splitFrontMatter(text: string, stripBom = true): { meta: string[]; body: string } {
  const source = stripBom && text.startsWith('\uFEFF') ? text.slice(1) : text;
  const lines = source.split(/\r?\n/);
  if (lines[0]?.trim() === '---') {
    const close = lines.findIndex((line, index) => index > 0 && line.trim() === '---');
    if (close > 0) {
      return { meta: lines.slice(1, close).filter((line) => line.trim() !== ''), body: lines.slice(close + 1).join('\n') };
    }
  }
  return { meta: [], body: source };
}

const ESCAPABLE = /\\([!"#$%&'()*+,\-./:;<=>?@[\\\]^_`{|}~])/g;

function findClosingBracket(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === '\\') i += 1;
    else if (ch === '[') depth += 1;
    else if (ch === ']') {
      depth -= 1;
      if (depth === 0) return i;
    }
  }
  return -1;
}

function linkTarget(text: string, from: number): { url: string; end: number } | null {
  if (text[from] !== '(') return null;
  const close = text.indexOf(')', from);
  if (close < 0) return null;
  const inside = text.slice(from + 1, close).trim();
  const url = inside.startsWith('<') ? inside.slice(1, inside.indexOf('>') > 0 ? inside.indexOf('>') : undefined) : (inside.split(/\s+/)[0] ?? '');
  return { url: url.replace(ESCAPABLE, '$1'), end: close + 1 };
}

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let buffer = '';
  const flush = () => {
    if (buffer) out.push({ type: 'text', text: buffer });
    buffer = '';
  };
  let i = 0;
  while (i < text.length) {
    const ch = text[i] ?? '';
    const rest = text.slice(i);
    if (ch === '\\' && i + 1 < text.length) {
      const next = text[i + 1] ?? '';
      if (next === '\n') {
        flush();
        out.push({ type: 'break' });
        i += 2;
        continue;
      }
      if (/[!"#$%&'()*+,\-./:;<=>?@[\\\]^_`{|}~]/.test(next)) {
        buffer += next;
        i += 2;
        continue;
      }
    }
    if (ch === '\n') {
      if (buffer.endsWith('  ')) {
        buffer = buffer.replace(/ +$/, '');
        flush();
        out.push({ type: 'break' });
      } else {
        buffer = buffer.replace(/ +$/, '') + '\n';
      }
      i += 1;
      continue;
    }
    if (ch === '`') {
      const ticks = /^`+/.exec(rest)?.[0] ?? '`';
      const close = text.indexOf(ticks, i + ticks.length);
      if (close > 0) {
        flush();
        let code = text.slice(i + ticks.length, close).replace(/\n/g, ' ');
        if (code.length > 2 && code.startsWith(' ') && code.endsWith(' ') && code.trim() !== '') code = code.slice(1, -1);
        out.push({ type: 'code', text: code });
        i = close + ticks.length;
        continue;
      }
      buffer += ticks;
      i += ticks.length;
      continue;
    }
    const autolink = /^<([a-zA-Z][a-zA-Z0-9+.-]{1,31}:[^<>\s]*)>/.exec(rest);
    if (autolink) {
      flush();
      const url = autolink[1] ?? '';
      out.push({ type: 'link', href: safeUrl(url), children: [{ type: 'text', text: url }] });
      i += autolink[0].length;
      continue;
    }
    if (ch === '!' && text[i + 1] === '[') {
      const close = findClosingBracket(text, i + 1);
      const target = close > 0 ? linkTarget(text, close + 1) : null;
      if (target) {
        flush();
        out.push({ type: 'image', src: safeUrl(target.url), alt: text.slice(i + 2, close) });
        i = target.end;
        continue;
      }
    }
    if (ch === '[') {
      const close = findClosingBracket(text, i);
      const target = close > 0 ? linkTarget(text, close + 1) : null;
      if (target) {
        flush();
        out.push({ type: 'link', href: safeUrl(target.url), children: parseInline(text.slice(i + 1, close)) });
        i = target.end;
        continue;
      }
    }
    if (ch === '*' || ch === '_') {
      const strong = rest.startsWith(ch + ch);
      const marker = strong ? ch + ch : ch;
      const close = text.indexOf(marker, i + marker.length);
      const inner = close > 0 ? text.slice(i + marker.length, close) : '';
      const wordy = ch === '_' && /\w/.test(text[i - 1] ?? '');
      if (close > 0 && inner.trim() === inner && inner !== '' && !wordy) {
        flush();
        out.push({ type: strong ? 'strong' : 'em', children: parseInline(inner) });
        i = close + marker.length;
        continue;
      }
    }
    buffer += ch;
    i += 1;
  }
  flush();
  return out;
}

const FENCE = /^( {0,3})(`{3,}|~{3,})\s*([^`\s]*)?.*$/;
const HEADING = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const BULLET = /^( {0,3})([-+*])( +|$)(.*)$/;
const ORDERED = /^( {0,3})(\d{1,9})([.)])( +|$)(.*)$/;

function isBlank(line: string) {
  return line.trim() === '';
}

function startsBlock(line: string): boolean {
  return FENCE.test(line) || HEADING.test(line) || RULE.test(line) || /^ {0,3}>/.test(line) || BULLET.test(line) || ORDERED.test(line);
}

export function parseBlocks(source: string): Block[] {
  const lines = source.replace(/\t/g, '    ').split(/\r?\n/);
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i] ?? '';
    if (isBlank(line)) {
      i += 1;
      continue;
    }
    const fence = FENCE.exec(line);
    if (fence) {
      const marker = fence[2] ?? '```';
      const indent = fence[1]?.length ?? 0;
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !new RegExp(`^ {0,3}${marker[0] === '`' ? '`' : '~'}{${marker.length},}\\s*$`).test(lines[i] ?? '')) {
        body.push((lines[i] ?? '').replace(new RegExp(`^ {0,${indent}}`), ''));
        i += 1;
      }
      i += 1;
      blocks.push({ type: 'code', language: fence[3] ? fence[3] : null, text: body.join('\n') });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ type: 'heading', level: heading[1]?.length ?? 1, children: parseInline(heading[2] ?? '') });
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ type: 'rule' });
      i += 1;
      continue;
    }
    if (/^ {0,3}>/.test(line)) {
      const inner: string[] = [];
      while (i < lines.length && /^ {0,3}>/.test(lines[i] ?? '')) {
        inner.push((lines[i] ?? '').replace(/^ {0,3}> ?/, ''));
        i += 1;
      }
      blocks.push({ type: 'quote', children: parseBlocks(inner.join('\n')) });
      continue;
    }
    const bullet = BULLET.exec(line);
    const ordered = ORDERED.exec(line);
    if (bullet || ordered) {
      const isOrdered = !bullet;
      const items: string[][] = [];
      let start = 1;
      if (ordered) start = Number(ordered[2]);
      while (i < lines.length) {
        const current = lines[i] ?? '';
        const b = BULLET.exec(current);
        const o = ORDERED.exec(current);
        const match = isOrdered ? o : b;
        if (match) {
          const content = isOrdered ? (o?.[5] ?? '') : (b?.[4] ?? '');
          const width = current.length - content.length;
          items.push([content]);
          i += 1;
          while (i < lines.length) {
            const next = lines[i] ?? '';
            if (isBlank(next)) {
              const after = lines[i + 1] ?? '';
              if (i + 1 < lines.length && /^ {2,}/.test(after)) {
                items[items.length - 1]?.push('');
                i += 1;
                continue;
              }
              break;
            }
            if (/^ {2,}/.test(next)) {
              items[items.length - 1]?.push(next.slice(Math.min(width, next.length - next.trimStart().length)));
              i += 1;
              continue;
            }
            if (startsBlock(next)) break;
            items[items.length - 1]?.push(next);
            i += 1;
          }
          while (i < lines.length && isBlank(lines[i] ?? '') && (isOrdered ? ORDERED : BULLET).test(lines[i + 1] ?? '')) i += 1;
          continue;
        }
        break;
      }
      blocks.push({ type: 'list', ordered: isOrdered, start, items: items.map((item) => parseBlocks(item.join('\n'))) });
      continue;
    }
    if (/^ {4}/.test(line)) {
      const body: string[] = [];
      while (i < lines.length && (/^ {4}/.test(lines[i] ?? '') || (isBlank(lines[i] ?? '') && /^ {4}/.test(lines[i + 1] ?? '')))) {
        body.push((lines[i] ?? '').slice(4));
        i += 1;
      }
      blocks.push({ type: 'code', language: null, text: body.join('\n') });
      continue;
    }
    const paragraph: string[] = [];
    while (i < lines.length && !isBlank(lines[i] ?? '') && (paragraph.length === 0 || !startsBlock(lines[i] ?? ''))) {
      const current = lines[i] ?? '';
      if (paragraph.length > 0 && /^ {0,3}(=+|-+)[ \t]*$/.test(current)) {
        blocks.push({ type: 'heading', level: current.trim().startsWith('=') ? 1 : 2, children: parseInline(paragraph.join('\n').trim()) });
        paragraph.length = 0;
        i += 1;
        break;
      }
      paragraph.push(current.trimStart());
      i += 1;
    }
    if (paragraph.length > 0) blocks.push({ type: 'paragraph', children: parseInline(paragraph.join('\n').trim()) });
  }
  return blocks;
}
