/** A step's small upper-case eyebrow over its heading. */
export function StepHeading({ eyebrow, heading }: { eyebrow: string; heading: string }) {
  return (
    <div className="flex flex-col gap-2">
      <p className="font-mono text-[9px] font-bold tracking-[0.16em] text-primary uppercase">{eyebrow}</p>
      <h1 tabIndex={-1} className="outline-none font-heading text-[30px] leading-tight font-bold tracking-tight">{heading}</h1>
    </div>
  );
}
