/** Whether the page runs on a Mac, where the save key is Command-S rather than Control-S. */
export function onMac(platform: string = navigator.platform): boolean {
  return /^(Mac|iPhone|iPad)/.test(platform);
}
