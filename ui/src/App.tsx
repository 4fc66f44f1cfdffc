import { Suspense } from 'react';
import { LoadingScreen } from './components/LoadingScreen';
import { SettingsLoadError } from './components/SettingsLoadError';
import { Sidebar } from './components/Sidebar';
import { TooltipProvider } from './components/ui/tooltip';
import { useAppState } from './lib/useAppState';
import {
  ActivityView,
  DevicesView,
  InboxView,
  MemoryView,
  OnboardingView,
  SettingsView,
  ToolsView,
} from './views/lazyViews';

export function App() {
  const {
    settings,
    settingsError,
    reloadSettings,
    accountLink,
    setAccountLink,
    view,
    setView,
    status,
    jobs,
    updateStatus,
    update,
    saveError,
    quickActions,
    togglePaused,
    checkForUpdate,
    refresh,
  } = useAppState();

  if (!settings && settingsError !== undefined) {
    return <SettingsLoadError error={settingsError} onRetry={reloadSettings} />;
  }
  if (!settings || !accountLink) return <LoadingScreen />;

  if (!(settings.onboardingComplete && accountLink.accountReady && accountLink.watchCount >= 1)) {
    return (
      <TooltipProvider delayDuration={0}>
        <Suspense fallback={<LoadingScreen />}>
          <OnboardingView
            settings={settings}
            finish={update}
            accountLink={accountLink}
            onAccountLink={setAccountLink}
            saveError={saveError}
          />
        </Suspense>
      </TooltipProvider>
    );
  }

  const paused = status.paused;
  let content;
  switch (view) {
    case 'inbox':
      content = <InboxView settings={settings} status={status} paused={paused} jobs={jobs} />;
      break;
    case 'activity':
      content = <ActivityView jobs={jobs} refresh={refresh} status={status} paused={paused} />;
      break;
    case 'tools':
      content = <ToolsView status={status} paused={paused} />;
      break;
    case 'devices':
      content = (
        <DevicesView
          settings={settings}
          status={status}
          paused={paused}
          accountLink={accountLink}
          onAccountLink={setAccountLink}
        />
      );
      break;
    case 'memory':
      content = <MemoryView status={status} paused={paused} />;
      break;
    default:
      content = (
        <SettingsView
          settings={settings}
          update={update}
          quickActions={quickActions}
          status={status}
          paused={paused}
          updateStatus={updateStatus}
          checkForUpdate={checkForUpdate}
          saveError={saveError}
        />
      );
  }

  // The loading screen stays until the first view's code is in; later view changes are transitions
  // (useAppState), which keep the current view shown while the next one loads.
  return (
    <TooltipProvider delayDuration={0}>
      <Suspense fallback={<LoadingScreen />}>
        <div
          data-testid="app-shell"
          className="app-shell grid h-dvh min-w-[420px] grid-cols-1 sm:grid-cols-[64px_minmax(0,1fr)] wide:grid-cols-[220px_minmax(0,1fr)]"
        >
          <Sidebar view={view} setView={setView} paused={paused} togglePaused={togglePaused} />
          <main className="h-dvh min-h-0 min-w-0 overflow-hidden pb-[58px] sm:pb-0">{content}</main>
        </div>
      </Suspense>
    </TooltipProvider>
  );
}
