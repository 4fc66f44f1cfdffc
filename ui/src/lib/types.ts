// Records exchanged with the core. Keys are the core's camelCase JSON keys.

export type Provider = 'ollama' | 'openrouter' | (string & {});
export type QuickActionKind = 'chat' | 'codex' | 'timer' | 'status' | 'weather';
export type PolicyDecision = 'allow' | 'ask' | 'deny';

export interface QuickAction {
  id: string;
  label: string;
  kind: QuickActionKind | (string & {});
  prompt: string;
  workspace: string;
  durationSeconds: number;
  confirm: boolean;
  showOnPebble: boolean;
}

export interface AppSettings {
  relayUrl: string;
  provider: Provider;
  ollamaUrl: string;
  ollamaModel: string;
  workspaceRoots: string[];
  autonomous: boolean;
  backgroundSync: boolean;
  automaticUpdates: boolean;
  responseStyle: 'concise' | 'balanced' | 'detailed' | (string & {});
  quickActions: QuickAction[];
  defaultRemoteWorkspace: string;
  completionNotifications: boolean;
  weatherCity: string;
  weatherUnits: 'metric' | 'imperial' | (string & {});
  mirrorClockAlerts: boolean;
  macClockNotifications: boolean;
  onboardingComplete: boolean;
  agentPolicies: Record<string, string>;
}

export type JobStatus = 'running' | 'completed' | 'failed' | 'cancelled' | 'queued' | (string & {});

export interface AgentJob {
  id: string;
  prompt: string;
  workspace: string;
  status: JobStatus;
  output: string;
  startedAt: number;
  finishedAt?: number | null;
}

export type MessageRole = 'user' | 'assistant' | 'system';

export interface ConversationMessage {
  id: string;
  role: MessageRole;
  content: string;
  createdAt: number;
  status: string;
  origin: string;
  jobId?: string | null;
}

export interface Conversation {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  messages: ConversationMessage[];
}

export interface ChatInput {
  role: MessageRole;
  content: string;
}

export interface MemorySuggestion {
  proposedMarkdown: string;
  summary: string;
}

export interface AssistantReply {
  content: string;
  status: string;
  memorySuggestion?: MemorySuggestion;
}

export interface MemoryDocument {
  memory: string;
  enabled: boolean;
  updatedAt: number;
}

export interface LinkedWatchSummary {
  deviceId: string;
  label: string;
  linkedAt: number;
}

export interface AccountLinkStatus {
  accountReady: boolean;
  watchCount: number;
  watches: LinkedWatchSummary[];
}

export type RelayState = 'online' | 'offline' | 'checking';
export type CodexState = 'ready' | 'missing' | 'checking';

export interface RuntimeStatus {
  relay: RelayState;
  model: RelayState;
  codex: CodexState;
  paused: boolean;
}

export type UpdateState =
  | 'idle'
  | 'disabled'
  | 'deferred'
  | 'checking'
  | 'current'
  | 'downloading'
  | 'restarting'
  | 'failed';

export interface UpdateStatus {
  state: UpdateState;
  version?: string | null;
  message: string;
  downloadedBytes: number;
  totalBytes?: number | null;
}

export type ViewId = 'inbox' | 'activity' | 'tools' | 'devices' | 'memory' | 'settings';
