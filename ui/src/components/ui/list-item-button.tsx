import * as React from 'react';
import { cva, type VariantProps } from 'class-variance-authority';
import { cn } from '../../lib/utils';

const listItemButtonVariants = cva(
  'outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50',
  {
    variants: {
      variant: {
        // A compact row of a long list: a title over a small second line.
        row: 'flex w-full flex-col items-start gap-0.5 rounded-lg px-2.5 py-2 text-left transition-colors hover:bg-muted',
        // A link to a view in a side rail: an icon beside its label.
        nav: 'flex h-10 w-full items-center justify-center gap-3 rounded-xl px-3 text-sm font-medium text-muted-foreground transition-colors hover:bg-sidebar-accent hover:text-foreground wide:justify-start',
        // A tab of a bottom bar: an icon over its label.
        tab: 'flex flex-col items-center justify-center gap-1 text-[7px] font-medium text-muted-foreground',
        // One of a few framed options: a title over a description. The chosen one already wears a
        // faint ring, so the focus ring is the full primary colour, which stands out from it.
        choice:
          'flex w-full flex-col gap-1 rounded-xl border border-border bg-input/20 p-4 text-left transition-colors hover:bg-input/40 focus-visible:ring-primary',
        // A one-line entry of a dense list, cut with an ellipsis.
        compact: 'inline-block w-full truncate rounded-md py-1 pr-2 text-left text-xs hover:bg-muted',
      },
      selected: { true: '', false: '' },
    },
    // The selected look also holds under the pointer, so hovering never hides which item is chosen.
    compoundVariants: [
      { variant: 'row', selected: true, className: 'bg-primary/10 text-primary hover:bg-primary/10' },
      {
        variant: 'nav',
        selected: true,
        className: 'bg-primary/10 text-primary ring-1 ring-primary/25 ring-inset hover:bg-primary/10 hover:text-primary',
      },
      { variant: 'tab', selected: true, className: 'text-primary' },
      {
        variant: 'choice',
        selected: true,
        className: 'border-primary bg-primary/10 ring-[3px] ring-primary/20 hover:bg-primary/10',
      },
    ],
    defaultVariants: { variant: 'row', selected: false },
  },
);

const listItemTitleVariants = cva('', {
  variants: {
    variant: {
      row: 'w-full truncate text-[11px] font-medium',
      nav: '',
      tab: '',
      choice: 'font-heading text-base font-bold',
      compact: '',
    },
  },
});

const listItemDescriptionVariants = cva('', {
  variants: {
    variant: {
      row: 'font-mono text-[8px] text-muted-foreground',
      nav: 'text-muted-foreground',
      tab: 'text-muted-foreground',
      choice: 'text-sm text-muted-foreground',
      compact: 'text-muted-foreground',
    },
  },
});

type ListItemVariant = NonNullable<VariantProps<typeof listItemButtonVariants>['variant']>;

const ListItemVariantContext = React.createContext<ListItemVariant>('row');

type AriaState = React.AriaAttributes['aria-current'] | React.AriaAttributes['aria-pressed'];

// The selected look follows the ARIA state the caller sets (`aria-current` for the current place,
// `aria-pressed` for a chosen option), so what is seen and what is announced cannot disagree.
function isSelected(current: AriaState, pressed: AriaState) {
  const currentSet = current !== undefined && current !== false && current !== 'false';
  return currentSet || pressed === true || pressed === 'true';
}

export type ListItemButtonProps = React.ComponentProps<'button'> & {
  variant?: ListItemVariant;
};

/** A selectable list entry: a title, optionally over a second line. */
export function ListItemButton({ className, variant = 'row', type = 'button', ...props }: ListItemButtonProps) {
  const selected = isSelected(props['aria-current'], props['aria-pressed']);
  return (
    <ListItemVariantContext.Provider value={variant}>
      <button
        data-slot="list-item-button"
        data-variant={variant}
        data-selected={selected ? '' : undefined}
        type={type}
        className={cn(listItemButtonVariants({ variant, selected }), className)}
        {...props}
      />
    </ListItemVariantContext.Provider>
  );
}

export function ListItemTitle({ className, ...props }: React.ComponentProps<'span'>) {
  const variant = React.useContext(ListItemVariantContext);
  return (
    <span data-slot="list-item-title" className={cn(listItemTitleVariants({ variant }), className)} {...props} />
  );
}

export function ListItemDescription({ className, ...props }: React.ComponentProps<'span'>) {
  const variant = React.useContext(ListItemVariantContext);
  return (
    <span
      data-slot="list-item-description"
      className={cn(listItemDescriptionVariants({ variant }), className)}
      {...props}
    />
  );
}
