import { useState } from 'react';
import { Field, FieldLabel } from '../../components/ui/field';
import { Textarea } from '../../components/ui/textarea';
import { settingsTexts } from '../../texts/settings';
import type { AppSettings } from '../../lib/types';
import type { SettingChange } from './change';

/** The roots in a text: each line trimmed, blank lines dropped, in order. */
function parseRoots(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

export function WorkspacesTab({ settings, change }: { settings: AppSettings; change: SettingChange }) {
  // The text stays as typed (blank lines, spaces) while the tab is open; the setting gets it parsed.
  const [text, setText] = useState(() => settings.workspaceRoots.join('\n'));
  return (
    <Field className="gap-2">
      <FieldLabel htmlFor="workspace-roots">{settingsTexts.workspaces.roots}</FieldLabel>
      <Textarea
        id="workspace-roots"
        rows={7}
        // One path per line: a long path scrolls sideways instead of breaking into two lines.
        wrap="off"
        spellCheck={false}
        className="field-sizing-fixed overflow-x-auto whitespace-pre font-mono text-[13px] md:text-[13px]"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          change('workspaceRoots', parseRoots(event.target.value));
        }}
      />
    </Field>
  );
}
