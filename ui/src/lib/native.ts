// The only way from the page to the core: `nativeInvoke` and one wrapper per command. Opened in an
// ordinary browser, where the desktop program's bridge is absent, most wrappers answer from local
// storage and canned replies instead, so that every view can be shown without the core.

import { commonTexts } from '../texts/common';
import type {
  AccountLinkStatus,
  AgentJob,
  AppSettings,
  AssistantReply,
  ChatInput,
  Conversation,
  MemoryDocument,
  QuickAction,
  RuntimeStatus,
  UpdateStatus,
} from './types';
import { nowSeconds, uuid } from './utils';

/** The cloud service the settings point at until the user changes them; the core's default too. */
export const CLOUD_BASE_URL = 'https://cloud.halvorine.example';

export const previewKeys = {
  settings: 'halvorine.settings',
  conversations: 'halvorine.preview.conversations',
  accountLink: 'halvorine.preview.accountLink',
} as const;

export const PREVIEW_REPLY_DELAY_MS = 650;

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

function previewUpdateStatus(): UpdateStatus {
  return { state: 'current', message: commonTexts.previewNoUpdates, downloadedBytes: 0 };
}

// Stored preview values are parsed unchecked: a broken value fails the reading wrapper.
function readStored<T>(key: string): T | undefined {
  const text = localStorage.getItem(key);
  return text === null ? undefined : (JSON.parse(text) as T);
}

function readPreviewConversations(): Conversation[] {
  const text = localStorage.getItem(previewKeys.conversations);
  return text ? (JSON.parse(text) as Conversation[]) : [];
}

function store(key: string, value: unknown) {
  localStorage.setItem(key, JSON.stringify(value));
}

function delay(ms: number) {
  return new Promise<void>((resolve) => setTimeout(resolve, ms));
}

export async function loadSettings(): Promise<AppSettings> {
  if (hasNativeBridge()) return nativeInvoke('load_settings');
  return readStored<AppSettings>(previewKeys.settings) ?? defaultSettings();
}

export async function saveSettings(settings: AppSettings): Promise<void> {
  if (hasNativeBridge()) return nativeInvoke('save_settings', { settings });
  store(previewKeys.settings, settings);
}

export async function runtimeStatus(settings: AppSettings): Promise<RuntimeStatus> {
  if (hasNativeBridge()) return nativeInvoke('runtime_status', { settings });
  return { relay: 'online', model: 'online', codex: 'ready', paused: false };
}

export async function getUpdateStatus(): Promise<UpdateStatus> {
  if (hasNativeBridge()) return nativeInvoke('get_update_status');
  return previewUpdateStatus();
}

export async function checkAndInstallUpdate(): Promise<UpdateStatus> {
  if (hasNativeBridge()) return nativeInvoke('check_and_install_update');
  return previewUpdateStatus();
}

export async function askAssistant(messages: ChatInput[]): Promise<AssistantReply> {
  if (hasNativeBridge()) return nativeInvoke('ask_assistant', { messages });
  await delay(PREVIEW_REPLY_DELAY_MS);
  const last = messages.at(-1)?.content ?? '';
  return { content: commonTexts.previewReply + last, status: 'completed' };
}

export async function listConversations(): Promise<Conversation[]> {
  if (hasNativeBridge()) return nativeInvoke('list_conversations');
  return readPreviewConversations();
}

export async function saveConversation(conversation: Conversation): Promise<Conversation> {
  if (hasNativeBridge()) return nativeInvoke('save_conversation', { conversation });
  const kept = readPreviewConversations().filter((entry) => entry.id !== conversation.id);
  store(previewKeys.conversations, [...kept, conversation]);
  return conversation;
}

export async function deleteConversation(id: string): Promise<void> {
  if (hasNativeBridge()) return nativeInvoke('delete_conversation', { id });
  store(
    previewKeys.conversations,
    readPreviewConversations().filter((entry) => entry.id !== id),
  );
}

export function getMemory(): Promise<MemoryDocument> {
  return nativeInvoke('get_memory');
}

export function saveMemory(memory: string): Promise<MemoryDocument> {
  return nativeInvoke('save_memory', { memory });
}

export function saveQuickActions(actions: QuickAction[]): Promise<QuickAction[]> {
  return nativeInvoke('save_quick_actions', { actions });
}

export function startCodexJob(prompt: string, workspace: string): Promise<AgentJob> {
  return nativeInvoke('start_codex_job', { prompt, workspace });
}

export async function listJobs(): Promise<AgentJob[]> {
  if (hasNativeBridge()) return nativeInvoke('list_jobs');
  return [];
}

export function cancelJob(id: string): Promise<void> {
  return nativeInvoke('cancel_job', { id });
}

export async function retryJob(id: string): Promise<unknown> {
  if (hasNativeBridge()) return nativeInvoke('retry_job', { id });
  throw new Error(commonTexts.codexNeedsDesktop);
}

export async function setPaused(paused: boolean): Promise<void> {
  if (hasNativeBridge()) return nativeInvoke('set_paused', { paused });
}

export async function accountLinkStatus(): Promise<AccountLinkStatus> {
  if (hasNativeBridge()) return nativeInvoke('account_link_status');
  return readStored<AccountLinkStatus>(previewKeys.accountLink) ?? emptyAccountLink();
}

export async function linkPebbleCode(relayUrl: string, linkCode: string): Promise<AccountLinkStatus> {
  if (hasNativeBridge()) return nativeInvoke('link_pebble_code', { relayUrl, linkCode });
  const linked: AccountLinkStatus = {
    accountReady: true,
    watchCount: 1,
    watches: [{ deviceId: uuid(), label: commonTexts.previewPebble, linkedAt: nowSeconds() }],
  };
  store(previewKeys.accountLink, linked);
  return linked;
}
