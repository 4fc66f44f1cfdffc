import { memo } from 'react';
import { MagnifyingGlassIcon } from '@phosphor-icons/react/dist/csr/MagnifyingGlass';
import { PlusIcon } from '@phosphor-icons/react/dist/csr/Plus';
import { TrashIcon } from '@phosphor-icons/react/dist/csr/Trash';
import { Button } from '../../components/ui/button';
import { Input } from '../../components/ui/input';
import { ListItemButton, ListItemDescription, ListItemTitle } from '../../components/ui/list-item-button';
import type { Conversation } from '../../lib/types';
import { cn } from '../../lib/utils';
import { inboxTexts } from '../../texts/inbox';
import { matchesSearch } from './conversations';

export interface HistoryColumnProps {
  conversations: Conversation[];
  current?: Conversation;
  search: string;
  onSearch: (text: string) => void;
  onChoose: (id: string) => void;
  onNew: () => void;
  onRename: (title: string) => void;
  onDelete: () => void;
}

const smallField = 'h-8 text-[10px] md:text-[10px]';

export const HistoryColumn = memo(function HistoryColumn({
  conversations,
  current,
  search,
  onSearch,
  onChoose,
  onNew,
  onRename,
  onDelete,
}: HistoryColumnProps) {
  const shown = conversations.filter((conversation) => matchesSearch(conversation, search));
  return (
    <nav
      aria-label={inboxTexts.history}
      className="absolute inset-y-0 left-0 hidden w-[205px] flex-col gap-2.5 border-r bg-sidebar/70 p-2.5 backdrop-blur-xl wide:flex"
    >
      <Button size="sm" className="w-full" onClick={onNew}>
        <PlusIcon weight="bold" />
        {inboxTexts.newChat}
      </Button>
      <div className="relative">
        <MagnifyingGlassIcon className="pointer-events-none absolute top-1/2 left-3 size-3.5 -translate-y-1/2 text-muted-foreground" />
        <Input
          type="search"
          value={search}
          onChange={(event) => onSearch(event.target.value)}
          placeholder={inboxTexts.searchHistory}
          aria-label={inboxTexts.searchHistory}
          className={cn(smallField, 'pl-8')}
        />
      </div>
      <ul className="-mx-1 flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto px-1">
        {shown.map((conversation) => {
          const isCurrent = conversation.id === current?.id;
          return (
            <li key={conversation.id}>
              <ListItemButton
                variant="row"
                aria-current={isCurrent ? 'true' : undefined}
                onClick={() => onChoose(conversation.id)}
              >
                <ListItemTitle>{conversation.title}</ListItemTitle>
                <ListItemDescription>{inboxTexts.messageCount(conversation.messages.length)}</ListItemDescription>
              </ListItemButton>
            </li>
          );
        })}
      </ul>
      {current && (
        <div className="flex items-center gap-1.5 border-t pt-2.5">
          <Input
            value={current.title}
            onChange={(event) => onRename(event.target.value)}
            aria-label={inboxTexts.conversationTitle}
            className={smallField}
          />
          <Button variant="ghost" size="icon-sm" aria-label={inboxTexts.deleteConversation} onClick={onDelete}>
            <TrashIcon />
          </Button>
        </div>
      )}
    </nav>
  );
});
