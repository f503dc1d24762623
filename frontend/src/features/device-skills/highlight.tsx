// Syntax highlighting for the code in skill documents: highlight.js grammars (through lowlight,
// which gives a tree instead of an HTML string) for the languages skill documents use. Every
// piece of code becomes a text node inside "hljs-" spans, so code can never turn into markup.

import { Fragment, type ReactNode } from 'react';
import { createLowlight } from 'lowlight';
import bash from 'highlight.js/lib/languages/bash';
import c from 'highlight.js/lib/languages/c';
import cpp from 'highlight.js/lib/languages/cpp';
import css from 'highlight.js/lib/languages/css';
import go from 'highlight.js/lib/languages/go';
import java from 'highlight.js/lib/languages/java';
import javascript from 'highlight.js/lib/languages/javascript';
import json from 'highlight.js/lib/languages/json';
import kotlin from 'highlight.js/lib/languages/kotlin';
import python from 'highlight.js/lib/languages/python';
import rust from 'highlight.js/lib/languages/rust';
import scss from 'highlight.js/lib/languages/scss';
import shell from 'highlight.js/lib/languages/shell';
import sql from 'highlight.js/lib/languages/sql';
import typescript from 'highlight.js/lib/languages/typescript';
import xml from 'highlight.js/lib/languages/xml';
import yaml from 'highlight.js/lib/languages/yaml';

const lowlight = createLowlight({ bash, c, cpp, css, go, java, javascript, json, kotlin, python, rust, scss, shell, sql, typescript, xml, yaml });

// The nodes of lowlight's tree that the renderer meets.
interface HighlightNode {
  type: string;
  value?: string;
  properties?: { className?: unknown };
  children?: HighlightNode[];
}

// The grammar name for a fence's language word (names and their usual aliases, any letter case),
// or none for unknown languages and the words that ask for no highlighting.
export function knownLanguage(language: string | null | undefined): string | null {
  const word = (language ?? '').trim().toLowerCase();
  return word !== '' && lowlight.registered(word) ? word : null;
}

function renderNodes(nodes: HighlightNode[] | undefined): ReactNode[] {
  return (nodes ?? []).map((node, index) => {
    if (node.type === 'text') return node.value ?? '';
    const className = node.properties?.className;
    return (
      <span key={index} className={Array.isArray(className) ? className.join(' ') : undefined}>
        {renderNodes(node.children)}
      </span>
    );
  });
}

// Longer code stays plain: the grammars take seconds over a megabyte, and tens of thousands of
// coloured spans cost the page as much again.
export const MAX_HIGHLIGHTED_CODE = 64 * 1024;

function highlightTree(code: string, language: string | null | undefined): HighlightNode[] | null {
  const known = knownLanguage(language);
  if (!known || code.length > MAX_HIGHLIGHTED_CODE) return null;
  return lowlight.highlight(known, code).children as HighlightNode[];
}

// The highlighted code in the given language, or null when the language is not known or the code
// is too long (the code then stays plain).
export function highlight(code: string, language: string | null | undefined): ReactNode[] | null {
  const tree = highlightTree(code, language);
  return tree && renderNodes(tree);
}

// Where text cut into parts of about `size` characters ends its parts: each part ends with a line
// break (the last one with the text), so the parts laid one under the other show the lines as the
// whole text does, and their texts put together are the whole text.
export function partEnds(text: string, size: number): number[] {
  const ends: number[] = [];
  let from = 0;
  while (text.length - from > size) {
    const newline = text.indexOf('\n', from + size - 1);
    if (newline < 0 || newline === text.length - 1) break;
    ends.push(newline + 1);
    from = newline + 1;
  }
  ends.push(text.length);
  return ends;
}

// A run of code text and the classes of the spans around it, outermost first.
interface Run {
  text: string;
  classes: string[];
}

function runsOf(nodes: HighlightNode[], classes: string[], out: Run[]): void {
  for (const node of nodes) {
    if (node.type === 'text') out.push({ text: node.value ?? '', classes });
    else {
      const className = node.properties?.className;
      runsOf(node.children ?? [], Array.isArray(className) ? [...classes, className.join(' ')] : [...classes, ''], out);
    }
  }
}

function renderRun(run: Run, key: number): ReactNode {
  let node: ReactNode = run.text;
  for (let depth = run.classes.length - 1; depth >= 0; depth -= 1) node = <span className={run.classes[depth] || undefined}>{node}</span>;
  return <Fragment key={key}>{node}</Fragment>;
}

// The code cut into parts of whole lines, about `size` characters each (see partEnds), each part
// coloured as it is in the whole code: a token that runs over a cut is cut too, each half inside
// the same spans. Plain text parts when the code stays plain.
export function highlightParts(code: string, language: string | null | undefined, size: number): { parts: ReactNode[]; coloured: boolean } {
  const ends = partEnds(code, size);
  const tree = highlightTree(code, language);
  if (!tree) return { parts: ends.map((end, index) => code.slice(index === 0 ? 0 : ends[index - 1], end)), coloured: false };
  const runs: Run[] = [];
  // Nesting is shallow (the grammars' own), so this recursion is bounded.
  runsOf(tree, [], runs);
  const parts: ReactNode[][] = ends.map(() => []);
  let part = 0;
  let at = 0;
  for (const run of runs) {
    let rest = run.text;
    while (rest !== '') {
      const room = (ends[part] as number) - at;
      const taken = rest.length <= room ? rest : rest.slice(0, room);
      (parts[part] as ReactNode[]).push(renderRun({ text: taken, classes: run.classes }, (parts[part] as ReactNode[]).length));
      at += taken.length;
      rest = rest.slice(taken.length);
      if (at === ends[part] && part < ends.length - 1) part += 1;
    }
  }
  return { parts, coloured: true };
}
