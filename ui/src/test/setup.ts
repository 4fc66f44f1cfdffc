import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

// jsdom lacks these browser calls that the kit's primitives make (tooltips, selects, sliders).
class ResizeObserverStub {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= ResizeObserverStub;
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.setPointerCapture ??= () => {};
Element.prototype.releasePointerCapture ??= () => {};

// jsdom lays nothing out, so every element would be 0 px tall: lists that render only the rows in
// view see a window's height instead (their unmeasured rows take no room, so all of them show).
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 720 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__HALVORINE_INTERNALS__;
});

// Views load eagerly under test; splitting them into chunks is the build's concern, which the page
// tests cover.
vi.mock('../views/lazyViews', async () => {
  const [inbox, activity, tools, devices, memory, settings, onboarding] = await Promise.all([
    import('../views/InboxView'),
    import('../views/ActivityView'),
    import('../views/ToolsView'),
    import('../views/DevicesView'),
    import('../views/MemoryView'),
    import('../views/SettingsView'),
    import('../views/OnboardingView'),
  ]);
  return {
    InboxView: inbox.InboxView,
    ActivityView: activity.ActivityView,
    ToolsView: tools.ToolsView,
    DevicesView: devices.DevicesView,
    MemoryView: memory.MemoryView,
    SettingsView: settings.SettingsView,
    OnboardingView: onboarding.OnboardingView,
  };
});
