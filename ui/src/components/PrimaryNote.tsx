import { ShieldCheckIcon } from '@phosphor-icons/react/dist/csr/ShieldCheck';

/** A short reassurance on a primary tint, led by a shield. */
export function PrimaryNote({ children }: { children: string }) {
  return (
    <p className="flex items-start gap-2.5 rounded-xl bg-primary/10 p-3 text-xs leading-relaxed text-foreground/85 sm:text-sm">
      <ShieldCheckIcon size={18} weight="duotone" className="mt-px shrink-0 text-primary" aria-hidden="true" />
      {children}
    </p>
  );
}
