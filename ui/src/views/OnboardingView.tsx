import { useEffect, useRef, useState } from 'react';
import { ArrowRightIcon } from '@phosphor-icons/react/dist/csr/ArrowRight';
import { Button } from '../components/ui/button';
import { FieldError } from '../components/ui/field';
import { commonTexts } from '../texts/common';
import { onboardingTexts } from '../texts/onboarding';
import type { AccountLinkStatus, AppSettings } from '../lib/types';
import { useLinkCode } from '../lib/useLinkCode';
import { AccountStep } from './onboarding/AccountStep';
import { BackgroundStep } from './onboarding/BackgroundStep';
import { OnboardingRail } from './onboarding/OnboardingRail';
import { RouteStep } from './onboarding/RouteStep';
import { WelcomeStep } from './onboarding/WelcomeStep';

export interface OnboardingViewProps {
  settings: AppSettings;
  finish: (settings: AppSettings) => void;
  accountLink: AccountLinkStatus;
  onAccountLink: (link: AccountLinkStatus) => void;
  /** Why the settings of an earlier finish could not be stored. */
  saveError?: string;
}

const LAST_STEP = onboardingTexts.steps.length - 1;
const ACCOUNT_STEP = 1;

/**
 * The first-run wizard. It edits a copy of the settings taken when it starts and stores it once,
 * at the end; only the watch link reaches the core on the way.
 */
export function OnboardingView({ settings, finish, accountLink, onAccountLink, saveError }: OnboardingViewProps) {
  const [step, setStep] = useState(0);
  const [copy, setCopy] = useState(settings);
  const linkCode = useLinkCode(copy.relayUrl, onAccountLink);
  const change = (patch: Partial<AppSettings>) => setCopy((current) => ({ ...current, ...patch }));

  // A new step takes the focus to its heading, so that a keyboard user starts reading at its top;
  // the button that moved there may have turned disabled, which would leave the focus nowhere.
  const stepPanel = useRef<HTMLElement>(null);
  const shownStep = useRef(step);
  useEffect(() => {
    if (shownStep.current === step) return;
    shownStep.current = step;
    stepPanel.current?.querySelector<HTMLElement>('h1')?.focus();
  }, [step]);

  const advance = () => {
    if (step < LAST_STEP) setStep(step + 1);
    else finish({ ...copy, onboardingComplete: true });
  };

  return (
    <main
      data-testid="onboarding"
      className="onboarding-shell flex h-dvh min-w-[420px] overflow-y-auto p-6"
    >
      <div className="m-auto grid min-h-[480px] w-[min(760px,100%)] overflow-hidden rounded-2xl bg-card shadow-2xl ring-1 ring-foreground/10 sm:grid-cols-[220px_minmax(0,1fr)]">
        <OnboardingRail step={step} />
        <section ref={stepPanel} className="flex min-w-0 flex-col gap-8 p-5 sm:p-8">
          <div className="flex-1">
            {step === 0 && <WelcomeStep />}
            {step === ACCOUNT_STEP && (
              <AccountStep relayUrl={copy.relayUrl} accountLink={accountLink} linkCode={linkCode} />
            )}
            {step === 2 && <RouteStep provider={copy.provider} choose={(provider) => change({ provider })} />}
            {step === LAST_STEP && <BackgroundStep settings={copy} change={change} />}
          </div>
          <FieldError>{saveError && commonTexts.notSaved + saveError}</FieldError>
          <div className="flex items-center justify-between gap-3">
            <Button variant="ghost" disabled={step === 0} onClick={() => setStep(step - 1)}>
              {onboardingTexts.back}
            </Button>
            <Button disabled={step === ACCOUNT_STEP && !accountLink.accountReady} onClick={advance}>
              {step === LAST_STEP ? onboardingTexts.finish : onboardingTexts.next}
              <ArrowRightIcon />
            </Button>
          </div>
        </section>
      </div>
    </main>
  );
}
