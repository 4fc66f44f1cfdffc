import { onboardingTexts } from '../../texts/onboarding';
import type { Provider } from '../../lib/types';
import { ListItemButton, ListItemDescription, ListItemTitle } from '../../components/ui/list-item-button';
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
            <ListItemButton
              key={choice.value}
              variant="choice"
              aria-pressed={chosen}
              onClick={() => choose(choice.value)}
            >
              <ListItemTitle>{choice.title}</ListItemTitle>
              <ListItemDescription>{choice.text}</ListItemDescription>
            </ListItemButton>
          );
        })}
      </div>
    </div>
  );
}
