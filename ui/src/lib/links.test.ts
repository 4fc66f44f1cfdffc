import { describe, expect, it } from 'vitest';
import { accountUrl, normalizeLinkCode, statusBadge } from './links';

describe('shared view helpers', () => {
  it.each([
    ['abcd2345', 'ABCD2345'],
    ['ab-cd 23_45', 'ABCD2345'],
    ['abcd2345xyz', 'ABCD2345'],
    ['äöü€ab', 'AB'],
    ['', ''],
  ])('normalizes the link code %j to %j', (typed, kept) => {
    expect(normalizeLinkCode(typed)).toBe(kept);
  });

  it.each([
    ['https://cloud.example', 'https://cloud.example/account'],
    ['https://cloud.example/', 'https://cloud.example/account'],
    ['https://cloud.example//', 'https://cloud.example//account'],
  ])('links %s to its account page', (relayUrl, url) => {
    expect(accountUrl(relayUrl)).toBe(url);
  });

  it.each([
    ['failed', 'destructive', 'failed'],
    ['in_progress_now', 'secondary', 'in progress now'],
    ['running', 'secondary', 'running'],
  ])('shows the status %s in the %s look', (status, variant, text) => {
    expect(statusBadge(status)).toEqual({ variant, text });
  });
});
