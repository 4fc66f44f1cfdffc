// The settings and account link the page starts from before the core has answered.

import type { AccountLinkStatus, AppSettings, QuickAction } from './types';

/** The cloud service the settings point at until the user changes them; the core's default too. */
export const CLOUD_BASE_URL = 'https://cloud.halvorine.example';

export function defaultSettings(): AppSettings {
  return {
    relayUrl: CLOUD_BASE_URL,
    provider: 'ollama',
    ollamaUrl: 'http://127.0.0.1:11434',
    ollamaModel: 'qwen3:8b',
    workspaceRoots: [],
    autonomous: true,
    backgroundSync: true,
    automaticUpdates: true,
    responseStyle: 'balanced',
    quickActions: [
      defaultAction('weather', 'Weather now', 'weather', 'Give me current weather and next-hour precipitation.', 0),
      defaultAction('mac-status', 'Mac status', 'status', 'What is happening with my agents?', 0),
      defaultAction('timer-5', '5 minute timer', 'timer', 'Set a timer for 5 minutes', 300),
    ],
    defaultRemoteWorkspace: '',
    completionNotifications: true,
    weatherCity: '',
    weatherUnits: 'metric',
    mirrorClockAlerts: false,
    macClockNotifications: true,
    onboardingComplete: false,
    agentPolicies: {
      read: 'allow',
      edit: 'ask',
      terminal: 'ask',
      network: 'ask',
      git: 'ask',
      subagents: 'ask',
      destructive: 'deny',
    },
  };
}

function defaultAction(
  id: string,
  label: string,
  kind: QuickAction['kind'],
  prompt: string,
  durationSeconds: number,
): QuickAction {
  return { id, label, kind, prompt, workspace: '', durationSeconds, confirm: false, showOnPebble: true };
}

/** Loaded settings over the defaults; the agent policies are merged entry by entry. */
export function mergeSettings(loaded: Partial<AppSettings>): AppSettings {
  const defaults = defaultSettings();
  return {
    ...defaults,
    ...loaded,
    agentPolicies: { ...defaults.agentPolicies, ...(loaded.agentPolicies ?? {}) },
  };
}

export function emptyAccountLink(): AccountLinkStatus {
  return { accountReady: false, watchCount: 0, watches: [] };
}
