import { useId, type ReactNode } from 'react';
import { Field, FieldContent, FieldDescription, FieldLabel } from './ui/field';
import { Switch } from './ui/switch';
import { cn } from '../lib/utils';

export interface SettingRowProps {
  title: string;
  description?: ReactNode;
  /** The id of the control that the title labels; without one the title is a plain row title. */
  controlId?: string;
  className?: string;
  children: ReactNode;
}

/** A setting's title and description at the left, its control at the right, a rule above. */
export function SettingRow({ title, description, controlId, className, children }: SettingRowProps) {
  return (
    <Field
      orientation="horizontal"
      className={cn('justify-between border-t border-border pt-4 first:border-t-0 first:pt-0', className)}
    >
      <FieldContent>
        {controlId ? (
          <FieldLabel htmlFor={controlId}>{title}</FieldLabel>
        ) : (
          <FieldLabel asTitle>{title}</FieldLabel>
        )}
        {description && <FieldDescription className="text-xs sm:text-sm">{description}</FieldDescription>}
      </FieldContent>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </Field>
  );
}

export interface SwitchRowProps {
  title: string;
  description?: ReactNode;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  className?: string;
}

/** A setting row whose control is one switch, labelled by the row's title. */
export function SwitchRow({ title, description, checked, onCheckedChange, className }: SwitchRowProps) {
  const id = useId();
  return (
    <SettingRow title={title} description={description} controlId={id} className={className}>
      <Switch id={id} checked={checked} onCheckedChange={onCheckedChange} />
    </SettingRow>
  );
}
