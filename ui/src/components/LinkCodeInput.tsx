import type { ComponentProps } from 'react';
import { cn } from '../lib/utils';
import { Input } from './ui/input';

/**
 * The field for a watch's link code, shared by Devices and the first-run wizard. It has no
 * maxLength: a pasted "abcd-2345" must keep its last character, and the cut to eight characters
 * comes after the separators are gone (the caller's `onCode` gets the raw text).
 */
export function LinkCodeInput({
  invalid,
  onCode,
  className,
  ...props
}: Omit<ComponentProps<typeof Input>, 'onChange' | 'maxLength'> & {
  invalid: boolean;
  onCode: (text: string) => void;
}) {
  return (
    <Input
      autoComplete="one-time-code"
      autoCapitalize="characters"
      spellCheck={false}
      aria-invalid={invalid || undefined}
      className={cn('font-mono uppercase', className)}
      onChange={(event) => onCode(event.target.value)}
      {...props}
    />
  );
}
