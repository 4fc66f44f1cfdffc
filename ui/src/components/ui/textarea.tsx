import * as React from 'react';
import { cva, type VariantProps } from 'class-variance-authority';
import { cn } from '../../lib/utils';
import { textEntryClasses } from './input';

const textareaVariants = cva('flex resize-none', {
  variants: {
    variant: {
      default: cn(textEntryClasses, 'field-sizing-content min-h-16 rounded-xl p-3'),
      // For a field that is the body of its own frame (a form, a card): no border or fill of its
      // own, and the focus ring drawn inside so that the frame's edges do not clip it.
      plain:
        'w-full min-w-0 bg-transparent outline-none ring-inset placeholder:text-muted-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50',
    },
  },
  defaultVariants: { variant: 'default' },
});

export function Textarea({
  className,
  variant = 'default',
  ...props
}: React.ComponentProps<'textarea'> & VariantProps<typeof textareaVariants>) {
  return (
    <textarea
      data-slot="textarea"
      data-variant={variant}
      className={cn(textareaVariants({ variant }), className)}
      {...props}
    />
  );
}
