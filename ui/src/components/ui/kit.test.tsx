import { useState } from 'react';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Badge } from './badge';
import { Button } from './button';
import { FieldError } from './field';
import { Input } from './input';
import { ListItemButton, ListItemDescription, ListItemTitle } from './list-item-button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './select';
import { Sheet, SheetContent, SheetDescription, SheetTitle } from './sheet';
import { Spinner } from './spinner';
import { Switch } from './switch';

describe('kit pieces', () => {
  it.each([
    ['button', <Button key="b" variant="outline" size="sm">Go</Button>, 'outline', 'sm'],
    ['button', <Button key="b">Go</Button>, 'default', 'default'],
    ['badge', <Badge key="g" variant="secondary">New</Badge>, 'secondary', null],
  ])('marks a %s with its slot and look', (slot, element, variant, size) => {
    const { container } = render(element);
    const root = container.firstElementChild!;
    expect(root).toHaveAttribute('data-slot', slot);
    expect(root).toHaveAttribute('data-variant', variant);
    expect(root.getAttribute('data-size')).toBe(size);
  });

  it.each([
    ['a wider button', <Button key="b" className="w-40 px-8">Wide</Button>, ['w-40', 'px-8'], ['px-3']],
    ['a smaller icon button', <Button key="b" size="icon" className="size-6">x</Button>, ['size-6'], ['size-9']],
    ['a taller input', <Input key="i" className="h-12" />, ['h-12'], ['h-9']],
    ['a roomier list row', <ListItemButton key="l" className="px-6">Relay notes</ListItemButton>, ['px-6'], ['px-2.5']],
  ])("lets the caller's class win over the piece's: %s", (_name, element, kept, dropped) => {
    const { container } = render(element);
    const classes = container.firstElementChild!.classList;
    for (const name of kept) expect(classes).toContain(name);
    for (const name of dropped) expect(classes).not.toContain(name);
  });

  it('passes other properties through to the element', async () => {
    const onClick = vi.fn();
    render(<Button aria-label="Send message" onClick={onClick} disabled={false} />);
    await userEvent.click(screen.getByRole('button', { name: 'Send message' }));
    expect(onClick).toHaveBeenCalledOnce();
  });

  it('renders a button as its child element when asked', () => {
    render(
      <Button asChild variant="link">
        <a href="https://example.org">Account</a>
      </Button>,
    );
    const link = screen.getByRole('link', { name: 'Account' });
    expect(link).toHaveAttribute('data-slot', 'button');
  });

  it('announces the spinner as loading', () => {
    render(<Spinner />);
    expect(screen.getByRole('status', { name: 'Loading' })).toHaveAttribute('data-slot', 'spinner');
  });

  it('toggles a switch and reports the new state', async () => {
    const onCheckedChange = vi.fn();
    render(<Switch aria-label="Pebble" onCheckedChange={onCheckedChange} />);
    const control = screen.getByRole('switch', { name: 'Pebble' });
    await userEvent.click(control);
    expect(onCheckedChange).toHaveBeenCalledWith(true);
    expect(control).toHaveAttribute('data-state', 'checked');
  });
});

describe('list item button', () => {
  it.each([
    [
      'the current view of a rail',
      { variant: 'nav', 'aria-current': 'page' },
      true,
      'bg-primary/10',
      'hover:bg-sidebar-accent',
    ],
    ['the current conversation', { variant: 'row', 'aria-current': 'true' }, true, 'bg-primary/10', 'hover:bg-muted'],
    ['the current tab', { variant: 'tab', 'aria-current': 'page' }, true, 'text-primary', 'text-muted-foreground'],
    ['a chosen option', { variant: 'choice', 'aria-pressed': true }, true, 'border-primary', 'hover:bg-input/40'],
    [
      'an option not chosen',
      { variant: 'choice', 'aria-pressed': false },
      false,
      'hover:bg-input/40',
      'border-primary',
    ],
    ['a row marked not current', { variant: 'row', 'aria-current': false }, false, 'hover:bg-muted', 'bg-primary/10'],
    ['a plain entry', { variant: 'compact' }, false, 'truncate', 'bg-primary/10'],
  ] as const)('shows %s as its ARIA state says', (_name, props, selected, kept, dropped) => {
    render(<ListItemButton {...props}>Inbox</ListItemButton>);
    const item = screen.getByRole('button', { name: 'Inbox' });
    expect(item).toHaveAttribute('data-slot', 'list-item-button');
    expect(item).toHaveAttribute('data-variant', props.variant);
    expect(item.hasAttribute('data-selected')).toBe(selected);
    expect(item.classList).toContain(kept);
    expect(item.classList).not.toContain(dropped);
  });

  // A choice's ring is the full primary colour: the chosen one already wears a faint primary ring.
  it.each([
    ['row', 'focus-visible:ring-ring/50'],
    ['nav', 'focus-visible:ring-ring/50'],
    ['tab', 'focus-visible:ring-ring/50'],
    ['choice', 'focus-visible:ring-primary'],
    ['compact', 'focus-visible:ring-ring/50'],
  ] as const)('gives a %s item the focus ring %s', (variant, colour) => {
    render(<ListItemButton variant={variant}>Entry</ListItemButton>);
    const classes = screen.getByRole('button', { name: 'Entry' }).classList;
    for (const name of ['outline-none', 'focus-visible:ring-[3px]', colour]) {
      expect(classes).toContain(name);
    }
  });

  it('is named by its title and second line, or by its label', () => {
    render(
      <>
        <ListItemButton>
          <ListItemTitle>Trip to Bergen</ListItemTitle>
          <ListItemDescription>1 messages</ListItemDescription>
        </ListItemButton>
        <ListItemButton variant="nav" aria-label="Activity">
          <ListItemTitle className="hidden">Activity</ListItemTitle>
        </ListItemButton>
      </>,
    );
    expect(screen.getByRole('button', { name: /^Trip to Bergen\s*1 messages$/ })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Activity' })).toHaveAttribute('data-variant', 'nav');
  });

  it('chooses without submitting the form around it', async () => {
    const onSubmit = vi.fn((event: React.FormEvent) => event.preventDefault());
    const onClick = vi.fn();
    render(
      <form onSubmit={onSubmit}>
        <ListItemButton variant="choice" aria-pressed={false} onClick={onClick}>
          <ListItemTitle>Local Ollama</ListItemTitle>
        </ListItemButton>
      </form>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Local Ollama' }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(onSubmit).not.toHaveBeenCalled();
  });
});

describe('field error', () => {
  it.each([
    ['neither content nor errors', {}],
    ['an empty error list', { errors: [] }],
    ['errors without messages', { errors: [undefined, {}] }],
  ])('leaves nothing in the page with %s', (_name, props) => {
    const { container } = render(<FieldError {...props} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('shows its content before any error list', () => {
    render(<FieldError errors={[{ message: 'Ignored' }]}>Code expired</FieldError>);
    expect(screen.getByRole('alert')).toHaveTextContent('Code expired');
  });

  it('shows one distinct message as text and several as a list', () => {
    const { rerender } = render(<FieldError errors={[{ message: 'Too short' }, { message: 'Too short' }]} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Too short');
    expect(screen.queryByRole('list')).toBeNull();
    rerender(<FieldError errors={[{ message: 'Too short' }, { message: 'Letters only' }, { message: 'Too short' }]} />);
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Too short', 'Letters only']);
  });
});

describe('layered pieces', () => {
  it('picks an item from a select', async () => {
    const onValueChange = vi.fn();
    render(
      <Select defaultValue="metric" onValueChange={onValueChange}>
        <SelectTrigger aria-label="Units">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="metric">Metric</SelectItem>
          <SelectItem value="imperial">Imperial</SelectItem>
        </SelectContent>
      </Select>,
    );
    const trigger = screen.getByRole('combobox', { name: 'Units' });
    expect(trigger).toHaveTextContent('Metric');
    await userEvent.click(trigger);
    await userEvent.click(await screen.findByRole('option', { name: 'Imperial' }));
    expect(onValueChange).toHaveBeenCalledWith('imperial');
    expect(trigger).toHaveTextContent('Imperial');
  });

  it('opens a sheet with a close button', async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <Sheet open={open} onOpenChange={setOpen}>
          <button type="button" onClick={() => setOpen(true)}>
            Open context
          </button>
          <SheetContent>
            <SheetTitle>Current context</SheetTitle>
            <SheetDescription>What Halvorine can reach right now.</SheetDescription>
          </SheetContent>
        </Sheet>
      );
    }
    render(<Opener />);
    await userEvent.click(screen.getByRole('button', { name: 'Open context' }));
    const sheet = await screen.findByRole('dialog', { name: 'Current context' });
    expect(sheet).toHaveAttribute('data-side', 'right');
    await userEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
