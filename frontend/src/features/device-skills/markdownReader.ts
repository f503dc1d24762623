// The Markdown reader of skill documents: CommonMark through the reference parser (commonmark),
// whose time grows with the document's length, also on the inputs that make other readers
// quadratic. Its tree is turned into the syntax tree (mdast) that the rest of the rendering works
// on, with the nodes and fields a CommonMark document gives there, so that the rendering rules
// after the reader stay as they are.

import { Parser, type Node } from 'commonmark';
import type { TreeNode } from './markdown';

// A parser holds no state between documents; one serves every call.
const parser = new Parser();

// The syntax-tree node for a reader's node, without its children.
function treeNode(node: Node): TreeNode | null {
  switch (node.type) {
    case 'document':
      return { type: 'root', children: [] };
    case 'paragraph':
      return { type: 'paragraph', children: [] };
    case 'block_quote':
      return { type: 'blockquote', children: [] };
    case 'list': {
      const ordered = node.listType === 'ordered';
      return { type: 'list', ordered, start: ordered ? node.listStart : null, spread: !node.listTight, children: [] };
    }
    case 'item':
      return { type: 'listItem', spread: false, checked: null, children: [] };
    case 'heading':
      return { type: 'heading', depth: node.level, children: [] };
    case 'thematic_break':
      return { type: 'thematicBreak' };
    case 'code_block': {
      // The reader ends every code block's text with a line break that is not part of the code.
      const value = (node.literal ?? '').replace(/\n$/, '');
      if (node.info === null) return { type: 'code', lang: null, meta: null, value };
      const info = node.info.trim();
      const space = info.search(/[ \t]/);
      const lang = space < 0 ? info : info.slice(0, space);
      const meta = space < 0 ? '' : info.slice(space).trim();
      return { type: 'code', lang: lang === '' ? null : lang, meta: meta === '' ? null : meta, value };
    }
    case 'html_block':
    case 'html_inline':
      return { type: 'html', value: node.literal ?? '' };
    case 'text':
      return { type: 'text', value: node.literal ?? '' };
    case 'softbreak':
      return { type: 'text', value: '\n' };
    case 'linebreak':
      return { type: 'break' };
    case 'code':
      return { type: 'inlineCode', value: node.literal ?? '' };
    case 'emph':
      return { type: 'emphasis', children: [] };
    case 'strong':
      return { type: 'strong', children: [] };
    case 'link':
      return { type: 'link', url: node.destination ?? '', title: node.title || null, children: [] };
    case 'image':
      return { type: 'image', url: node.destination ?? '', title: node.title || null, alt: '', children: [] };
    default:
      return null;
  }
}

// Appends a child, joining text to the text before it as the syntax tree keeps one text node for
// a run of text.
function append(parent: TreeNode, child: TreeNode): void {
  const children = parent.children as TreeNode[];
  const last = children[children.length - 1];
  if (child.type === 'text' && last?.type === 'text') last.value = (last.value ?? '') + (child.value ?? '');
  else children.push(child);
}

// The text of a node's content: the values of its text, code and HTML, and the alternative text
// of the images in it.
function plainText(node: TreeNode): string {
  const parts: string[] = [];
  const pending: TreeNode[] = [...(node.children ?? [])].reverse();
  while (pending.length > 0) {
    const next = pending.pop() as TreeNode;
    if (typeof next.value === 'string') parts.push(next.value);
    else if (typeof next.alt === 'string') parts.push(next.alt);
    else for (let index = (next.children ?? []).length - 1; index >= 0; index -= 1) pending.push(next.children![index]!);
  }
  return parts.join('');
}

// The line ending a document uses throughout ("\r\n", "\r" or "\n"), or "\n" when it mixes them.
// The parser reads every line ending as "\n"; the syntax tree keeps them as written.
function lineEnding(source: string): string {
  if (!source.includes('\r')) return '\n';
  const crlf = source.split('\r\n').length - 1;
  const cr = source.split('\r').length - 1;
  const lf = source.split('\n').length - 1;
  if (crlf === cr && crlf === lf) return '\r\n';
  return lf === 0 ? '\r' : '\n';
}

// HTML blocks that end at a line holding a closing mark rather than at a blank line: their
// opening and closing marks.
const HTML_CLOSED_BY: Array<[RegExp, RegExp]> = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

// An HTML block that waits for a closing mark and is ended by the end of the document keeps the
// document's last line ending in the syntax tree (unless a quote ended it first).
function endsOpenAtDocumentEnd(literal: string, quoted: boolean, lastLine: number, node: Node): boolean {
  if (quoted || node.sourcepos[1][0] !== lastLine) return false;
  const closing = HTML_CLOSED_BY.find(([open]) => open.test(literal))?.[1];
  if (!closing) return false;
  const lines = literal.split('\n');
  const last = lines[lines.length - 1] as string;
  return lines.length === 1 ? !closing.test(last.replace(/^ {0,3}<./, '')) : !closing.test(last);
}

// A link reference definition: where its label leads, and the title.
export interface LinkDefinition {
  url: string;
  title: string;
}

// The syntax tree of a Markdown text. Walked without recursion: the tree may be deep.
export function readMarkdown(source: string): TreeNode {
  return readMarkdownWithDefinitions(source).tree;
}

// The syntax tree of a Markdown text and the link reference definitions it holds, by their
// normalised labels (the first definition of a label counts).
export function readMarkdownWithDefinitions(source: string): { tree: TreeNode; definitions: Map<string, LinkDefinition> } {
  const document = parser.parse(source);
  const refmap = (parser as unknown as { refmap: Record<string, { destination: string; title: string }> }).refmap;
  const definitions = new Map(Object.entries(refmap).map(([label, { destination, title }]) => [label, { url: destination, title }]));
  const eol = lineEnding(source);
  const endsWithLineEnding = /[\r\n]$/.test(source);
  const lastLine = document.sourcepos[1][0];
  const walker = document.walker();
  const stack: TreeNode[] = [];
  let quotes = 0;
  let root: TreeNode = { type: 'root', children: [] };
  for (let event = walker.next(); event; event = walker.next()) {
    const { node, entering } = event;
    if (!entering) {
      const done = stack.pop() as TreeNode;
      if (done.type === 'blockquote') quotes -= 1;
      // Link reference definitions before a "---" line leave an empty paragraph behind in the
      // parser's tree; a paragraph always holds text.
      if (done.type === 'paragraph' && done.children?.length === 0) stack[stack.length - 1]?.children?.pop();
      if (done.type === 'image') {
        // An image shows its content as its alternative text.
        done.alt = plainText(done);
        delete done.children;
      }
      continue;
    }
    // Nodes of other kinds do not come out of a plain CommonMark reading; kept out of the tree.
    const converted = treeNode(node) ?? { type: 'unknown', children: [] };
    if (eol !== '\n' && typeof converted.value === 'string' && converted.type !== 'inlineCode' && node.type !== 'text') {
      converted.value = converted.value.replace(/\n/g, eol);
    }
    if (node.type === 'html_block' && endsWithLineEnding && endsOpenAtDocumentEnd(node.literal ?? '', quotes > 0, lastLine, node)) {
      converted.value = `${converted.value as string}${eol}`;
    }
    if (converted.type === 'blockquote') quotes += 1;
    const parent = stack[stack.length - 1];
    if (!parent) root = converted;
    else if (converted.type !== 'unknown') append(parent, converted);
    if (node.isContainer) stack.push(converted);
  }
  return { tree: root, definitions };
}

// The reader as a plug-in of the rendering pipeline, in place of its own reader.
export function remarkCommonmarkReader(this: { parser?: unknown }) {
  this.parser = (document: string) => readMarkdown(document);
}
