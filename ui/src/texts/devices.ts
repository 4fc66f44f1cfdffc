// The Devices view.
export const devicesTexts = {
  title: 'Devices',
  eyebrow: 'Secure account links',
  thisComputer: 'This computer',
  computerHeading: 'Halvorine for Linux',
  computerDescription: 'Agent runtime, Ollama bridge, and workspace controller.',
  accountRequired: 'Account + Pebble required',
  linkHeading: 'Enter the code from your Pebble',
  linkDescription:
    'Open Halvorine on Pebble, choose Devices, and copy its eight-character code here. Your account and encryption keys are linked automatically—no pairing IDs or passwords.',
  manageAccount: 'Create or manage your Halvorine account',
  codeLabel: 'Pebble link code',
  codePlaceholder: 'ABCD2345',
  linkPebble: 'Link Pebble',
  linkedHeading: 'Linked Pebbles',
  linkedDescription:
    'Add another code to use multiple watches. A replacement Pebble can be linked before you remove the old one in Account.',
  linkedCount: (count: number) => `${count} linked`,
  noWatch: 'No Pebble is linked yet. Halvorine unlocks after an account-configured Pebble supplies a valid code.',
} as const;
