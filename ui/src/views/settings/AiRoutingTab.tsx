import { useId } from 'react';
import { Field, FieldGroup, FieldLabel } from '../../components/ui/field';
import { Input } from '../../components/ui/input';
import { settingsTexts } from '../../texts/settings';
import type { AppSettings } from '../../lib/types';
import type { SettingChange } from './change';
import { OptionSelect } from './OptionSelect';

const texts = settingsTexts.ai;

const PROVIDER_OPTIONS = [
  { value: 'openrouter', label: texts.cloud },
  { value: 'ollama', label: texts.ollama },
];
const OLLAMA_FIELDS = [
  { id: 'ollama-url', label: texts.ollamaUrl, key: 'ollamaUrl' },
  { id: 'ollama-model', label: texts.ollamaModel, key: 'ollamaModel' },
] as const;

function providerLabel(provider: string): string {
  return provider === 'ollama' ? texts.ollama : texts.cloud;
}

export function AiRoutingTab({ settings, change }: { settings: AppSettings; change: SettingChange }) {
  const providerId = useId();
  return (
    <FieldGroup className="gap-5">
      <Field className="gap-2">
        <FieldLabel htmlFor={providerId}>{texts.provider}</FieldLabel>
        <OptionSelect
          id={providerId}
          className="w-full sm:w-[260px]!"
          value={settings.provider}
          shown={providerLabel(settings.provider)}
          options={PROVIDER_OPTIONS}
          onChange={(value) => change('provider', value)}
        />
      </Field>
      {settings.provider === 'ollama' &&
        OLLAMA_FIELDS.map(({ id, label, key }) => (
          <Field key={id} className="gap-2">
            <FieldLabel htmlFor={id}>{label}</FieldLabel>
            <Input
              id={id}
              spellCheck={false}
              value={settings[key]}
              onChange={(event) => change(key, event.target.value)}
            />
          </Field>
        ))}
    </FieldGroup>
  );
}
