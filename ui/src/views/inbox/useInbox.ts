import { useCallback, useEffect, useRef, useState } from 'react';
import {
  askAssistant,
  deleteConversation,
  errorText,
  listConversations,
  saveConversation,
  saveMemory,
  startCodexJob,
} from '../../lib/native';
import type { AgentJob, AppSettings, Conversation, ConversationMessage, MemorySuggestion } from '../../lib/types';
import { inboxTexts } from '../../texts/inbox';
import {
  appendMessage,
  chatInputs,
  chipChoice,
  codexStartedText,
  editConversation,
  effectiveWorkspace,
  followJobs,
  isFull,
  newConversation,
  patchMessage,
  placeholderMessage,
  retitle,
  storable,
  userMessage,
  type InboxMode,
} from './conversations';

export const SAVE_DELAY_MS = 250;

const ignore = () => {};

/** The Inbox's state and what it does: loading, the debounced save, sending and the job follow-up. */
export function useInbox(settings: AppSettings, paused: boolean, jobs: AgentJob[]) {
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const [currentId, setCurrentId] = useState('');
  const [search, setSearch] = useState('');
  const [suggestion, setSuggestion] = useState<MemorySuggestion>();
  const [loaded, setLoaded] = useState(false);
  const [input, setInput] = useState('');
  const [sending, setSending] = useState(false);
  const [mode, setMode] = useState<InboxMode>('chat');
  const [chosenWorkspace, setChosenWorkspace] = useState(settings.workspaceRoots[0] ?? '');
  const [accepting, setAccepting] = useState(false);

  const roots = settings.workspaceRoots;
  const workspace = effectiveWorkspace(chosenWorkspace, roots);
  const current = conversations.find((entry) => entry.id === currentId) ?? conversations[0];
  const full = isFull(current);
  // What the handlers below read when called, so that they stay the same functions from render to
  // render and memoised children skip a keystroke that changes nothing of theirs.
  const latest = useRef({ current, suggestion, accepting });
  latest.current = { current, suggestion, accepting };

  useEffect(() => {
    // A list that cannot be read shows like an empty one: one fresh conversation.
    listConversations()
      .catch((): Conversation[] => [])
      .then((list) => {
        const shown = list.length ? list : [newConversation()];
        setConversations(shown);
        setCurrentId(shown[0].id);
        setLoaded(true);
      });
  }, []);

  // The open conversation is stored 250 ms after its last change. A save still waiting when
  // another conversation is opened, or when the view goes away, is sent at once: those edits
  // would otherwise stay unsaved.
  const pendingSave = useRef<{ timer: ReturnType<typeof setTimeout>; conversation: Conversation }>(undefined);
  const flushSave = useCallback(() => {
    const pending = pendingSave.current;
    if (!pending) return;
    clearTimeout(pending.timer);
    pendingSave.current = undefined;
    saveConversation(storable(pending.conversation)).catch(ignore);
  }, []);
  useEffect(() => {
    if (!loaded || !current) return;
    const pending = pendingSave.current;
    if (pending && pending.conversation.id !== current.id) flushSave();
    else if (pending) clearTimeout(pending.timer);
    pendingSave.current = undefined;
    if (current.messages.length === 0) return;
    pendingSave.current = { timer: setTimeout(flushSave, SAVE_DELAY_MS), conversation: current };
  }, [loaded, current, flushSave]);
  useEffect(() => flushSave, [flushSave]);

  // Each new job list (and the list at hand once the conversations are in) is looked at once, after
  // the render that brought it; a newer list replaces one still waiting.
  useEffect(() => {
    if (!loaded) return;
    const timer = setTimeout(() => setConversations((list) => followJobs(list, jobs)), 0);
    return () => clearTimeout(timer);
  }, [jobs, loaded]);

  const edit = useCallback(
    (id: string, change: (conversation: Conversation) => Conversation) =>
      setConversations((list) => editConversation(list, id, change)),
    [],
  );

  // The flag in a ref as well: two clicks within one render must not send twice.
  const inFlight = useRef(false);
  const send = async () => {
    const text = input.trim();
    if (!text || inFlight.current || paused || !current || full) return;
    inFlight.current = true;
    setInput('');
    setSending(true);
    const origin = current.id;
    const question = userMessage(text);
    const toSend = [...current.messages, question];
    const placeholder = placeholderMessage(mode, settings.provider);
    edit(origin, appendMessage(question));
    edit(origin, appendMessage(placeholder));
    const patch = (fields: Partial<ConversationMessage>) => edit(origin, patchMessage(placeholder.id, fields));
    try {
      if (mode === 'codex') {
        if (!workspace) throw new Error(inboxTexts.chooseApprovedWorkspace);
        const job = await startCodexJob(text, workspace);
        patch({ content: codexStartedText(job.workspace), status: 'running', jobId: job.id });
      } else {
        const reply = await askAssistant(chatInputs(toSend));
        patch({ content: reply.content, status: reply.status });
        setSuggestion(reply.memorySuggestion);
      }
    } catch (error) {
      patch({ content: inboxTexts.sendFailed + errorText(error), status: 'failed' });
    } finally {
      inFlight.current = false;
      setSending(false);
    }
  };

  const choose = useCallback((id: string) => {
    setCurrentId(id);
    setSuggestion(undefined);
  }, []);

  const startNew = useCallback(() => {
    const fresh = newConversation();
    setConversations((list) => [fresh, ...list]);
    setCurrentId(fresh.id);
    setSuggestion(undefined);
    setInput('');
  }, []);

  const remove = useCallback(async () => {
    const { current } = latest.current;
    if (!current) return;
    const id = current.id;
    try {
      await deleteConversation(id);
    } catch {
      return;
    }
    if (pendingSave.current?.conversation.id === id) {
      clearTimeout(pendingSave.current.timer);
      pendingSave.current = undefined;
    }
    setConversations((list) => {
      const rest = list.filter((entry) => entry.id !== id);
      return rest.length ? rest : [newConversation()];
    });
    // No id: the first of the list is the current one.
    setCurrentId('');
  }, []);

  const rename = useCallback(
    (title: string) => {
      const { current } = latest.current;
      if (current) edit(current.id, retitle(title));
    },
    [edit],
  );

  const acceptSuggestion = useCallback(async () => {
    const { suggestion, accepting } = latest.current;
    if (!suggestion || accepting) return;
    setAccepting(true);
    try {
      await saveMemory(suggestion.proposedMarkdown);
      setSuggestion((held) => (held === suggestion ? undefined : held));
    } catch {
      // The card stays, so the user can try again.
    } finally {
      setAccepting(false);
    }
  }, []);

  const dismissSuggestion = useCallback(() => setSuggestion(undefined), []);

  const applyChip = (index: number) => {
    const action = settings.quickActions[index];
    if (!action) return;
    const choice = chipChoice(action, workspace);
    setMode(choice.mode);
    setChosenWorkspace(choice.workspace);
    setInput(choice.input);
  };

  return {
    conversations,
    current,
    search,
    setSearch,
    suggestion,
    dismissSuggestion,
    acceptSuggestion,
    accepting,
    input,
    setInput,
    sending,
    full,
    mode,
    setMode,
    workspace,
    setChosenWorkspace,
    send,
    choose,
    startNew,
    remove,
    rename,
    applyChip,
  };
}
