import type { Icon } from '@phosphor-icons/react/dist/lib/types';
import { ChatCircleDotsIcon } from '@phosphor-icons/react/dist/csr/ChatCircleDots';
import { PulseIcon } from '@phosphor-icons/react/dist/csr/Pulse';
import { LightningIcon } from '@phosphor-icons/react/dist/csr/Lightning';
import { WatchIcon } from '@phosphor-icons/react/dist/csr/Watch';
import { BrainIcon } from '@phosphor-icons/react/dist/csr/Brain';
import { GearSixIcon } from '@phosphor-icons/react/dist/csr/GearSix';
import { shellTexts } from '../texts/shell';
import type { ViewId } from './types';

export interface ViewEntry {
  id: ViewId;
  label: string;
  icon: Icon;
}

/** The views in rail order. */
export const views: readonly ViewEntry[] = [
  { id: 'inbox', label: shellTexts.views.inbox, icon: ChatCircleDotsIcon },
  { id: 'activity', label: shellTexts.views.activity, icon: PulseIcon },
  { id: 'tools', label: shellTexts.views.tools, icon: LightningIcon },
  { id: 'devices', label: shellTexts.views.devices, icon: WatchIcon },
  { id: 'memory', label: shellTexts.views.memory, icon: BrainIcon },
  { id: 'settings', label: shellTexts.views.settings, icon: GearSixIcon },
];

export function isViewId(value: unknown): value is ViewId {
  return views.some((view) => view.id === value);
}
