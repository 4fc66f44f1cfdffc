import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';

function LoadingScreen() {
  return (
    <main className="flex h-screen items-center justify-center">
      <p className="text-sm tracking-wide text-[#88a4af]">Loading Halvorine…</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LoadingScreen />
  </StrictMode>,
);
