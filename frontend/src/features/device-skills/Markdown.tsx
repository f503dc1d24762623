// Renders a skill's Markdown document as React elements: CommonMark through react-markdown,
// without extensions. Raw HTML in the document shows as text; link and image addresses pass the
// allow-list; links open outside the application through the checked opener; code blocks are
// highlighted. A document the reader cannot render shows a notice in its place.

import type { ComponentProps, MouseEvent } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import { openExternal } from '../../bridge';
import { ErrorBoundary } from '../../ui';
import { highlight } from './highlight';
import { boundContainerMarkers, remarkBoundNesting, safeUrl, type TreeNode } from './markdown';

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

const remarkPlugins = [remarkBoundNesting];

export function Markdown({ source }: { source: string }) {
  return (
    <div className="skill-markdown">
      <ErrorBoundary resetKey={source}>
        <ReactMarkdown remarkPlugins={remarkPlugins} urlTransform={safeUrl} components={components}>
          {boundContainerMarkers(source)}
        </ReactMarkdown>
      </ErrorBoundary>
    </div>
  );
}
