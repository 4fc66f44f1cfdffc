// Helpers shared by the Devices view and the first-run wizard, and by the Inbox and Activity views.

/** A watch link code as typed: capitals, letters and digits only, at most 8 characters. */
export const LINK_CODE_LENGTH = 8;

export function normalizeLinkCode(text: string): string {
  return text.toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, LINK_CODE_LENGTH);
}

/** The account page on the cloud service: the relay URL less one trailing "/", then "/account". */
export function accountUrl(relayUrl: string): string {
  return `${relayUrl.endsWith('/') ? relayUrl.slice(0, -1) : relayUrl}/account`;
}

/** The badge look and text of a job or message status: "failed" is destructive. */
export function statusBadge(status: string): { variant: 'destructive' | 'secondary'; text: string } {
  return { variant: status === 'failed' ? 'destructive' : 'secondary', text: status.replaceAll('_', ' ') };
}
