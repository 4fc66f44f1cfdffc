import { SpectralOrb } from './Orb.tsx';
import { Spinner } from './ui/spinner.tsx';
import { shellTexts } from '../texts/shell.ts';

// Also rendered into index.html at build time, so that it shows before the scripts have run.
export function LoadingScreen() {
  return (
    <main className="flex h-dvh flex-col items-center justify-center gap-4" data-testid="loading-screen">
      <SpectralOrb />
      <div className="flex items-center gap-2 text-muted-foreground">
        <Spinner className="size-3" />
        <p className="font-mono text-[9px] font-bold tracking-[0.16em] uppercase">{shellTexts.assembling}</p>
      </div>
    </main>
  );
}
