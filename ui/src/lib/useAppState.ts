import { startTransition, useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import {
  accountLinkStatus,
  checkAndInstallUpdate,
  emptyAccountLink,
  errorText,
  getUpdateStatus,
  listJobs,
  loadSettings,
  mergeSettings,
  runtimeStatus,
  saveSettings,
  setPaused,
} from './native';
import type {
  AccountLinkStatus,
  AgentJob,
  AppSettings,
  RuntimeStatus,
  UpdateStatus,
  ViewId,
} from './types';
import { reuseEqual } from './reuseEqual';
import { useLatestSave } from './useLatestSave';
import { useQuickActionsDraft } from './useQuickActionsDraft';
import { isViewId } from './views';
import { shellTexts } from '../texts/shell';

export const NAVIGATE_EVENT = 'halvorine:navigate';
export const UPDATE_POLL_MS = 2000;
export const JOB_POLL_MS = 2000;
export const RUNTIME_POLL_MS = 10000;

const initialStatus: RuntimeStatus = { relay: 'checking', model: 'checking', codex: 'checking', paused: false };

const initialUpdateStatus: UpdateStatus = {
  state: 'idle',
  message: shellTexts.updatesReady,
  downloadedBytes: 0,
};

const ignore = () => {};

/** A setter that keeps the held value when the new one equals it: a poll that changed nothing renders nothing. */
function keepingEqual<T>(set: Dispatch<SetStateAction<T>>) {
  return (next: T) => set((held) => reuseEqual(held, next));
}

/** Calls `task` at once and then every `ms` milliseconds until the returned stop is called. */
function every(ms: number, task: () => void) {
  task();
  const timer = setInterval(task, ms);
  return () => clearInterval(timer);
}

/** The root's shared state: the loads, the three polls, the navigate event and the operations. */
export function useAppState() {
  const [settings, setSettings] = useState<AppSettings>();
  const [settingsError, setSettingsError] = useState<string>();
  const [saveError, setSaveError] = useState<string>();
  // The settings as the core last stored them: what the window goes back to when a save fails.
  const storedSettings = useRef<AppSettings>(undefined);
  const [accountLink, setAccountLink] = useState<AccountLinkStatus>();
  const [view, setShownView] = useState<ViewId>('inbox');
  // A transition: the view shown stays until the next one's code has loaded.
  const setView = useCallback((next: ViewId) => startTransition(() => setShownView(next)), []);
  const [status, setStatus] = useState<RuntimeStatus>(initialStatus);
  const [jobs, setJobs] = useState<AgentJob[]>([]);
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus>(initialUpdateStatus);

  useEffect(() => {
    const follow = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (isViewId(detail)) setView(detail);
    };
    window.addEventListener(NAVIGATE_EVENT, follow);
    return () => window.removeEventListener(NAVIGATE_EVENT, follow);
  }, [setView]);

  useEffect(() => {
    const keep = keepingEqual(setUpdateStatus);
    return every(UPDATE_POLL_MS, () => getUpdateStatus().then(keep, ignore));
  }, []);

  const reloadSettings = useCallback(() => {
    setSettingsError(undefined);
    loadSettings().then(
      (loaded) => {
        const merged = mergeSettings(loaded);
        storedSettings.current = merged;
        setSettings(merged);
      },
      (error: unknown) => setSettingsError(errorText(error)),
    );
  }, []);

  useEffect(() => {
    reloadSettings();
    accountLinkStatus().then(setAccountLink, () => setAccountLink(emptyAccountLink()));
  }, [reloadSettings]);

  const refresh = useCallback(() => {
    const keep = keepingEqual(setJobs);
    return listJobs().then(keep, () => keep([]));
  }, []);

  useEffect(() => every(JOB_POLL_MS, refresh), [refresh]);

  // Starts again, at once, with every new settings object.
  useEffect(() => {
    if (!settings) return;
    const keep = keepingEqual(setStatus);
    return every(RUNTIME_POLL_MS, () =>
      runtimeStatus(settings).then(keep, () =>
        setStatus((current) => reuseEqual(current, { ...current, relay: 'offline', model: 'offline' })),
      ),
    );
  }, [settings]);

  // One save in flight, the newest settings after it: an older save never lands last. When the
  // newest save fails, the window shows the stored settings again with the error, never a change
  // that the core did not keep.
  const saveInOrder = useLatestSave(saveSettings, (outcome, sent: AppSettings, latest) => {
    if (outcome.ok) storedSettings.current = sent;
    if (!latest) return;
    if (outcome.ok) {
      setSaveError(undefined);
    } else {
      setSaveError(errorText(outcome.error));
      if (storedSettings.current) setSettings(storedSettings.current);
    }
  });
  const update = useCallback(
    (next: AppSettings) => {
      setSettings(next);
      saveInOrder(next);
    },
    [saveInOrder],
  );

  const quickActions = useQuickActionsDraft(settings, update);

  const togglePaused = useCallback(() => {
    const next = !status.paused;
    setPaused(next).then(() => setStatus((current) => ({ ...current, paused: next })), ignore);
  }, [status.paused]);

  const checkForUpdate = useCallback(async () => {
    setUpdateStatus({ state: 'checking', message: shellTexts.checkingForUpdate, downloadedBytes: 0 });
    try {
      setUpdateStatus(await checkAndInstallUpdate());
    } catch {
      await getUpdateStatus().then(setUpdateStatus, ignore);
    }
  }, []);

  return {
    settings,
    settingsError,
    reloadSettings,
    accountLink,
    setAccountLink,
    view,
    setView,
    status,
    jobs,
    updateStatus,
    update,
    saveError,
    quickActions,
    togglePaused,
    checkForUpdate,
    refresh,
  };
}
