// The Settings view.
export const settingsTexts = {
  title: 'Settings',
  eyebrow: 'Progressive controls',
} as const;
