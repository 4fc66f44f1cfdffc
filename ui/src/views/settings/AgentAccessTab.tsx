import { useId } from 'react';
import { Field, FieldContent, FieldDescription, FieldGroup, FieldLabel } from '../../components/ui/field';
import { settingsTexts } from '../../texts/settings';
import type { AppSettings } from '../../lib/types';
import type { SettingChange } from './change';
import { OptionSelect } from './OptionSelect';

const texts = settingsTexts.agents;

const POLICY_KEYS = ['read', 'edit', 'terminal', 'network', 'git', 'subagents', 'destructive'] as const;
type PolicyKey = (typeof POLICY_KEYS)[number];

const DECISION_OPTIONS = [
  { value: 'deny', label: texts.items.deny },
  { value: 'ask', label: texts.items.ask },
  { value: 'allow', label: texts.items.allow },
];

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
      <OptionSelect
        id={id}
        className="w-full @md/field-group:w-[170px]!"
        value={value ?? ''}
        shown={texts.triggers[shown]}
        options={DECISION_OPTIONS}
        onChange={onChange}
      />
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
