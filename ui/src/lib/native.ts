// The only way from the page to the core: `nativeInvoke` and one wrapper per command. Each call
// goes to the desktop program's bridge when it is there and to the browser preview otherwise.

import { commonTexts } from '../texts/common';
import type { Core } from './core';
import { previewCore } from './previewCore';

export { CLOUD_BASE_URL, defaultSettings, emptyAccountLink, mergeSettings } from './defaults';
export { PREVIEW_REPLY_DELAY_MS, previewKeys } from './previewCore';

type Args = Record<string, unknown>;
type ScriptInterface = typeof import('./bridge-invoke');

let scriptInterface: Promise<ScriptInterface> | undefined;

/** Tested anew on every call: the program may inject its bridge after the page has started. */
export function hasNativeBridge(): boolean {
  return '__HALVORINE_INTERNALS__' in window;
}

export async function nativeInvoke<T>(command: string, args: Args = {}): Promise<T> {
  if (!hasNativeBridge()) throw new Error(commonTexts.bridgeUnavailable);
  if (!scriptInterface) {
    scriptInterface = import('./bridge-invoke');
    // A failed load may be retried by the next call.
    scriptInterface.catch(() => (scriptInterface = undefined));
  }
  const bridge = await scriptInterface;
  return (await bridge.invoke(command, args)) as T;
}

/** The text shown for a failure: the core's error text as it came, or "Error: " and the message. */
export function errorText(error: unknown): string {
  return String(error);
}

const nativeCore: Core = {
  loadSettings: () => nativeInvoke('load_settings'),
  saveSettings: (settings) => nativeInvoke('save_settings', { settings }),
  runtimeStatus: (settings) => nativeInvoke('runtime_status', { settings }),
  getUpdateStatus: () => nativeInvoke('get_update_status'),
  checkAndInstallUpdate: () => nativeInvoke('check_and_install_update'),
  askAssistant: (messages) => nativeInvoke('ask_assistant', { messages }),
  listConversations: () => nativeInvoke('list_conversations'),
  saveConversation: (conversation) => nativeInvoke('save_conversation', { conversation }),
  deleteConversation: (id) => nativeInvoke('delete_conversation', { id }),
  getMemory: () => nativeInvoke('get_memory'),
  saveMemory: (memory) => nativeInvoke('save_memory', { memory }),
  saveQuickActions: (actions) => nativeInvoke('save_quick_actions', { actions }),
  startCodexJob: (prompt, workspace) => nativeInvoke('start_codex_job', { prompt, workspace }),
  listJobs: () => nativeInvoke('list_jobs'),
  cancelJob: (id) => nativeInvoke('cancel_job', { id }),
  retryJob: (id) => nativeInvoke('retry_job', { id }),
  setPaused: (paused) => nativeInvoke('set_paused', { paused }),
  accountLinkStatus: () => nativeInvoke('account_link_status'),
  linkPebbleCode: (relayUrl, linkCode) => nativeInvoke('link_pebble_code', { relayUrl, linkCode }),
};

/** The one place that chooses between the two: on every call, as the bridge may come late. */
function activeCore(): Core {
  return hasNativeBridge() ? nativeCore : previewCore;
}

function command<K extends keyof Core>(name: K): Core[K] {
  return ((...args: unknown[]) => (activeCore()[name] as (...args: unknown[]) => unknown)(...args)) as Core[K];
}

export const loadSettings = command('loadSettings');
export const saveSettings = command('saveSettings');
export const runtimeStatus = command('runtimeStatus');
export const getUpdateStatus = command('getUpdateStatus');
export const checkAndInstallUpdate = command('checkAndInstallUpdate');
export const askAssistant = command('askAssistant');
export const listConversations = command('listConversations');
export const saveConversation = command('saveConversation');
export const deleteConversation = command('deleteConversation');
export const getMemory = command('getMemory');
export const saveMemory = command('saveMemory');
export const saveQuickActions = command('saveQuickActions');
export const startCodexJob = command('startCodexJob');
export const listJobs = command('listJobs');
export const cancelJob = command('cancelJob');
export const retryJob = command('retryJob');
export const setPaused = command('setPaused');
export const accountLinkStatus = command('accountLinkStatus');
export const linkPebbleCode = command('linkPebbleCode');
