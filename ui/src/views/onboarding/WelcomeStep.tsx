import { CloudIcon } from '@phosphor-icons/react/dist/csr/Cloud';
import { LockIcon } from '@phosphor-icons/react/dist/csr/Lock';
import { TimerIcon } from '@phosphor-icons/react/dist/csr/Timer';
import { Badge } from '../../components/ui/badge';
import { onboardingTexts } from '../../texts/onboarding';

const texts = onboardingTexts.welcome;
const TILE_ICONS = [CloudIcon, LockIcon, TimerIcon];

export function WelcomeStep() {
  return (
    <div className="flex flex-col gap-5">
      <Badge variant="secondary">{texts.badge}</Badge>
      <h1 tabIndex={-1} className="max-w-[12ch] font-heading text-[36px] leading-[0.98] font-bold tracking-[-0.04em] outline-none">
        {texts.heading}
      </h1>
      <p className="text-sm leading-relaxed text-muted-foreground">{texts.text}</p>
      <ul className="grid gap-3 sm:grid-cols-3">
        {texts.tiles.map((tile, index) => {
          const Icon = TILE_ICONS[index];
          return (
            <li key={tile} className="flex items-center gap-2.5 rounded-xl border border-border bg-secondary/60 p-3 text-xs font-medium sm:flex-col sm:items-start">
              <Icon size={18} weight="duotone" className="text-primary" aria-hidden="true" />
              {tile}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
