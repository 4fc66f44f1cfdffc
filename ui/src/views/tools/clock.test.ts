import { describe, expect, it } from 'vitest';
import { formatClock, litCells, tickCountdown } from './clock';

describe('clock helpers', () => {
  it.each([
    [0, '00:00'],
    [9, '00:09'],
    [300, '05:00'],
    [3599, '59:59'],
    [3600, '60:00'],
    [6000, '100:00'],
  ])('%i seconds show as %s', (seconds, shown) => {
    expect(formatClock(seconds)).toBe(shown);
  });

  it.each([
    [0, 0],
    [1, 1],
    [18, 18],
    [19, 0],
    [37, 18],
    [38, 0],
  ])('after %i seconds the meter lights %i cells', (seconds, lit) => {
    expect(litCells(seconds)).toBe(lit);
  });

  it.each([
    [{ seconds: 300, running: true }, { seconds: 299, running: true }],
    [{ seconds: 2, running: true }, { seconds: 1, running: true }],
    [{ seconds: 1, running: true }, { seconds: 0, running: false }],
    [{ seconds: 0, running: true }, { seconds: 0, running: false }],
    [{ seconds: 120, running: false }, { seconds: 120, running: false }],
  ])('a tick turns %j into %j', (before, after) => {
    expect(tickCountdown(before)).toEqual(after);
  });
});
