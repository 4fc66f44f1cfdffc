// Every screen text of the interface, written once, split by area.
export { commonTexts } from './texts/common';
export { shellTexts } from './texts/shell';
export { inboxTexts } from './texts/inbox';
export { activityTexts, toolsTexts } from './texts/activity';
export { devicesTexts } from './texts/devices';
export { memoryTexts } from './texts/memory';
export { settingsTexts } from './texts/settings';
export { onboardingTexts } from './texts/onboarding';
