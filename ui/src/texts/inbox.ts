// The Inbox view.
export const inboxTexts = {
  title: 'Inbox',
  eyebrowChat: 'Conversation',
  eyebrowCodex: 'Codex task',
} as const;
