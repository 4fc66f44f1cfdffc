import { ArrowSquareOutIcon } from '@phosphor-icons/react/dist/csr/ArrowSquareOut';
import { WatchIcon } from '@phosphor-icons/react/dist/csr/Watch';
import { Badge } from '../../components/ui/badge';
import { Button } from '../../components/ui/button';
import { Field, FieldError, FieldLabel } from '../../components/ui/field';
import { LinkCodeInput } from '../../components/LinkCodeInput';
import { Spinner } from '../../components/ui/spinner';
import { linkedPebbles, onboardingTexts } from '../../texts/onboarding';
import { accountUrl, LINK_CODE_LENGTH } from '../../lib/links';
import type { useLinkCode } from '../../lib/useLinkCode';
import type { AccountLinkStatus } from '../../lib/types';
import { StepHeading } from './StepHeading';

const texts = onboardingTexts.account;

export interface AccountStepProps {
  relayUrl: string;
  accountLink: AccountLinkStatus;
  linkCode: ReturnType<typeof useLinkCode>;
}

/** Links the first watch by its code, which also binds this computer to the user's account. */
export function AccountStep({ relayUrl, accountLink, linkCode }: AccountStepProps) {
  const { code, type, linking, error, link, field } = linkCode;

  return (
    <div className="flex flex-col gap-5">
      <StepHeading eyebrow={texts.eyebrow} heading={texts.heading} />
      <p className="text-sm leading-relaxed text-muted-foreground">{texts.text}</p>
      <div className="flex flex-wrap items-center gap-3">
        <Button asChild variant="outline" size="sm">
          <a href={accountUrl(relayUrl)} target="_blank" rel="noreferrer">
            <ArrowSquareOutIcon />
            {texts.manage}
          </a>
        </Button>
        {accountLink.watchCount > 0 && <Badge variant="secondary">{linkedPebbles(accountLink.watchCount)}</Badge>}
      </div>
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          if (code.length === LINK_CODE_LENGTH && !linking) void link();
        }}
      >
        <Field className="gap-2">
          <FieldLabel htmlFor="onboarding-link-code">{texts.codeLabel}</FieldLabel>
          <div className="flex flex-col gap-3 sm:flex-row">
            <LinkCodeInput
              id="onboarding-link-code"
              ref={field}
              placeholder={texts.codePlaceholder}
              className="tracking-[0.2em] sm:max-w-[220px]"
              value={code}
              onCode={type}
              invalid={error !== ''}
            />
            <Button type="submit" disabled={code.length !== LINK_CODE_LENGTH || linking}>
              {linking ? <Spinner /> : <WatchIcon />}
              {texts.link}
            </Button>
          </div>
        </Field>
        <FieldError>{error}</FieldError>
      </form>
    </div>
  );
}
