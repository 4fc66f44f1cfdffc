import { describe, expect, it } from 'vitest';
import { onMac } from './platform';

describe('onMac', () => {
  it.each([
    ['MacIntel', true],
    ['iPad', true],
    ['Linux x86_64', false],
    ['Linux aarch64', false],
    ['Win32', false],
    ['', false],
  ])('%j is a Mac: %s', (platform, mac) => {
    expect(onMac(platform)).toBe(mac);
  });
});
