// The rules around the Markdown reader for SKILL.md bodies: front matter, the link address
// allow-list, and the bounds that keep a hostile document from nesting the reader (and the page)
// thousands of levels deep.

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

// Deeper than this, a document's structure is flattened to its text. Real documents stay far
// below it; a hostile one would otherwise overflow the renderer's recursion.
export const MAX_NESTING = 32;

// The container markers ("> ", "- ", "1. ") one line may open before the rest of the line is
// text. Nesting thousands of containers on one line costs the reader time on every later line
// that continues them, so the marker past the limit is escaped. A line made of one thematic-break
// character and blanks is left alone.
export function boundContainerMarkers(source: string, limit = MAX_NESTING): string {
  let out = '';
  let copied = 0;
  let lineStart = 0;
  while (lineStart < source.length) {
    const newline = source.indexOf('\n', lineStart);
    const lineEnd = newline < 0 ? source.length : newline;
    const escapeAt = markerPastLimit(source, lineStart, lineEnd, limit);
    if (escapeAt >= 0) {
      out += source.slice(copied, escapeAt) + '\\';
      copied = escapeAt;
    }
    lineStart = lineEnd + 1;
  }
  return copied === 0 ? source : out + source.slice(copied);
}

const isBlank = (ch: string | undefined) => ch === ' ' || ch === '\t';

// The position of the first container marker past the limit in the line's leading markers, or -1.
function markerPastLimit(source: string, start: number, end: number, limit: number): number {
  let markers = 0;
  let i = start;
  while (i < end) {
    while (i < end && isBlank(source[i])) i += 1;
    const ch = source[i];
    let after = i;
    if (ch === '>') after = i + 1;
    else if (ch === '-' || ch === '+' || ch === '*') after = isBlank(source[i + 1]) || i + 1 === end ? i + 1 : i;
    else {
      let digits = i;
      while (digits < end && digits - i < 9 && source[digits]! >= '0' && source[digits]! <= '9') digits += 1;
      const delimiter = source[digits];
      if (digits > i && (delimiter === '.' || delimiter === ')') && (isBlank(source[digits + 1]) || digits + 1 === end)) after = digits + 1;
    }
    if (after === i) return -1;
    if (markers === limit) return isThematicBreak(source, start, end) ? -1 : i;
    markers += 1;
    i = after;
  }
  return -1;
}

function isThematicBreak(source: string, start: number, end: number): boolean {
  let mark = '';
  for (let i = start; i < end; i += 1) {
    const ch = source[i] as string;
    if (isBlank(ch) || ch === '\r') continue;
    if (mark === '' && (ch === '-' || ch === '*' || ch === '_')) mark = ch;
    else if (ch !== mark) return false;
  }
  return true;
}

// The parts of the reader's syntax tree this file works on.
export interface TreeNode {
  type: string;
  value?: string;
  children?: TreeNode[];
  [key: string]: unknown;
}

const FLOW_CONTAINERS = new Set(['root', 'blockquote', 'listItem']);

// The text of a subtree, blocks on lines of their own; walked without recursion, as the subtree may
// be deep.
function flatText(node: TreeNode): string {
  const parts: string[] = [];
  const pending: Array<TreeNode | string> = [node];
  while (pending.length > 0) {
    const next = pending.pop() as TreeNode | string;
    if (typeof next === 'string') {
      parts.push(next);
      continue;
    }
    if (typeof next.value === 'string') parts.push(next.value);
    const children = next.children ?? [];
    const separator = FLOW_CONTAINERS.has(next.type) || next.type === 'list' ? '\n' : '';
    for (let index = children.length - 1; index >= 0; index -= 1) {
      pending.push(children[index] as TreeNode);
      if (separator && index > 0) pending.push(separator);
    }
  }
  return parts.join('');
}

// Children of a node at the depth limit: its whole content as text, in the form its type allows.
function flattened(node: TreeNode): TreeNode[] {
  const text: TreeNode = { type: 'text', value: flatText(node) };
  const paragraph: TreeNode = { type: 'paragraph', children: [text] };
  if (node.type === 'list') return [{ type: 'listItem', spread: false, children: [paragraph] }];
  if (FLOW_CONTAINERS.has(node.type)) return [paragraph];
  return [text];
}

// Replaces everything below the nesting limit by its text.
export function boundNesting(root: TreeNode, limit = MAX_NESTING): void {
  const pending: Array<[TreeNode, number]> = [[root, 0]];
  while (pending.length > 0) {
    const [node, depth] = pending.pop() as [TreeNode, number];
    if (!node.children) continue;
    if (depth >= limit) {
      node.children = flattened(node);
      continue;
    }
    for (const child of node.children) pending.push([child, depth + 1]);
  }
}

// The same as a reader plug-in, run on the tree before it becomes elements.
export function remarkBoundNesting() {
  return (tree: TreeNode) => boundNesting(tree);
}
