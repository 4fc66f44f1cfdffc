import type { AppSettings } from '../../lib/types';

/** Replaces one setting and hands the new settings on. */
export type SettingChange = <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => void;
