import type { ReactNode, Ref } from 'react';
import { cn } from '../../lib/utils';

/** The scrolling body under a view's header: a centred column that leaves a margin each side. */
export function ViewColumn({
  className,
  children,
  scrollerRef,
}: {
  className?: string;
  children: ReactNode;
  scrollerRef?: Ref<HTMLDivElement>;
}) {
  return (
    <div ref={scrollerRef} className="relative min-h-0 flex-1 overflow-y-auto">
      <div className={cn('mx-auto w-[calc(100%-24px)] pt-6 pb-16 sm:w-[min(860px,calc(100%-42px))]', className)}>
        {children}
      </div>
    </div>
  );
}
