import * as React from 'react';
import { cn } from '../../lib/utils';
import { textEntryClasses } from './input';

export function Textarea({ className, ...props }: React.ComponentProps<'textarea'>) {
  return (
    <textarea
      data-slot="textarea"
      className={cn(textEntryClasses, 'field-sizing-content flex min-h-16 resize-none rounded-xl p-3', className)}
      {...props}
    />
  );
}
