import { useCallback, useRef, useState } from 'react';
import { errorText, saveQuickActions } from '../../lib/native';
import type { AppSettings, QuickAction } from '../../lib/types';
import { useLatestSave } from '../../lib/useLatestSave';

/**
 * The quick actions as the user edits them. Every edit shows at once as a draft and goes to the
 * core, one save at a time with the newest draft after it; each list the core accepts becomes the
 * settings' list. When the core refuses the newest draft, the rows go back to the last accepted
 * list and the refusal is kept to be shown.
 */
export function useQuickActionsDraft(settings: AppSettings, update: (settings: AppSettings) => void) {
  const [draft, setDraft] = useState<QuickAction[]>();
  const [refusal, setRefusal] = useState<string>();
  // An answer may arrive after other settings have changed: it replaces only the quick actions.
  const current = useRef({ settings, update });
  current.current = { settings, update };

  const save = useLatestSave(saveQuickActions, (outcome, _sent, latest) => {
    if (outcome.ok) {
      const next = { ...current.current.settings, quickActions: outcome.result };
      current.current.settings = next;
      current.current.update(next);
    }
    if (!latest) return;
    setDraft(undefined);
    setRefusal(outcome.ok ? undefined : errorText(outcome.error));
  });

  const change = useCallback(
    (actions: QuickAction[]) => {
      setDraft(actions);
      save(actions);
    },
    [save],
  );

  return { actions: draft ?? settings.quickActions, change, refusal };
}
