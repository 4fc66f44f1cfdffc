import { PlusIcon } from '@phosphor-icons/react/dist/csr/Plus';
import { TrashIcon } from '@phosphor-icons/react/dist/csr/Trash';
import { Button } from '../../components/ui/button';
import { FieldError } from '../../components/ui/field';
import { Input } from '../../components/ui/input';
import { Switch } from '../../components/ui/switch';
import { settingsTexts } from '../../texts/settings';
import type { QuickAction } from '../../lib/types';
import { uuid } from '../../lib/utils';
import { OptionSelect } from './OptionSelect';

const texts = settingsTexts.quick;

const MAX_QUICK_ACTIONS = 12;
const KIND_OPTIONS = ['chat', 'codex', 'weather', 'status', 'timer'].map((kind) => ({ value: kind, label: kind }));
const PROMPTLESS_KINDS: ReadonlySet<string> = new Set(['status', 'timer']);

function newQuickAction(): QuickAction {
  return {
    id: uuid(),
    label: texts.newAction,
    kind: 'chat',
    prompt: '',
    workspace: '',
    durationSeconds: 300,
    confirm: false,
    showOnPebble: false,
  };
}

/** React keys for rows whose ids the core does not keep unique. */
function rowKeys(actions: readonly QuickAction[]): string[] {
  const seen = new Map<string, number>();
  return actions.map(({ id }) => {
    const count = seen.get(id) ?? 0;
    seen.set(id, count + 1);
    return count ? `${id}#${count}` : id;
  });
}

export interface QuickActionsListProps {
  actions: readonly QuickAction[];
  onChange: (actions: QuickAction[]) => void;
}

/** One row per action; every edit hands over the whole changed list. */
export function QuickActionsList({ actions, onChange }: QuickActionsListProps) {
  const keys = rowKeys(actions);
  const edit = (index: number, patch: Partial<QuickAction>) =>
    onChange(actions.map((action, at) => (at === index ? { ...action, ...patch } : action)));

  return (
    <ul className="flex flex-col gap-2">
      {actions.map((action, index) => (
        <li
          key={keys[index]}
          data-testid="quick-action"
          className="grid gap-2 rounded-xl bg-secondary/60 p-2.5 wide:grid-cols-[150px_110px_minmax(0,1fr)_auto_auto] wide:items-center"
        >
          <Input
            aria-label={texts.label}
            maxLength={24}
            value={action.label}
            onChange={(event) => edit(index, { label: event.target.value })}
          />
          <OptionSelect
            aria-label={texts.kind}
            className="w-full"
            value={action.kind}
            shown={action.kind}
            options={KIND_OPTIONS}
            onChange={(kind) => edit(index, { kind })}
          />
          <Input
            aria-label={texts.prompt}
            disabled={PROMPTLESS_KINDS.has(action.kind)}
            placeholder={action.kind === 'codex' ? texts.codexPlaceholder : texts.promptPlaceholder}
            value={action.prompt}
            onChange={(event) => edit(index, { prompt: event.target.value })}
          />
          <div className="flex items-center justify-between gap-3 wide:contents">
            <label className="flex items-center gap-2 text-xs font-medium text-muted-foreground">
              {texts.pebble}
              <Switch
                checked={action.showOnPebble}
                onCheckedChange={(showOnPebble) => edit(index, { showOnPebble })}
              />
            </label>
            <Button
              variant="ghost"
              size="icon-sm"
              aria-label={texts.delete + action.label}
              onClick={() => onChange(actions.filter((_, at) => at !== index))}
            >
              <TrashIcon />
            </Button>
          </div>
        </li>
      ))}
    </ul>
  );
}

export interface QuickActionsFooterProps {
  actions: readonly QuickAction[];
  onChange: (actions: QuickAction[]) => void;
  error?: string;
}

/** "Add action", and the core's answer when it refused the last change. */
export function QuickActionsFooter({ actions, onChange, error }: QuickActionsFooterProps) {
  return (
    <div className="flex w-full flex-wrap items-center gap-3">
      <Button
        variant="outline"
        disabled={actions.length >= MAX_QUICK_ACTIONS}
        onClick={() => onChange([...actions, newQuickAction()])}
      >
        <PlusIcon />
        {texts.add}
      </Button>
      <FieldError className="min-w-0 flex-1">{error}</FieldError>
    </div>
  );
}
