import { BrandMark } from '../../components/BrandMark';
import { onboardingTexts } from '../../texts/onboarding';
import { cn } from '../../lib/utils';

/** The brand, the numbered steps with the current one filled, and a reassurance at the bottom. */
export function OnboardingRail({ step }: { step: number }) {
  return (
    <aside className="onboarding-rail flex-col gap-7 p-6 sm:flex">
      <BrandMark className="size-12 rounded-xl" />
      <p className="font-mono text-[9px] font-bold tracking-[0.18em] text-primary uppercase">
        {onboardingTexts.railTitle}
      </p>
      <ol className="flex flex-col gap-4">
        {onboardingTexts.steps.map((name, index) => (
          <li
            key={name}
            aria-current={index === step ? 'step' : undefined}
            className={cn(
              'flex items-center gap-3 text-xs font-medium',
              index <= step ? 'text-foreground' : 'text-muted-foreground',
            )}
          >
            <span
              className={cn(
                'grid size-6 shrink-0 place-items-center rounded-lg font-mono text-[11px] font-bold',
                index === step ? 'bg-primary text-primary-foreground' : 'border border-border bg-background/40',
              )}
            >
              {index + 1}
            </span>
            {name}
          </li>
        ))}
      </ol>
      <p className="mt-auto text-[10px] leading-relaxed text-muted-foreground">{onboardingTexts.railFootnote}</p>
    </aside>
  );
}
