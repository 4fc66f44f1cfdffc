import { PrimaryNote } from '../../components/PrimaryNote';
import { SwitchRow } from '../../components/SettingRow';
import { onboardingTexts } from '../../texts/onboarding';
import type { AppSettings } from '../../lib/types';
import { StepHeading } from './StepHeading';

const texts = onboardingTexts.background;

export interface BackgroundStepProps {
  settings: AppSettings;
  change: (patch: Partial<AppSettings>) => void;
}

export function BackgroundStep({ settings, change }: BackgroundStepProps) {
  return (
    <div className="flex flex-col gap-5">
      <StepHeading eyebrow={texts.eyebrow} heading={texts.heading} />
      <p className="text-sm leading-relaxed text-muted-foreground">{texts.text}</p>
      <div className="flex flex-col gap-4 rounded-xl bg-secondary p-4">
        <SwitchRow
          title={texts.sync}
          description={texts.syncDescription}
          checked={settings.backgroundSync}
          onCheckedChange={(backgroundSync) => change({ backgroundSync })}
        />
        <SwitchRow
          title={texts.updates}
          description={texts.updatesDescription}
          checked={settings.automaticUpdates}
          onCheckedChange={(automaticUpdates) => change({ automaticUpdates })}
        />
      </div>
      <PrimaryNote>{texts.note}</PrimaryNote>
    </div>
  );
}
