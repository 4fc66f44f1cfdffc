import { useCallback, useRef, useState } from 'react';
import { errorText, saveQuickActions } from './native';
import type { AppSettings, QuickAction } from './types';
import { useLatestSave } from './useLatestSave';

export interface QuickActionsDraft {
  /** The list to show: the draft while one is being saved, else the settings' list. */
  actions: QuickAction[];
  change: (actions: QuickAction[]) => void;
  /** The core's answer when it refused the newest draft. */
  refusal?: string;
}

/**
 * The quick actions as the user edits them. Every edit shows at once as a draft and goes to the
 * core, one save at a time with the newest draft after it; each list the core accepts becomes the
 * settings' list. When the core refuses the newest draft, the rows go back to the last accepted
 * list and the refusal is kept to be shown. Held by the root, so that a save still in flight
 * when the Settings view closes lands on the settings as they are then.
 */
export function useQuickActionsDraft(
  settings: AppSettings | undefined,
  update: (settings: AppSettings) => void,
): QuickActionsDraft {
  const [draft, setDraft] = useState<QuickAction[]>();
  const [refusal, setRefusal] = useState<string>();
  // An answer may arrive after other settings have changed: it replaces only the quick actions.
  const current = useRef({ settings, update });
  current.current = { settings, update };

  const save = useLatestSave(saveQuickActions, (outcome, _sent, latest) => {
    const { settings: shown, update: apply } = current.current;
    if (outcome.ok && shown) {
      const next = { ...shown, quickActions: outcome.result };
      current.current.settings = next;
      apply(next);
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

  return { actions: draft ?? settings?.quickActions ?? [], change, refusal };
}
