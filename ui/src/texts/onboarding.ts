// The first-run wizard.
export const onboardingTexts = {
  railTitle: 'Halvorine setup',
} as const;
