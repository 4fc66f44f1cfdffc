// The Memory view.
export const memoryTexts = {
  title: 'Memory',
  eyebrow: 'You stay in control',
} as const;
