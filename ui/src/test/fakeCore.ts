import { vi } from 'vitest';
import { defaultSettings } from '../lib/native';

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

/** A stand-in for the desktop program's bridge: answers by command, recording every call. */
export function installFakeCore(overrides: Record<string, Answer> = {}) {
  const answers: Record<string, Answer> = {
    load_settings: { ...defaultSettings(), onboardingComplete: true },
    account_link_status: {
      accountReady: true,
      watchCount: 1,
      watches: [{ deviceId: 'w1', label: 'Pebble Time', linkedAt: 1 }],
    },
    get_update_status: { state: 'current', message: 'Up to date', downloadedBytes: 0 },
    list_jobs: [],
    runtime_status: { relay: 'online', model: 'online', codex: 'ready', paused: false },
    save_settings: null,
    set_paused: null,
    ...overrides,
  };
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    const answer = answers[command];
    if (answer === undefined) throw `Unknown command ${command}`;
    return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
  });
  window.__HALVORINE_INTERNALS__ = { invoke };
  return {
    invoke,
    answers,
    count: (command: string) => invoke.mock.calls.filter(([name]) => name === command).length,
    argsOf: (command: string) => invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args),
  };
}
