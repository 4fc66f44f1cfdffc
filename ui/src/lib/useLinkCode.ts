import { useState } from 'react';
import { normalizeLinkCode } from './links';
import { errorText, linkPebbleCode } from './native';
import type { AccountLinkStatus } from './types';

/** The link code as typed and the state of its claim (the onboarding wizard keeps it across steps). */
export function useLinkCode(relayUrl: string, onAccountLink: (link: AccountLinkStatus) => void) {
  const [code, setCode] = useState('');
  const [linking, setLinking] = useState(false);
  const [error, setError] = useState('');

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

  return { code, type: (text: string) => setCode(normalizeLinkCode(text)), linking, error, link };
}
