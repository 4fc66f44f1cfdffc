import { PrimaryNote } from '../../components/PrimaryNote';
import { SwitchRow } from '../../components/SettingRow';
import { settingsTexts } from '../../texts/settings';
import type { AppSettings } from '../../lib/types';
import type { SettingChange } from './change';

const texts = settingsTexts.privacy;

export function PrivacyTab({ settings, change }: { settings: AppSettings; change: SettingChange }) {
  return (
    <div className="flex flex-col gap-4">
      <SwitchRow
        title={texts.autonomous}
        description={texts.autonomousDescription}
        checked={settings.autonomous}
        onCheckedChange={(on) => change('autonomous', on)}
      />
      <PrimaryNote>{texts.note}</PrimaryNote>
    </div>
  );
}
