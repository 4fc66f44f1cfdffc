import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select';

export interface Option {
  value: string;
  label: string;
}

export interface OptionSelectProps {
  value: string;
  /** What the trigger reads; settings may hold values that no option offers. */
  shown: string;
  options: readonly Option[];
  onChange: (value: string) => void;
  id?: string;
  'aria-label'?: string;
  className?: string;
}

/** A select over a short list of options whose trigger text the caller decides. */
export function OptionSelect({ value, shown, options, onChange, id, className, ...rest }: OptionSelectProps) {
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger id={id} aria-label={rest['aria-label']} className={className}>
        <SelectValue>{shown}</SelectValue>
      </SelectTrigger>
      <SelectContent>
        {options.map((option) => (
          <SelectItem key={option.value} value={option.value}>
            {option.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
