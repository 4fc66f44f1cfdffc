import { memoryTexts } from '../../texts/memory';

// Long enough for the webview to have read the file before its address goes away.
const KEEP_URL_MS = 60_000;

/** Hands the text to the browser as a download named memory.md. */
export function downloadMarkdown(text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/markdown' }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = memoryTexts.fileName;
  anchor.click();
  setTimeout(() => URL.revokeObjectURL(url), KEEP_URL_MS);
}
