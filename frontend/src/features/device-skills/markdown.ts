// The rules around the Markdown reader for SKILL.md bodies: front matter, the link address
// allow-list, the bounds that keep a hostile document from nesting the reader (and the page)
// thousands of levels deep, and the cutting of long documents into pieces rendered one by one.

import { readMarkdownWithDefinitions, type LinkDefinition } from './markdownReader';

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

// ---- rendering a long document piece by piece ----------------------------------------------------
//
// The reader's time grows faster than the document: a 1 MB skill document took tens of seconds in
// one go, with the window frozen. A document is therefore cut into pieces that the reader renders
// alike whether alone or in the whole, and the pieces are rendered one after another.
//
// A cut falls only before a line that starts in the first column after a blank line, outside any
// fenced code or HTML block that runs on across blank lines, and that is not a list marker (a loose
// list goes on across blank lines). Such a line closes every quote and list item, so the reader
// sees the same blocks on both sides. Whether a fence or HTML block opened at the top level cannot
// always be told without the reader (an indented fence may belong to a list item), so every
// possible reading is followed and a cut is made only where all of them agree.

// Where the top level stands after a line: in no block that spans blank lines, in a fenced code
// block (its marker and length), in an HTML block that ends at a line holding `end`, or in one
// that ends at a blank line.
type BlockState = { kind: 'none' } | { kind: 'fence'; mark: string; length: number } | { kind: 'html'; end: RegExp } | { kind: 'html-blank' };

const NONE: BlockState = { kind: 'none' };

const HTML_ENDING_AT: Array<[RegExp, RegExp]> = [
  [/^<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^<!--/, /-->/],
  [/^<\?/, /\?>/],
  [/^<![A-Za-z]/, />/],
  [/^<!\[CDATA\[/, /\]\]>/],
];

function stateKey(state: BlockState): string {
  if (state.kind === 'fence') return `fence ${state.mark} ${state.length}`;
  if (state.kind === 'html') return `html ${state.end.source}`;
  return state.kind;
}

function leadingSpaces(line: string): number {
  let count = 0;
  while (line[count] === ' ') count += 1;
  return count;
}

// The states a line can leave the top level in, given the state before it.
function nextStates(state: BlockState, line: string): BlockState[] {
  const blank = line.trim() === '';
  const indent = leadingSpaces(line);
  const rest = line.slice(indent);
  if (state.kind === 'fence') {
    const close = /^(`+|~+)[ \t]*$/.exec(rest);
    const closes = indent <= 3 && close !== null && close[1]![0] === state.mark && close[1]!.length >= state.length;
    return [closes ? NONE : state];
  }
  if (state.kind === 'html') return [state.end.test(line) ? NONE : state];
  if (state.kind === 'html-blank') return [blank ? NONE : state];
  if (blank || indent > 3 || line[indent] === '\t') return [NONE];
  // Indented by one to three blanks, the opener may belong to a list item instead.
  const alsoInside = indent > 0 ? [NONE] : [];
  const fence = /^(`{3,}|~{3,})(.*)$/.exec(rest);
  if (fence && !(fence[1]![0] === '`' && fence[2]!.includes('`'))) {
    return [{ kind: 'fence', mark: fence[1]![0]!, length: fence[1]!.length }, ...alsoInside];
  }
  for (const [start, end] of HTML_ENDING_AT) {
    if (start.test(rest)) return [end.test(rest.slice(1)) ? NONE : { kind: 'html', end }, ...alsoInside];
  }
  // Other tags open an HTML block that ends at the next blank line, or are text of a paragraph.
  if (/^<\/?[A-Za-z]/.test(rest)) return [{ kind: 'html-blank' }, NONE];
  return [NONE];
}

// A line of plain words: nothing in it can start Markdown syntax, at its start or inside, and it
// ends in no hard line break.
const PLAIN_LINE = /^\p{L}(?:[^*_`[\]<>\\!&\t\r]*[^*_`[\]<>\\!&\t\r ])?$/u;

export interface MarkdownPiece {
  // 'plain': a paragraph of plain-word lines only, shown as its text without the reader.
  kind: 'markdown' | 'plain';
  text: string;
}

// Pieces of about this many characters are rendered in one step.
export const PIECE_SIZE = 4 * 1024;

// Cuts a document into pieces that render alike alone and in the whole (see above). Consecutive
// blocks are gathered into pieces of about `pieceSize` characters; a paragraph of plain words is a
// piece of its own.
export function splitMarkdown(source: string, pieceSize = PIECE_SIZE): MarkdownPiece[] {
  // A carriage return alone also ends a line for the reader; such rare documents stay whole.
  if (/\r(?!\n)/.test(source)) return [{ kind: 'markdown', text: source }];
  const pieces: MarkdownPiece[] = [];
  let states: BlockState[] = [NONE];
  let blockStart = 0; // where the current block (between two cuts) starts
  let pieceStart = 0; // where the piece being gathered starts
  let blockPlain = true; // every line of the current block so far is a plain-word line
  let blockHasText = false; // it has a plain-word line
  let blockHasLine = false; // it has a line that is not blank
  let blankSeen = false; // the current block has had a blank line
  let previousBlank = true;

  const endBlock = (at: number) => {
    if (blockPlain && blockHasText) {
      if (pieceStart < blockStart) pieces.push({ kind: 'markdown', text: source.slice(pieceStart, blockStart) });
      pieces.push({ kind: 'plain', text: source.slice(blockStart, at) });
      pieceStart = at;
    } else if (at - pieceStart >= pieceSize) {
      pieces.push({ kind: 'markdown', text: source.slice(pieceStart, at) });
      pieceStart = at;
    }
  };

  let lineStart = 0;
  while (lineStart < source.length) {
    const newline = source.indexOf('\n', lineStart);
    const lineEnd = newline < 0 ? source.length : newline;
    const raw = source.slice(lineStart, lineEnd);
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    const blank = line.trim() === '';
    const canCut = previousBlank && !blank && blockHasLine && states.length === 1 && states[0]!.kind === 'none' && /^[^\s\-+*0-9]/.test(line);
    if (canCut) {
      endBlock(lineStart);
      blockStart = lineStart;
      blockPlain = true;
      blockHasText = false;
      blockHasLine = false;
      blankSeen = false;
    }
    if (!blank) blockHasLine = true;
    if (blank) blankSeen = true;
    else if (blankSeen || !PLAIN_LINE.test(line)) blockPlain = false;
    else blockHasText = true;
    const seen = new Map<string, BlockState>();
    for (const state of states) for (const next of nextStates(state, line)) seen.set(stateKey(next), next);
    states = [...seen.values()];
    previousBlank = blank;
    lineStart = lineEnd + 1;
  }
  if (blockPlain && blockHasText) endBlock(source.length);
  if (pieceStart < source.length) pieces.push({ kind: 'markdown', text: source.slice(pieceStart) });
  return pieces;
}

// Definitions larger than this together are not copied into every piece (each step would read
// them again): the document then stays one piece.
const MAX_DEFINITIONS_SIZE = 8 * 1024;

const escapePunctuation = (text: string) => text.replace(/[!-/:-@[-`{-~]/g, '\\$&');

// The link reference definitions of a piece, written anew one per line. A reference resolves
// only when the reader has seen its definition, which may stand in another piece.
function definitionLines(definitions: Map<string, LinkDefinition>): string[] {
  return [...definitions].map(([label, { url, title }]) => {
    const titlePart = title ? ` "${escapePunctuation(title)}"` : '';
    return `[${label.replace(/[\r\n]+/g, ' ')}]: <${escapePunctuation(url)}>${titlePart}`;
  });
}

// The pieces of a document, each able to resolve every reference of the document. A piece of
// definitions alone shows nothing and joins the next one, so that no empty piece stands between
// two others.
export function markdownPieces(source: string, pieceSize = PIECE_SIZE): MarkdownPiece[] {
  const pieces = splitMarkdown(source, pieceSize);
  if (pieces.length < 2) return pieces;
  const definitions: string[] = [];
  const joined: MarkdownPiece[] = [];
  let carried = '';
  for (const piece of pieces) {
    const text = carried + piece.text;
    carried = '';
    if (piece.kind === 'markdown' && piece.text.includes(']:')) {
      const { tree, definitions: found } = readMarkdownWithDefinitions(piece.text);
      definitions.push(...definitionLines(found));
      // Definitions show nothing: a piece of definitions alone reads as an empty tree.
      if ((tree.children ?? []).length === 0) {
        carried = text;
        continue;
      }
    }
    joined.push(text === piece.text ? piece : { kind: 'markdown', text });
  }
  if (carried !== '') {
    const last = joined.pop();
    joined.push({ kind: 'markdown', text: (last?.text ?? '') + carried });
  }
  const block = definitions.join('\n');
  if (block === '') return joined;
  if (block.length > MAX_DEFINITIONS_SIZE) return [{ kind: 'markdown', text: source }];
  return joined.map((piece) => (piece.kind === 'markdown' && piece.text.includes('[') ? { ...piece, text: `${block}\n\n${piece.text}` } : piece));
}
