// The Devices view.
export const devicesTexts = {
  title: 'Devices',
  eyebrow: 'Secure account links',
} as const;
