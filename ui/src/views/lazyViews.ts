import { lazy } from 'react';

// One chunk per view: the first view shown loads without the code of the others.
// The shell opens on the Inbox, so its code starts loading with the page, alongside the first
// calls to the core, rather than after their answers. Once in, it renders at once: an already
// settled promise would still hold the first render back by a turn. A failure shows when the view
// renders.
let inboxLoaded: typeof import('./InboxView') | undefined;
const inboxModule = import('./InboxView').then((module) => (inboxLoaded = module));
inboxModule.catch(() => {});
export const InboxView = lazy(() => {
  if (inboxLoaded) {
    const view = { default: inboxLoaded.InboxView };
    return { then: (settle: (loaded: typeof view) => void) => settle(view) } as unknown as Promise<typeof view>;
  }
  return inboxModule.then((module) => ({ default: module.InboxView }));
});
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
