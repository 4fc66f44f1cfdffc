import { useId } from 'react';
import { Field, FieldGroup, FieldLabel } from '../../components/ui/field';
import { Input } from '../../components/ui/input';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select';
import { settingsTexts } from '../../texts/settings';
import type { AppSettings } from '../../lib/types';
import type { SettingChange } from './change';

const texts = settingsTexts.ai;

export function providerLabel(provider: string): string {
  return provider === 'ollama' ? texts.ollama : texts.cloud;
}

export function AiRoutingTab({ settings, change }: { settings: AppSettings; change: SettingChange }) {
  const providerId = useId();
  return (
    <FieldGroup className="gap-5">
      <Field className="gap-2">
        <FieldLabel htmlFor={providerId}>{texts.provider}</FieldLabel>
        <Select value={settings.provider} onValueChange={(value) => change('provider', value)}>
          <SelectTrigger id={providerId} className="w-full sm:w-[260px]">
            <SelectValue>{providerLabel(settings.provider)}</SelectValue>
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="openrouter">{texts.cloud}</SelectItem>
            <SelectItem value="ollama">{texts.ollama}</SelectItem>
          </SelectContent>
        </Select>
      </Field>
      {settings.provider === 'ollama' && (
        <>
          <Field className="gap-2">
            <FieldLabel htmlFor="ollama-url">{texts.ollamaUrl}</FieldLabel>
            <Input
              id="ollama-url"
              spellCheck={false}
              value={settings.ollamaUrl}
              onChange={(event) => change('ollamaUrl', event.target.value)}
            />
          </Field>
          <Field className="gap-2">
            <FieldLabel htmlFor="ollama-model">{texts.ollamaModel}</FieldLabel>
            <Input
              id="ollama-model"
              spellCheck={false}
              value={settings.ollamaModel}
              onChange={(event) => change('ollamaModel', event.target.value)}
            />
          </Field>
        </>
      )}
    </FieldGroup>
  );
}
