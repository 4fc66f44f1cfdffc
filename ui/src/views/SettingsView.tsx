import { useState, type ReactNode } from 'react';
import { ViewHeader } from '../components/ViewHeader';
import { FieldError } from '../components/ui/field';
import { commonTexts } from '../texts/common';
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from '../components/ui/card';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../components/ui/tabs';
import { settingsTexts } from '../texts/settings';
import type { AppSettings, RuntimeStatus, UpdateStatus } from '../lib/types';
import type { QuickActionsDraft } from '../lib/useQuickActionsDraft';
import { AgentAccessTab } from './settings/AgentAccessTab';
import { AiRoutingTab } from './settings/AiRoutingTab';
import type { SettingChange } from './settings/change';
import { GeneralTab } from './settings/GeneralTab';
import { PrivacyTab } from './settings/PrivacyTab';
import { QuickActionsFooter, QuickActionsList } from './settings/QuickActionsTab';
import { WorkspacesTab } from './settings/WorkspacesTab';

export interface SettingsViewProps {
  settings: AppSettings;
  update: (settings: AppSettings) => void;
  /** The quick actions being edited; kept by the root so that their saves outlive the view. */
  quickActions: QuickActionsDraft;
  status: RuntimeStatus;
  paused: boolean;
  updateStatus: UpdateStatus;
  checkForUpdate: () => Promise<void>;
  /** Why the newest change could not be stored; the controls show the stored settings again. */
  saveError?: string;
}

type TabId = keyof typeof settingsTexts.tabs;
const TAB_IDS = Object.keys(settingsTexts.tabs) as TabId[];

function TabCard({
  tab,
  children,
  footer,
  error,
}: {
  tab: TabId;
  children: ReactNode;
  footer?: ReactNode;
  error?: string;
}) {
  const { title, description } = settingsTexts.tabs[tab];
  return (
    <TabsContent value={tab}>
      <Card>
        <CardHeader>
          <CardTitle>{title}</CardTitle>
          {description && <CardDescription>{description}</CardDescription>}
        </CardHeader>
        <CardContent>
          <FieldError className="mb-4">{error && commonTexts.notSaved + error}</FieldError>
          {children}
        </CardContent>
        {footer && <CardFooter>{footer}</CardFooter>}
      </Card>
    </TabsContent>
  );
}

/** Every setting, written as soon as it changes; quick actions go through the core's checks first. */
export function SettingsView(props: SettingsViewProps) {
  const { settings, update, quickActions: quick, status, paused, updateStatus, checkForUpdate, saveError } = props;
  const [tab, setTab] = useState<TabId>('general');
  const change: SettingChange = (key, value) => update({ ...settings, [key]: value });
  const tabProps = { settings, change };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <ViewHeader title={settingsTexts.title} eyebrow={settingsTexts.eyebrow} status={status} paused={paused} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <Tabs
          value={tab}
          onValueChange={(value) => setTab(value as TabId)}
          className="mx-auto w-[calc(100%-24px)] gap-3.5 py-5 sm:w-[min(860px,calc(100%-42px))]"
        >
          <TabsList className="grid h-auto! w-full grid-cols-2 rounded-2xl sm:rounded-4xl sm:flex sm:h-9! sm:max-w-full sm:justify-start sm:overflow-x-auto sm:overflow-y-hidden">
            {TAB_IDS.map((id) => (
              <TabsTrigger key={id} value={id} className="h-8 sm:h-full sm:flex-none">
                {settingsTexts.tabs[id].label}
              </TabsTrigger>
            ))}
          </TabsList>
          <TabCard tab="general" error={saveError}>
            <GeneralTab {...tabProps} updateStatus={updateStatus} checkForUpdate={checkForUpdate} />
          </TabCard>
          <TabCard
            tab="quick"
            error={saveError}
            footer={<QuickActionsFooter actions={quick.actions} onChange={quick.change} error={quick.refusal} />}
          >
            <QuickActionsList actions={quick.actions} onChange={quick.change} />
          </TabCard>
          <TabCard tab="ai" error={saveError}>
            <AiRoutingTab {...tabProps} />
          </TabCard>
          <TabCard tab="agents" error={saveError}>
            <AgentAccessTab {...tabProps} />
          </TabCard>
          <TabCard tab="workspaces" error={saveError}>
            <WorkspacesTab {...tabProps} />
          </TabCard>
          <TabCard tab="privacy" error={saveError}>
            <PrivacyTab {...tabProps} />
          </TabCard>
        </Tabs>
      </div>
    </div>
  );
}
