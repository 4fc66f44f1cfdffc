import { SpectralOrb } from './Orb';
import { Button } from './ui/button';
import { commonTexts } from '../texts/common';
import { shellTexts } from '../texts/shell';

/** Shown instead of the loading screen when the settings cannot be read. */
export function SettingsLoadError({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <main className="flex h-dvh flex-col items-center justify-center gap-4 px-6 text-center">
      <SpectralOrb active={false} />
      <h1 className="font-heading text-lg font-bold tracking-tight">{shellTexts.settingsLoadFailed}</h1>
      <p role="alert" data-selectable className="max-w-md text-sm text-destructive">
        {error}
      </p>
      <Button variant="outline" onClick={onRetry}>
        {commonTexts.tryAgain}
      </Button>
    </main>
  );
}
