// The core as an ordinary browser sees it: settings, conversations and the account link live in
// local storage, a few commands get canned answers, and the rest fail as the bridge is absent.

import { commonTexts } from '../texts/common';
import type { Core } from './core';
import { defaultSettings, emptyAccountLink } from './defaults';
import type { AccountLinkStatus, AppSettings, Conversation, UpdateStatus } from './types';
import { nowSeconds, uuid } from './utils';

export const previewKeys = {
  settings: 'halvorine.settings',
  conversations: 'halvorine.preview.conversations',
  accountLink: 'halvorine.preview.accountLink',
} as const;

export const PREVIEW_REPLY_DELAY_MS = 650;

function previewUpdateStatus(): UpdateStatus {
  return { state: 'current', message: commonTexts.previewNoUpdates, downloadedBytes: 0 };
}

// Stored preview values are parsed unchecked: a broken value fails the reading wrapper.
function readStored<T>(key: string): T | undefined {
  const text = localStorage.getItem(key);
  return text === null ? undefined : (JSON.parse(text) as T);
}

function readConversations(): Conversation[] {
  const text = localStorage.getItem(previewKeys.conversations);
  return text ? (JSON.parse(text) as Conversation[]) : [];
}

function store(key: string, value: unknown) {
  localStorage.setItem(key, JSON.stringify(value));
}

function delay(ms: number) {
  return new Promise<void>((resolve) => setTimeout(resolve, ms));
}

function needsBridge(): Promise<never> {
  return Promise.reject(new Error(commonTexts.bridgeUnavailable));
}

export const previewCore: Core = {
  loadSettings: async () => readStored<AppSettings>(previewKeys.settings) ?? defaultSettings(),
  saveSettings: async (settings) => store(previewKeys.settings, settings),
  runtimeStatus: async () => ({ relay: 'online', model: 'online', codex: 'ready', paused: false }),
  getUpdateStatus: async () => previewUpdateStatus(),
  checkAndInstallUpdate: async () => previewUpdateStatus(),
  askAssistant: async (messages) => {
    await delay(PREVIEW_REPLY_DELAY_MS);
    const last = messages.at(-1)?.content ?? '';
    return { content: commonTexts.previewReply + last, status: 'completed' };
  },
  listConversations: async () => readConversations(),
  saveConversation: async (conversation) => {
    const kept = readConversations().filter((entry) => entry.id !== conversation.id);
    store(previewKeys.conversations, [...kept, conversation]);
    return conversation;
  },
  deleteConversation: async (id) =>
    store(
      previewKeys.conversations,
      readConversations().filter((entry) => entry.id !== id),
    ),
  getMemory: needsBridge,
  saveMemory: needsBridge,
  saveQuickActions: needsBridge,
  startCodexJob: needsBridge,
  listJobs: async () => [],
  cancelJob: needsBridge,
  retryJob: () => Promise.reject(new Error(commonTexts.codexNeedsDesktop)),
  setPaused: async () => {},
  accountLinkStatus: async () => readStored<AccountLinkStatus>(previewKeys.accountLink) ?? emptyAccountLink(),
  linkPebbleCode: async () => {
    const linked: AccountLinkStatus = {
      accountReady: true,
      watchCount: 1,
      watches: [{ deviceId: uuid(), label: commonTexts.previewPebble, linkedAt: nowSeconds() }],
    };
    store(previewKeys.accountLink, linked);
    return linked;
  },
};
