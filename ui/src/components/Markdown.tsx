import type { ComponentProps } from 'react';
import ReactMarkdown from 'react-markdown';
import remarkGfm from 'remark-gfm';

// Only these open, and only in the system's browser: the program opens new-window links itself.
const OPENABLE = /^(https?:|mailto:|tel:)/i;

function Link({ href, children, node: _node, ...props }: ComponentProps<'a'> & { node?: unknown }) {
  if (href?.startsWith('#')) return <a href={href} {...props}>{children}</a>;
  if (href && OPENABLE.test(href)) {
    return (
      <a href={href} target="_blank" rel="noreferrer noopener" {...props}>
        {children}
      </a>
    );
  }
  // Anything else would navigate the window away from the interface: show the text only.
  return <span>{children}</span>;
}

function allowOpenable(url: string): string {
  return OPENABLE.test(url) || url.startsWith('#') ? url : '';
}

/** Markdown with GitHub extensions; raw HTML stays text. */
export function Markdown({ children, className }: { children: string; className?: string }) {
  return (
    <div className={className}>
      <ReactMarkdown
        remarkPlugins={[remarkGfm]}
        urlTransform={allowOpenable}
        components={{ a: Link }}
      >
        {children}
      </ReactMarkdown>
    </div>
  );
}
