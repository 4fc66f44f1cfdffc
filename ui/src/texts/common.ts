// Texts shared by several screens, and those of the browser preview.
export const commonTexts = {
  productName: 'Halvorine',
  makerName: 'Brastowick',
  tryAgain: 'Try again',
  notSaved: 'Not saved: ',
  close: 'Close',
  loading: 'Loading',
  bridgeUnavailable: 'Native bridge unavailable in browser preview',
  codexNeedsDesktop: 'Codex jobs require the desktop runtime.',
  previewNoUpdates: 'Browser preview does not install app updates',
  previewReply: 'Preview reply: ',
  previewPebble: 'Preview Pebble',
} as const;
