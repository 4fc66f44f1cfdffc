/** A step's small upper-case eyebrow over its heading. */
export function StepHeading({ eyebrow, heading }: { eyebrow: string; heading: string }) {
  return (
    <div className="flex flex-col gap-2">
      <p className="font-mono text-[9px] font-bold tracking-[0.16em] text-primary uppercase">{eyebrow}</p>
      {/* Takes the focus when its step opens, without a ring: it is no control. */}
      <h1 tabIndex={-1} className="font-heading text-[30px] leading-tight font-bold tracking-tight outline-none">
        {heading}
      </h1>
    </div>
  );
}
