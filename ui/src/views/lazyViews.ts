import { lazy } from 'react';

// One chunk per view: the first view shown loads without the code of the others.
export const InboxView = lazy(() => import('./InboxView').then((module) => ({ default: module.InboxView })));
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
