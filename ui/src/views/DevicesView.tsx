import { ViewHeader } from '../components/ViewHeader';
import { devicesTexts } from '../texts/devices';
import type { AccountLinkStatus, AppSettings, RuntimeStatus } from '../lib/types';

export interface DevicesViewProps {
  settings: AppSettings;
  status: RuntimeStatus;
  paused: boolean;
  accountLink: AccountLinkStatus;
  onAccountLink: (link: AccountLinkStatus) => void;
}

export function DevicesView({ status, paused }: DevicesViewProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={devicesTexts.title} eyebrow={devicesTexts.eyebrow} status={status} paused={paused} />
    </div>
  );
}
