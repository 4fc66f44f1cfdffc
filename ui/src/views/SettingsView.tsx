import { ViewHeader } from '../components/ViewHeader';
import { settingsTexts } from '../texts/settings';
import type { AppSettings, RuntimeStatus, UpdateStatus } from '../lib/types';

export interface SettingsViewProps {
  settings: AppSettings;
  update: (settings: AppSettings) => void;
  status: RuntimeStatus;
  paused: boolean;
  updateStatus: UpdateStatus;
  checkForUpdate: () => Promise<void>;
}

export function SettingsView({ status, paused }: SettingsViewProps) {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={settingsTexts.title} eyebrow={settingsTexts.eyebrow} status={status} paused={paused} />
    </div>
  );
}
