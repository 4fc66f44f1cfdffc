import { useId } from 'react';
import { ArrowClockwiseIcon } from '@phosphor-icons/react/dist/csr/ArrowClockwise';
import { SettingRow, SwitchRow } from '../../components/SettingRow';
import { Button } from '../../components/ui/button';
import { Field, FieldDescription, FieldLabel } from '../../components/ui/field';
import { Input } from '../../components/ui/input';
import { Spinner } from '../../components/ui/spinner';
import { Switch } from '../../components/ui/switch';
import { settingsTexts } from '../../texts/settings';
import type { AppSettings, UpdateStatus } from '../../lib/types';
import type { SettingChange } from './change';
import { OptionSelect } from './OptionSelect';

const texts = settingsTexts.general;

// Radix refuses an item with an empty value; roots are trimmed, so a lone space is never one.
const NO_WORKSPACE = ' ';

const STYLE_OPTIONS = [
  { value: 'concise', label: texts.styles.concise },
  { value: 'balanced', label: texts.styles.balanced },
  { value: 'detailed', label: texts.styles.detailed },
];
const UNIT_OPTIONS = [
  { value: 'metric', label: texts.units.metric },
  { value: 'imperial', label: texts.units.imperial },
];

const BUSY_STATES: ReadonlySet<string> = new Set(['checking', 'downloading', 'restarting']);
const SPINNING_STATES: ReadonlySet<string> = new Set(['checking', 'downloading']);

function responseStyleLabel(style: string): string {
  if (style === 'concise') return texts.styles.concise;
  if (style === 'detailed') return texts.styles.detailed;
  return texts.styles.balanced;
}

function weatherUnitsLabel(units: string): string {
  return units === 'imperial' ? texts.units.imperial : texts.units.metric;
}

export interface GeneralTabProps {
  settings: AppSettings;
  change: SettingChange;
  updateStatus: UpdateStatus;
  checkForUpdate: () => void;
}

export function GeneralTab({ settings, change, updateStatus, checkForUpdate }: GeneralTabProps) {
  const ids = { style: useId(), city: 'weather-city', units: useId(), workspace: useId() };
  const roots = [...new Set(settings.workspaceRoots)];
  const checking = SPINNING_STATES.has(updateStatus.state);

  return (
    <div className="flex flex-col gap-4">
      <SettingRow title={texts.responseStyle} controlId={ids.style}>
        <OptionSelect
          id={ids.style}
          className="w-[180px]"
          value={settings.responseStyle}
          shown={responseStyleLabel(settings.responseStyle)}
          options={STYLE_OPTIONS}
          onChange={(value) => change('responseStyle', value)}
        />
      </SettingRow>

      <SwitchRow
        title={texts.backgroundSync}
        description={texts.backgroundSyncDescription}
        checked={settings.backgroundSync}
        onCheckedChange={(on) => change('backgroundSync', on)}
      />

      <div className="flex flex-col gap-4 border-t border-border pt-4 sm:flex-row">
        <Field className="min-w-0 flex-1 gap-2">
          <FieldLabel htmlFor={ids.city}>{texts.weatherCity}</FieldLabel>
          <Input
            id={ids.city}
            maxLength={100}
            placeholder={texts.weatherCityPlaceholder}
            value={settings.weatherCity}
            onChange={(event) => change('weatherCity', event.target.value)}
          />
          <FieldDescription className="text-xs sm:text-sm">{texts.weatherCityDescription}</FieldDescription>
        </Field>
        <Field className="gap-2 sm:w-[180px]">
          <FieldLabel htmlFor={ids.units}>{texts.weatherUnits}</FieldLabel>
          <OptionSelect
            id={ids.units}
            className="w-full"
            value={settings.weatherUnits}
            shown={weatherUnitsLabel(settings.weatherUnits)}
            options={UNIT_OPTIONS}
            onChange={(value) => change('weatherUnits', value)}
          />
        </Field>
      </div>

      <SwitchRow
        title={texts.mirrorClockAlerts}
        description={texts.mirrorClockAlertsDescription}
        checked={settings.mirrorClockAlerts}
        onCheckedChange={(on) => change('mirrorClockAlerts', on)}
      />
      <SwitchRow
        title={texts.macClockNotifications}
        description={texts.macClockNotificationsDescription}
        checked={settings.macClockNotifications}
        onCheckedChange={(on) => change('macClockNotifications', on)}
      />

      <SettingRow title={texts.automaticUpdates} description={updateStatus.message + texts.automaticUpdatesDescription}>
        <Button
          variant="outline"
          size="sm"
          disabled={BUSY_STATES.has(updateStatus.state)}
          onClick={() => checkForUpdate()}
        >
          {checking ? <Spinner /> : <ArrowClockwiseIcon />}
          {texts.checkNow}
        </Button>
        <Switch
          aria-label={texts.automaticUpdates}
          checked={settings.automaticUpdates}
          onCheckedChange={(on) => change('automaticUpdates', on)}
        />
      </SettingRow>

      <SettingRow
        title={texts.defaultWorkspace}
        description={texts.defaultWorkspaceDescription}
        controlId={ids.workspace}
      >
        <OptionSelect
          id={ids.workspace}
          className="w-[220px] max-w-[40vw]"
          value={settings.defaultRemoteWorkspace || NO_WORKSPACE}
          shown={settings.defaultRemoteWorkspace || texts.requireApproval}
          options={[
            { value: NO_WORKSPACE, label: texts.requireApproval },
            ...roots.map((root) => ({ value: root, label: root })),
          ]}
          onChange={(value) => change('defaultRemoteWorkspace', value === NO_WORKSPACE ? '' : value)}
        />
      </SettingRow>

      <SwitchRow
        title={texts.completionNotifications}
        description={texts.completionNotificationsDescription}
        checked={settings.completionNotifications}
        onCheckedChange={(on) => change('completionNotifications', on)}
      />
    </div>
  );
}
