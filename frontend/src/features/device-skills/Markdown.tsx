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
import { highlight, highlightParts, partEnds } from './highlight';
import { remarkCommonmarkReader } from './markdownReader';
import { boundContainerMarkers, markdownPieces, remarkBoundNesting, safeUrl, type MarkdownPiece, type TreeNode } from './markdown';

// A block longer than this is cut into parts of about PART_SIZE characters of whole lines, each
// laid out by the web view only when it comes near the view (`content-visibility`): one layout of
// a megabyte of text holds the window for many seconds. The parts show and copy as the one text.
export const CUT_SIZE = 16 * 1024;
export const PART_SIZE = 4 * 1024;

// A code block: coloured when its language is known, plain otherwise.
function CodeBlock({ code, language }: { code: string; language: string | null }) {
  const languageClass = language ? `language-${language}` : undefined;
  if (code.length > CUT_SIZE) {
    const { parts, coloured } = highlightParts(code, language, PART_SIZE);
    // The last part stays in the line of the code: a block there would add a line break to what
    // is copied.
    return (
      <code className={(coloured ? `hljs ${languageClass ?? ''}` : (languageClass ?? '')).trim() || undefined}>
        {parts.map((part, index) =>
          index === parts.length - 1 ? (
            <Fragment key={index}>{part}</Fragment>
          ) : (
            <span key={index} className="skill-markdown__part">
              {part}
            </span>
          ),
        )}
      </code>
    );
  }
  const highlighted = highlight(code, language);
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
  if (piece.kind === 'plain') {
    const text = piece.text.trimEnd();
    if (text.length <= CUT_SIZE) return <p>{text}</p>;
    const ends = partEnds(text, PART_SIZE);
    // Each part without the line break that ends it: the break stands between two parts, where it
    // wraps as it does in the whole paragraph and is copied as the same space.
    return (
      <p>
        {ends.map((end, index) => (
          <Fragment key={index}>
            {index > 0 && '\n'}
            <span className="skill-markdown__part skill-markdown__part--inline">
              {text.slice(index === 0 ? 0 : ends[index - 1], index === ends.length - 1 ? end : end - 1)}
            </span>
          </Fragment>
        ))}
      </p>
    );
  }
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} urlTransform={safeUrl} components={components}>
      {piece.text}
    </ReactMarkdown>
  );
});

// ---- showing only what is near the view -----------------------------------------------------------
//
// The pieces are gathered into sections of about SECTION_SIZE characters. A section is rendered
// through the reader when it comes near the view, and the others follow in the background, a step
// at a time, so that the whole document is there for selecting, copying and finding. The web view
// lays out a section only while it is near the view (`content-visibility: auto`, its height
// estimated from its text until it was laid out once): a section not yet rendered is a space of
// that height, so the whole document can be scrolled from the start.

export const SECTION_SIZE = 4 * 1024;

export interface Section {
  start: number; // its first piece
  end: number; // after its last piece
  size: number; // characters the reader has to read
  height: number; // estimated height in pixels
}

// Rough metrics of the document's type: a line of text and the characters in one.
const LINE_HEIGHT = 22;
const CHAR_WIDTH = 7.5;
const BLOCK_GAP = 12;

function estimateHeight(text: string, width: number): number {
  const perLine = Math.max(20, Math.floor(width / CHAR_WIDTH));
  let height = 0;
  let lineStart = 0;
  while (lineStart <= text.length) {
    const newline = text.indexOf('\n', lineStart);
    const lineEnd = newline < 0 ? text.length : newline;
    const length = lineEnd - lineStart;
    height += length === 0 ? BLOCK_GAP : Math.ceil(length / perLine) * LINE_HEIGHT;
    if (newline < 0) break;
    lineStart = newline + 1;
  }
  return Math.max(LINE_HEIGHT, Math.round(height));
}

// Consecutive pieces gathered into sections of about `size` characters, at least one piece each.
export function sectionsOf(pieces: MarkdownPiece[], width = 700, size = SECTION_SIZE): Section[] {
  const sections: Section[] = [];
  let start = 0;
  let taken = 0;
  let height = 0;
  pieces.forEach((piece, index) => {
    taken += piece.text.length;
    height += estimateHeight(piece.text, width);
    if (taken >= size || index === pieces.length - 1) {
      sections.push({ start, end: index + 1, size: taken, height });
      start = index + 1;
      taken = 0;
      height = 0;
    }
  });
  return sections;
}

// The sections to render in the next step, about `size` characters and at least one section:
// those in the view when there are any (a scroll there is answered first), else those near it,
// else the next ones in order.
export function nextSections(sections: Section[], shown: boolean[], wanted: Array<Iterable<number>>, size: number): number[] {
  const waiting = (indexes: Iterable<number>) => [...indexes].filter((index) => !shown[index]).sort((a, b) => a - b);
  const first = wanted.map(waiting).find((indexes) => indexes.length > 0);
  const order = first ?? waiting(sections.keys());
  const chosen: number[] = [];
  let taken = 0;
  for (const index of order) {
    if (chosen.length > 0 && taken >= size) break;
    chosen.push(index);
    taken += (sections[index] as Section).size;
  }
  return chosen;
}

// A step is to hold the window about this long. The first step is one section, so that the start
// shows at once; later steps grow or shrink to this time, as fast as this machine renders.
const STEP_MS = 40;
// The time measured is the reader's; the page's own work on the new elements comes after it.
const MAX_STEP_SIZE = 32 * 1024;

// The nearest ancestor that scrolls, or none when the page itself does.
function scrollParent(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

const SectionView = memo(function SectionView({ pieces }: { pieces: MarkdownPiece[] }) {
  // The reader puts a line break between two blocks; so do the pieces.
  return pieces.map((piece, index) => (
    <Fragment key={index}>
      {index > 0 && '\n'}
      <MarkdownPieceView piece={piece} />
    </Fragment>
  ));
});

function MarkdownSections({ source }: { source: string }) {
  const pieces = useMemo(() => markdownPieces(boundContainerMarkers(source)), [source]);
  const [width, setWidth] = useState(700);
  const sections = useMemo(() => sectionsOf(pieces, width), [pieces, width]);
  const [shown, setShown] = useState<boolean[]>(() => [true]);
  const inView = useRef(new Set<number>());
  const near = useRef(new Set<number>());
  const [nearVersion, setNearVersion] = useState(0);
  const step = useRef({ size: SECTION_SIZE, started: 0, taken: 0 });
  const elements = useRef<Array<HTMLDivElement | null>>([]);

  useLayoutEffect(() => {
    const measured = elements.current[0]?.parentElement?.clientWidth ?? 0;
    if (measured > 0) setWidth(measured);
  }, []);

  useLayoutEffect(() => {
    // The work of the step just committed: rendering its sections into the document.
    const current = step.current;
    if (current.started === 0 || current.taken === 0) return;
    const elapsed = Math.max(performance.now() - current.started, 1);
    current.size = Math.min(MAX_STEP_SIZE, Math.max(SECTION_SIZE, Math.round((current.taken * STEP_MS) / elapsed)));
  }, [shown]);

  useEffect(() => {
    if (typeof IntersectionObserver === 'undefined') return undefined;
    const root = scrollParent(elements.current.find((element) => element !== null) ?? null);
    // Sections in the view, and those within a view's height of it.
    const watch = (into: Set<number>, rootMargin: string) => {
      const observer = new IntersectionObserver(
        (entries) => {
          let added = false;
          for (const entry of entries) {
            const index = Number((entry.target as HTMLElement).dataset.section);
            if (entry.isIntersecting) {
              into.add(index);
              added = true;
            } else into.delete(index);
          }
          if (added) setNearVersion((version) => version + 1);
        },
        { root, rootMargin },
      );
      for (const element of elements.current) if (element) observer.observe(element);
      return observer;
    };
    const observers = [watch(inView.current, '0px'), watch(near.current, '100% 0px')];
    return () => {
      for (const observer of observers) observer.disconnect();
    };
  }, [sections]);

  useEffect(() => {
    if (sections.every((_, index) => shown[index])) return undefined;
    // A task of its own per step: input and painting come between two steps.
    const timer = setTimeout(() => {
      const current = step.current;
      const chosen = nextSections(sections, shown, [inView.current, near.current], current.size);
      current.started = performance.now();
      current.taken = chosen.reduce((sum, index) => sum + (sections[index] as Section).size, 0);
      setShown((before) => {
        const after = [...before];
        for (const index of chosen) after[index] = true;
        return after;
      });
    }, 0);
    return () => clearTimeout(timer);
  }, [sections, shown, nearVersion]);

  return sections.map((section, index) => (
    <Fragment key={index}>
      {index > 0 && '\n'}
      <div
        ref={(element) => {
          elements.current[index] = element;
        }}
        className={sections.length > 1 ? 'skill-markdown__section skill-markdown__section--lazy' : 'skill-markdown__section'}
        data-section={index}
        style={shown[index] ? { containIntrinsicSize: `auto ${section.height}px` } : { height: `${section.height}px` }}
      >
        {shown[index] && <SectionView pieces={pieces.slice(section.start, section.end)} />}
      </div>
    </Fragment>
  ));
}

export function Markdown({ source }: { source: string }) {
  return (
    <div className="skill-markdown">
      <ErrorBoundary resetKey={source}>
        <MarkdownSections key={source} source={source} />
      </ErrorBoundary>
    </div>
  );
}
