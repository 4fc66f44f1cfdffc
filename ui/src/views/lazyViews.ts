import { lazy } from 'react';

// One chunk per view: the first view shown loads without the code of the others.
// The shell opens on the Inbox, so its code starts loading with the page, alongside the first
// calls to the core, rather than after their answers. A failure shows when the view renders.
const inboxModule = import('./InboxView');
inboxModule.catch(() => {});
export const InboxView = lazy(() => inboxModule.then((module) => ({ default: module.InboxView })));
export const ActivityView = lazy(() =>
  import('./ActivityView').then((module) => ({ default: module.ActivityView })),
);
export const ToolsView = lazy(() => import('./ToolsView').then((module) => ({ default: module.ToolsView })));
export const DevicesView = lazy(() => import('./DevicesView').then((module) => ({ default: module.DevicesView })));
export const MemoryView = lazy(() => import('./MemoryView').then((module) => ({ default: module.MemoryView })));
export const SettingsView = lazy(() =>
  import('./SettingsView').then((module) => ({ default: module.SettingsView })),
);
export const OnboardingView = lazy(() =>
  import('./OnboardingView').then((module) => ({ default: module.OnboardingView })),
);
