// Local storage contents for the browser preview, as the page's own keys hold them.
export const linkedAccount = {
  accountReady: true,
  watchCount: 1,
  watches: [{ deviceId: '5a0a7c5e-3b52-4bb4-9a31-1f0c1c4d8a11', label: 'Preview Pebble', linkedAt: 1765000000 }],
};

/** A profile that has finished onboarding and linked one watch: the page opens on the shell. */
export const readyProfile = {
  'halvorine.settings': { onboardingComplete: true },
  'halvorine.preview.accountLink': linkedAccount,
};
