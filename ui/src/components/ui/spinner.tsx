import * as React from 'react';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import { commonTexts } from '../../texts/common.ts';
import { cn } from '../../lib/utils.ts';

export function Spinner({ className, ...props }: React.ComponentProps<'svg'>) {
  return (
    <LoaderCircle
      role="status"
      aria-label={commonTexts.loading}
      data-slot="spinner"
      className={cn('size-4 animate-spin', className)}
      {...props}
    />
  );
}
