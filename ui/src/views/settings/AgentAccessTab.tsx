import { useId } from 'react';
import { Field, FieldContent, FieldDescription, FieldGroup, FieldLabel } from '../../components/ui/field';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select';
import { settingsTexts } from '../../texts/settings';
import type { AppSettings } from '../../lib/types';
import type { SettingChange } from './change';

const texts = settingsTexts.agents;

export const POLICY_KEYS = ['read', 'edit', 'terminal', 'network', 'git', 'subagents', 'destructive'] as const;
type PolicyKey = (typeof POLICY_KEYS)[number];

/** Anything but "allow" and "deny" reads as "ask". */
function decision(value: string | undefined): 'allow' | 'deny' | 'ask' {
  return value === 'allow' || value === 'deny' ? value : 'ask';
}

function PolicyRow({ name, value, onChange }: { name: PolicyKey; value?: string; onChange: (value: string) => void }) {
  const id = useId();
  const shown = decision(value);
  return (
    <Field
      orientation="responsive"
      data-testid={`policy-${name}`}
      className="border-t border-border pt-4 first:border-t-0 first:pt-0"
    >
      <FieldContent>
        <FieldLabel htmlFor={id}>{texts.policies[name]}</FieldLabel>
        <FieldDescription className="text-xs sm:text-sm">{texts.descriptions[shown]}</FieldDescription>
      </FieldContent>
      <Select value={value ?? ''} onValueChange={onChange}>
        <SelectTrigger id={id} className="w-full @md/field-group:w-[170px]!">
          <SelectValue>{texts.triggers[shown]}</SelectValue>
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="deny">{texts.items.deny}</SelectItem>
          <SelectItem value="ask">{texts.items.ask}</SelectItem>
          <SelectItem value="allow">{texts.items.allow}</SelectItem>
        </SelectContent>
      </Select>
    </Field>
  );
}

export function AgentAccessTab({ settings, change }: { settings: AppSettings; change: SettingChange }) {
  return (
    <FieldGroup className="gap-4">
      {POLICY_KEYS.map((name) => (
        <PolicyRow
          key={name}
          name={name}
          value={settings.agentPolicies[name]}
          onChange={(value) => change('agentPolicies', { ...settings.agentPolicies, [name]: value })}
        />
      ))}
    </FieldGroup>
  );
}
