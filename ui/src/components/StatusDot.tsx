import { cn } from '../lib/utils';

/** A small square whose colour follows a status value such as "online" or "missing". */
export function StatusDot({ value, className }: { value: string; className?: string }) {
  return <span aria-hidden="true" className={cn('status-dot', `status-${value}`, className)} />;
}
