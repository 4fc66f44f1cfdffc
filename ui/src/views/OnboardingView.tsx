import { BrandMark } from '../components/BrandMark';
import { onboardingTexts } from '../texts/onboarding';
import type { AccountLinkStatus, AppSettings } from '../lib/types';

export interface OnboardingViewProps {
  settings: AppSettings;
  finish: (settings: AppSettings) => void;
  accountLink: AccountLinkStatus;
  onAccountLink: (link: AccountLinkStatus) => void;
}

export function OnboardingView(_props: OnboardingViewProps) {
  return (
    <main className="onboarding-shell flex h-dvh items-center justify-center p-5 sm:p-8" data-testid="onboarding">
      <div className="flex items-center gap-3">
        <BrandMark />
        <h1 className="font-heading text-xl font-bold tracking-tight">{onboardingTexts.railTitle}</h1>
      </div>
    </main>
  );
}
