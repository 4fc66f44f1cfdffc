// What the Inbox does to its conversations, kept apart from React so that each rule can be tested
// on plain values. Every edit returns new objects and leaves untouched ones as they were, so that
// an unchanged conversation keeps its identity (and is not saved again).

import { inboxTexts } from '../../texts/inbox';
import type {
  AgentJob,
  AppSettings,
  ChatInput,
  Conversation,
  ConversationMessage,
  QuickAction,
} from '../../lib/types';
import { nowSeconds, uuid } from '../../lib/utils';

export type InboxMode = 'chat' | 'codex';

export const TITLE_LENGTH = 48;
const FOLLOW_UP_LINES = 4;
/** The most UTF-8 bytes the core stores of one message. */
export const MESSAGE_BYTES = 32000;
/** The core keeps only the first 200 messages of a conversation and drops the rest. */
export const CONVERSATION_MESSAGES = 200;

/** Whether a send, which adds the user's message and its answer, would go past what is kept. */
export function isFull(conversation: Conversation | undefined): boolean {
  return (conversation?.messages.length ?? 0) + 2 > CONVERSATION_MESSAGES;
}

export function newConversation(): Conversation {
  const now = nowSeconds();
  return { id: uuid(), title: inboxTexts.newConversation, createdAt: now, updatedAt: now, messages: [] };
}

export function newMessage(
  fields: Pick<ConversationMessage, 'role' | 'content' | 'status' | 'origin'>,
): ConversationMessage {
  return { id: uuid(), createdAt: nowSeconds(), ...fields };
}

export function userMessage(content: string): ConversationMessage {
  return newMessage({ role: 'user', content, status: 'completed', origin: 'mac' });
}

export function placeholderMessage(mode: InboxMode, provider: string): ConversationMessage {
  if (mode === 'codex') {
    return newMessage({ role: 'assistant', content: inboxTexts.startingCodexMessage, status: 'queued', origin: 'codex' });
  }
  return newMessage({
    role: 'assistant',
    content: inboxTexts.contactingAssistant,
    status: 'contacting',
    origin: provider === 'ollama' ? 'ollama' : 'cloud',
  });
}

const graphemes =
  typeof Intl !== 'undefined' && 'Segmenter' in Intl
    ? new Intl.Segmenter(undefined, { granularity: 'grapheme' })
    : undefined;

const utf16Length = (text: string) => text.length;

function utf8Length(text: string): number {
  let bytes = 0;
  for (const character of text) {
    const code = character.codePointAt(0) ?? 0;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

/**
 * The longest start of `text` whose size stays within `limit`, cut only between characters: a
 * character (an emoji with its modifiers, say) that would straddle the cut is left out whole.
 * Half a surrogate pair is not valid Unicode, and the core would refuse to store it.
 */
export function cutWhole(text: string, limit: number, size = utf16Length): string {
  if (size(text) <= limit) return text;
  const pieces = graphemes ? Array.from(graphemes.segment(text), (part) => part.segment) : Array.from(text);
  let end = 0;
  let used = 0;
  for (const piece of pieces) {
    used += size(piece);
    if (used > limit) break;
    end += piece.length;
  }
  return text.slice(0, end);
}

export function cutTitle(text: string): string {
  return cutWhole(text, TITLE_LENGTH);
}

/**
 * The conversation as the core will take it: the core refuses a whole conversation for one
 * message over its size limit, which would leave every later change of it unsaved.
 */
export function storable(conversation: Conversation): Conversation {
  if (conversation.messages.every((message) => utf8Length(message.content) <= MESSAGE_BYTES)) return conversation;
  return {
    ...conversation,
    messages: conversation.messages.map((message) => ({
      ...message,
      content: cutWhole(message.content, MESSAGE_BYTES, utf8Length),
    })),
  };
}

type ConversationEdit = (conversation: Conversation) => Conversation;

/** Applies `edit` to the conversation with `id`; the list and the others stay as they are. */
export function editConversation(list: Conversation[], id: string, edit: ConversationEdit): Conversation[] {
  let changed = false;
  const next = list.map((conversation) => {
    if (conversation.id !== id) return conversation;
    const edited = edit(conversation);
    changed ||= edited !== conversation;
    return edited;
  });
  return changed ? next : list;
}

export function appendMessage(message: ConversationMessage): ConversationEdit {
  return (conversation) => {
    const firstUserMessage =
      message.role === 'user' && !conversation.messages.some((entry) => entry.role === 'user');
    return {
      ...conversation,
      title: firstUserMessage ? cutTitle(message.content) : conversation.title,
      updatedAt: nowSeconds(),
      messages: [...conversation.messages, message],
    };
  };
}

export function patchMessage(messageId: string, fields: Partial<ConversationMessage>): ConversationEdit {
  return (conversation) => ({
    ...conversation,
    updatedAt: nowSeconds(),
    messages: conversation.messages.map((message) =>
      message.id === messageId ? { ...message, ...fields } : message,
    ),
  });
}

export function retitle(title: string): ConversationEdit {
  return (conversation) => ({ ...conversation, title });
}

/** What the assistant is sent: every message but system ones, as role and content only. */
export function chatInputs(messages: ConversationMessage[]): ChatInput[] {
  return messages
    .filter((message) => message.role !== 'system')
    .map(({ role, content }) => ({ role, content }));
}

export function effectiveWorkspace(chosen: string, roots: string[]): string {
  return roots.includes(chosen) ? chosen : (roots[0] ?? '');
}

export function codexStartedText(workspace: string): string {
  return inboxTexts.taskStartedBefore + workspace + inboxTexts.taskStartedAfter;
}

/** The last lines of a finished job's output, or a line naming its status when there is none. */
export function jobOutcome(job: AgentJob): Pick<ConversationMessage, 'status' | 'content'> {
  const status = job.status === 'completed' || job.status === 'cancelled' ? job.status : 'failed';
  const tail = job.output.trim().split('\n').slice(-FOLLOW_UP_LINES).join('\n');
  return { status, content: tail || inboxTexts.codexTaskEnded(job.status) };
}

/**
 * Completes every "running" Codex message whose job has left the "running" state. `updatedAt` is
 * left alone; a job missing from the list leaves its message running.
 */
export function followJobs(list: Conversation[], jobs: AgentJob[]): Conversation[] {
  const byId = new Map(jobs.map((job) => [job.id, job]));
  const ended = (message: ConversationMessage) => {
    const job = message.jobId ? byId.get(message.jobId) : undefined;
    return message.status === 'running' && job !== undefined && job.status !== 'running' ? job : undefined;
  };
  let changed = false;
  const next = list.map((conversation) => {
    if (!conversation.messages.some(ended)) return conversation;
    changed = true;
    return {
      ...conversation,
      messages: conversation.messages.map((message) => {
        const job = ended(message);
        return job ? { ...message, ...jobOutcome(job) } : message;
      }),
    };
  });
  return changed ? next : list;
}

export interface ChipChoice {
  mode: InboxMode;
  workspace: string;
  input: string;
}

/** What clicking a quick-action chip puts in the composer; a chip never sends. */
export function chipChoice(action: QuickAction, currentWorkspace: string): ChipChoice {
  return {
    mode: action.kind === 'codex' ? 'codex' : 'chat',
    workspace: action.workspace || currentWorkspace,
    input: action.kind === 'timer' ? inboxTexts.timerPrompt(action.durationSeconds) : action.prompt || action.label,
  };
}

export function matchesSearch(conversation: Conversation, search: string): boolean {
  return conversation.title.toLowerCase().includes(search.toLowerCase());
}

export function aiRouteLabel(settings: AppSettings): string {
  return settings.provider === 'ollama' ? inboxTexts.routeLocal : inboxTexts.routeCloud;
}
