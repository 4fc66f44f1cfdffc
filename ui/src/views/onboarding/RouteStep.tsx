import { onboardingTexts } from '../../texts/onboarding';
import type { Provider } from '../../lib/types';
import { cn } from '../../lib/utils';
import { StepHeading } from './StepHeading';

const texts = onboardingTexts.route;

const CHOICES = [
  { value: 'openrouter', title: texts.cloudTitle, text: texts.cloudText },
  { value: 'ollama', title: texts.ollamaTitle, text: texts.ollamaText },
] as const;

export function RouteStep({ provider, choose }: { provider: Provider; choose: (provider: Provider) => void }) {
  return (
    <div className="flex flex-col gap-5">
      <StepHeading eyebrow={texts.eyebrow} heading={texts.heading} />
      <div className="flex flex-col gap-3">
        {CHOICES.map((choice) => {
          const chosen = choice.value === provider;
          return (
            <button
              key={choice.value}
              type="button"
              aria-pressed={chosen}
              onClick={() => choose(choice.value)}
              className={cn(
                'flex w-full flex-col gap-1 rounded-xl border border-border bg-input/20 p-4 text-left transition-colors outline-none hover:bg-input/40 focus-visible:ring-[3px] focus-visible:ring-ring/50',
                chosen && 'border-primary bg-primary/10 ring-[3px] ring-primary/20 hover:bg-primary/10',
              )}
            >
              <span className="font-heading text-base font-bold">{choice.title}</span>
              <span className="text-sm text-muted-foreground">{choice.text}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
