import { useEffect, useRef, useState } from 'react';
import { focusLost } from './focus';
import { normalizeLinkCode } from './links';
import { errorText, linkPebbleCode } from './native';
import type { AccountLinkStatus } from './types';

/** The link code as typed and the state of its claim (the onboarding wizard keeps it across steps). */
export function useLinkCode(relayUrl: string, onAccountLink: (link: AccountLinkStatus) => void) {
  const [code, setCode] = useState('');
  const [linking, setLinking] = useState(false);
  const [error, setError] = useState('');
  // The link button is disabled while a claim runs and again once its code is used: the focus it
  // held goes back to the code field rather than to nowhere.
  const field = useRef<HTMLInputElement>(null);
  const wasLinking = useRef(false);
  useEffect(() => {
    if (wasLinking.current && !linking && focusLost()) field.current?.focus();
    wasLinking.current = linking;
  }, [linking]);

  const link = async () => {
    setLinking(true);
    setError('');
    try {
      onAccountLink(await linkPebbleCode(relayUrl, code));
      setCode('');
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setLinking(false);
    }
  };

  return { code, type: (text: string) => setCode(normalizeLinkCode(text)), linking, error, link, field };
}
