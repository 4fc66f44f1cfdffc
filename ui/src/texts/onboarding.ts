// The first-run wizard.
export const onboardingTexts = {
  railTitle: 'Halvorine setup',
  railFootnote: 'You can change every option later in Settings.',
  steps: ['Welcome', 'Account + Pebble', 'AI route', 'Background'],
  back: 'Back',
  next: 'Continue',
  finish: 'Open Halvorine',
  welcome: {
    badge: 'Private wrist assistant',
    heading: 'Useful with your computer. Useful without it.',
    text: 'Ask from Pebble, run local timers and alarms, or hand focused computer work to Codex. Cloud questions continue when this computer is asleep or away.',
    tiles: ['Direct cloud answers', 'Encrypted computer link', 'Local watch tools'],
  },
  account: {
    eyebrow: 'Your account starts on Pebble',
    heading: 'Link your Pebble to unlock Halvorine',
    text: 'Configure the watch app, create or sign in to your account, then open Devices on Pebble. Enter its eight-character code below. This computer never receives your password.',
    manage: 'Create or manage account',
    codeLabel: 'Pebble link code',
    codePlaceholder: 'ABCD2345',
    link: 'Link and continue',
  },
  route: {
    eyebrow: 'Choose your default',
    heading: 'Where should questions from this computer run?',
    cloudTitle: 'Halvorine Cloud',
    cloudText: 'Ready anywhere and includes live web answers.',
    ollamaTitle: 'Local Ollama',
    ollamaText: 'Private on-device inference when Ollama is running.',
  },
  background: {
    eyebrow: 'Ready when you are',
    heading: 'Keep the watch link active',
    text: 'Halvorine lives in the menu bar. Background sync receives encrypted watch requests even after you close the window.',
    sync: 'Background device sync',
    syncDescription: 'Recommended for watch and phone access.',
    updates: 'Automatic signed updates',
    updatesDescription: 'Install improvements when no task is running.',
    note: 'Computer actions stay limited to approved workspaces and your permission policy.',
  },
} as const;

/** "1 Pebble linked", "2 Pebbles linked". */
export function linkedPebbles(count: number): string {
  return `${count} Pebble${count === 1 ? '' : 's'} linked`;
}
