// Everything the page asks of the core, one method per command. The desktop program answers
// through its bridge; an ordinary browser gets the preview, which answers without it.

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

export interface Core {
  loadSettings(): Promise<AppSettings>;
  saveSettings(settings: AppSettings): Promise<void>;
  runtimeStatus(settings: AppSettings): Promise<RuntimeStatus>;
  getUpdateStatus(): Promise<UpdateStatus>;
  checkAndInstallUpdate(): Promise<UpdateStatus>;
  askAssistant(messages: ChatInput[]): Promise<AssistantReply>;
  listConversations(): Promise<Conversation[]>;
  saveConversation(conversation: Conversation): Promise<Conversation>;
  deleteConversation(id: string): Promise<void>;
  getMemory(): Promise<MemoryDocument>;
  saveMemory(memory: string): Promise<MemoryDocument>;
  saveQuickActions(actions: QuickAction[]): Promise<QuickAction[]>;
  startCodexJob(prompt: string, workspace: string): Promise<AgentJob>;
  listJobs(): Promise<AgentJob[]>;
  cancelJob(id: string): Promise<void>;
  retryJob(id: string): Promise<unknown>;
  setPaused(paused: boolean): Promise<void>;
  accountLinkStatus(): Promise<AccountLinkStatus>;
  linkPebbleCode(relayUrl: string, linkCode: string): Promise<AccountLinkStatus>;
}
