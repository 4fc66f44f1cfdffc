import type { FormEvent } from 'react';
import { HardDrivesIcon } from '@phosphor-icons/react/dist/csr/HardDrives';
import { PlusIcon } from '@phosphor-icons/react/dist/csr/Plus';
import { WatchIcon } from '@phosphor-icons/react/dist/csr/Watch';
import { LinkCodeInput } from '../components/LinkCodeInput';
import { StatusDot } from '../components/StatusDot';
import { ViewHeader } from '../components/ViewHeader';
import { Badge } from '../components/ui/badge';
import { Button } from '../components/ui/button';
import { Card, CardAction, CardContent, CardDescription, CardHeader, CardTitle } from '../components/ui/card';
import { FieldError } from '../components/ui/field';
import { Label } from '../components/ui/label';
import { Spinner } from '../components/ui/spinner';
import { devicesTexts } from '../texts/devices';
import { accountUrl, LINK_CODE_LENGTH } from '../lib/links';
import type { AccountLinkStatus, AppSettings, RuntimeStatus } from '../lib/types';
import { useLinkCode } from '../lib/useLinkCode';
import { ViewColumn } from './parts/ViewColumn';

export interface DevicesViewProps {
  settings: AppSettings;
  status: RuntimeStatus;
  paused: boolean;
  accountLink: AccountLinkStatus;
  onAccountLink: (link: AccountLinkStatus) => void;
}

export function DevicesView({ settings, status, paused, accountLink, onAccountLink }: DevicesViewProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={devicesTexts.title} eyebrow={devicesTexts.eyebrow} status={status} paused={paused} />
      <ViewColumn className="flex flex-col gap-4">
        <Card size="sm" className="flex-row items-center gap-4 px-4">
          <div className="flex size-[60px] shrink-0 items-center justify-center rounded-xl bg-muted">
            <HardDrivesIcon className="size-7" />
          </div>
          <div className="min-w-0 flex-1">
            <Badge variant="outline">{devicesTexts.thisComputer}</Badge>
            <h2 className="mt-1 font-heading text-base leading-snug font-medium">{devicesTexts.computerHeading}</h2>
            <p className="text-xs text-muted-foreground">{devicesTexts.computerDescription}</p>
          </div>
          <StatusDot value="online" />
        </Card>
        <LinkWatchCard relayUrl={settings.relayUrl} onAccountLink={onAccountLink} />
        <LinkedWatchesCard accountLink={accountLink} />
      </ViewColumn>
    </div>
  );
}

function LinkWatchCard({
  relayUrl,
  onAccountLink,
}: {
  relayUrl: string;
  onAccountLink: (link: AccountLinkStatus) => void;
}) {
  const { code, type, linking, error, link, field } = useLinkCode(relayUrl, onAccountLink);

  function submit(event: FormEvent) {
    event.preventDefault();
    if (code.length !== LINK_CODE_LENGTH || linking) return;
    void link();
  }

  return (
    <Card size="sm" className="grid grid-cols-1 gap-4 px-4 sm:grid-cols-2 sm:gap-7">
      <div className="flex flex-col items-start gap-2">
        <Badge variant="secondary">{devicesTexts.accountRequired}</Badge>
        <h2 className="font-heading text-base leading-snug font-medium">{devicesTexts.linkHeading}</h2>
        <p className="text-xs leading-relaxed text-muted-foreground">{devicesTexts.linkDescription}</p>
        <a
          href={accountUrl(relayUrl)}
          target="_blank"
          rel="noreferrer"
          className="text-xs font-medium text-primary underline-offset-4 hover:underline"
        >
          {devicesTexts.manageAccount}
        </a>
      </div>
      <form className="flex flex-col justify-center gap-2" onSubmit={submit}>
        <Label htmlFor="quick-link-code">{devicesTexts.codeLabel}</Label>
        <div className="flex gap-2">
          <LinkCodeInput
            id="quick-link-code"
            ref={field}
            value={code}
            onCode={type}
            placeholder={devicesTexts.codePlaceholder}
            invalid={error !== ''}
            className="tracking-[0.18em]"
          />
          <Button type="submit" disabled={code.length !== LINK_CODE_LENGTH || linking}>
            {linking ? <Spinner /> : <PlusIcon />}
            {devicesTexts.linkPebble}
          </Button>
        </div>
        {/* The line is there before any error, so that the field does not move when one shows. */}
        <div className="min-h-5">
          <FieldError>{error}</FieldError>
        </div>
      </form>
    </Card>
  );
}

function LinkedWatchesCard({ accountLink }: { accountLink: AccountLinkStatus }) {
  return (
    <Card size="sm">
      <CardHeader>
        <CardTitle>{devicesTexts.linkedHeading}</CardTitle>
        <CardDescription className="text-xs">{devicesTexts.linkedDescription}</CardDescription>
        <CardAction>
          <Badge variant={accountLink.watchCount > 0 ? 'secondary' : 'outline'}>
            {devicesTexts.linkedCount(accountLink.watchCount)}
          </Badge>
        </CardAction>
      </CardHeader>
      <CardContent>
        {accountLink.watches.length === 0 ? (
          <p className="rounded-lg border border-dashed p-4 text-xs text-muted-foreground">{devicesTexts.noWatch}</p>
        ) : (
          <ul className="flex flex-col gap-2" aria-label={devicesTexts.linkedHeading}>
            {accountLink.watches.map((watch) => (
              <li key={watch.deviceId} className="flex items-center gap-3 rounded-lg border px-3 py-2">
                <WatchIcon className="size-5 shrink-0" />
                <div className="min-w-0 flex-1">
                  <p className="truncate text-xs font-bold">{watch.label}</p>
                  <p className="truncate font-mono text-[9px] text-muted-foreground">{watch.deviceId}</p>
                </div>
                <StatusDot value="online" />
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}
