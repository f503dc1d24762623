// Renders a skill's Markdown document as React elements: CommonMark (markdownReader.ts) through
// react-markdown, without extensions. Raw HTML in the document shows as text; link and image
// addresses pass the allow-list; links open outside the application through the checked opener;
// code blocks are highlighted. A document the reader cannot render shows a notice in its place. A long document is
// rendered piece by piece, a step at a time, so that its start shows at once and the window keeps
// answering while the rest follows.

import { Fragment, memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentProps, type MouseEvent } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import { openExternal } from '../../bridge';
import { ErrorBoundary } from '../../ui';
import { highlight } from './highlight';
import { remarkCommonmarkReader } from './markdownReader';
import { boundContainerMarkers, markdownPieces, PIECE_SIZE, remarkBoundNesting, safeUrl, type MarkdownPiece, type TreeNode } from './markdown';

// A code block: coloured when its language is known, plain otherwise.
function CodeBlock({ code, language }: { code: string; language: string | null }) {
  const highlighted = highlight(code, language);
  const languageClass = language ? `language-${language}` : undefined;
  if (!highlighted) return <code className={languageClass}>{code}</code>;
  return <code className={`hljs ${languageClass ?? ''}`.trim()}>{highlighted}</code>;
}

function openLink(event: MouseEvent<HTMLAnchorElement>, href: string) {
  event.preventDefault();
  if (/^(https?|mailto):/i.test(href)) void openExternal(href).catch(() => undefined);
}

// The language word and text of a fenced or indented block's code element.
function blockCode(node: TreeNode | undefined): { code: string; language: string | null } {
  const element = node?.children?.[0] as (TreeNode & { properties?: { className?: unknown } }) | undefined;
  const classes = element?.properties?.className;
  const languageClass = Array.isArray(classes) ? classes.find((name) => typeof name === 'string' && name.startsWith('language-')) : undefined;
  const text = (element?.children ?? []).map((child) => child.value ?? '').join('');
  // The reader ends every block's text with a line break that is not part of the code.
  return { code: text.endsWith('\n') ? text.slice(0, -1) : text, language: typeof languageClass === 'string' ? languageClass.slice(9) : null };
}

const components: Components = {
  a: ({ href, children }: ComponentProps<'a'>) => (
    <a href={href || undefined} target="_blank" rel="noreferrer noopener" onClick={(event) => openLink(event, href ?? '')}>
      {children}
    </a>
  ),
  img: ({ src, alt }: ComponentProps<'img'>) => <img src={typeof src === 'string' && src ? src : undefined} alt={alt ?? ''} />,
  pre: ({ node }) => {
    const { code, language } = blockCode(node as TreeNode | undefined);
    return (
      <pre>
        <CodeBlock code={code} language={language} />
      </pre>
    );
  },
};

const remarkPlugins = [remarkCommonmarkReader, remarkBoundNesting];

// One piece: a paragraph of plain words as its text, anything else through the reader.
export const MarkdownPieceView = memo(function MarkdownPieceView({ piece }: { piece: MarkdownPiece }) {
  if (piece.kind === 'plain') return <p>{piece.text.trimEnd()}</p>;
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} urlTransform={safeUrl} components={components}>
      {piece.text}
    </ReactMarkdown>
  );
});

// Where the step that starts at piece `from` ends: about `size` characters of the reader's work,
// and at least one piece. Plain paragraphs cost next to nothing.
export function stepEnd(pieces: MarkdownPiece[], from: number, size = PIECE_SIZE): number {
  let taken = 0;
  let end = from;
  while (end < pieces.length && (end === from || taken < size)) {
    const piece = pieces[end] as MarkdownPiece;
    if (piece.kind === 'markdown') taken += piece.text.length;
    end += 1;
  }
  return end;
}

// A step is to hold the window about this long. The first step is one piece size, so that the
// start shows at once; later steps grow or shrink to this time, as fast as this machine renders.
const STEP_MS = 40;
const MAX_STEP_SIZE = 256 * 1024;

function MarkdownPieces({ source }: { source: string }) {
  const pieces = useMemo(() => markdownPieces(boundContainerMarkers(source)), [source]);
  const [shown, setShown] = useState(() => stepEnd(pieces, 0));
  const step = useRef({ size: PIECE_SIZE, started: 0, taken: 0 });
  useLayoutEffect(() => {
    // The work of the step just committed: rendering its pieces into the document.
    const current = step.current;
    if (current.started === 0 || current.taken === 0) return;
    const elapsed = Math.max(performance.now() - current.started, 1);
    current.size = Math.min(MAX_STEP_SIZE, Math.max(PIECE_SIZE, Math.round((current.taken * STEP_MS) / elapsed)));
  }, [shown]);
  useEffect(() => {
    if (shown >= pieces.length) return undefined;
    // A task of its own per step: input and painting come between two steps.
    const timer = setTimeout(() => {
      const current = step.current;
      const end = stepEnd(pieces, shown, current.size);
      current.started = performance.now();
      current.taken = pieces.slice(shown, end).reduce((sum, piece) => sum + (piece.kind === 'markdown' ? piece.text.length : 0), 0);
      setShown(end);
    }, 0);
    return () => clearTimeout(timer);
  }, [pieces, shown]);
  // The reader puts a line break between two blocks; so do the pieces.
  return pieces.slice(0, shown).map((piece, index) => (
    <Fragment key={index}>
      {index > 0 && '\n'}
      <MarkdownPieceView piece={piece} />
    </Fragment>
  ));
}

export function Markdown({ source }: { source: string }) {
  return (
    <div className="skill-markdown">
      <ErrorBoundary resetKey={source}>
        <MarkdownPieces key={source} source={source} />
      </ErrorBoundary>
    </div>
  );
}
