import { cn } from '../lib/utils';

const LOGO = '/brand/halvorine-logo.svg';

export function BrandMark({ className }: { className?: string }) {
  return (
    <span aria-hidden="true" className={cn('brand-mark', className)}>
      <img src={LOGO} width={64} height={64} alt="" draggable={false} />
    </span>
  );
}
