import { shellTexts } from '../texts/shell.ts';
import { cn } from '../lib/utils.ts';

export function SpectralOrb({ active = true, className }: { active?: boolean; className?: string }) {
  return (
    <span
      role="img"
      aria-label={active ? shellTexts.orbActive : shellTexts.orbIdle}
      className={cn('spectral-orb', active && 'is-active', className)}
    >
      <span />
      <span />
    </span>
  );
}
