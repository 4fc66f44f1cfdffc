import { cn } from '../lib/utils';

/** A path in one line that, when cut, loses the middle: the last folder's name stays in sight. */
export function PathText({ path, className }: { path: string; className?: string }) {
  const cut = path.replace(/\/+$/, '').lastIndexOf('/');
  const head = cut > 0 ? path.slice(0, cut) : '';
  const last = cut > 0 ? path.slice(cut) : path;
  return (
    <span data-slot="path-text" title={path} className={cn('flex min-w-0 whitespace-nowrap', className)}>
      {head && <span className="min-w-[2ch] shrink-[100] truncate">{head}</span>}
      <span className="min-w-0 truncate">{last}</span>
    </span>
  );
}
